{ printf 'SEQUENCE: one\nacacacacgt\n//\n'; head -c 10000000 /dev/zero | tr '\0' a; } > "$1"
