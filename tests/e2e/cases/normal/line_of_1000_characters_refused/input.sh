# 999 bases and the newline: 1000 characters.
rep() { i=0; while [ $i -lt "$2" ]; do printf '%s' "$1"; i=$((i+1)); done; }
{ printf 'SEQUENCE: long\n'; rep n 999; printf '\n//\n'; } > "$1"
