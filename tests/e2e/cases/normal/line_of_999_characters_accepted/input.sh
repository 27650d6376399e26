# 998 bases and the newline: 999 characters.  The ac run at bases 251 to 260
# lies past the 255th base of the line.
rep() { i=0; while [ $i -lt "$2" ]; do printf '%s' "$1"; i=$((i+1)); done; }
{ printf 'SEQUENCE: long\n'; rep n 250; rep ac 5; rep n 738; printf '\n//\n'; } > "$1"
