# 998 bases and the newline: 999 characters; the run is bases 991 to 998.
rep() { i=0; while [ $i -lt "$2" ]; do printf '%s' "$1"; i=$((i+1)); done; }
{ printf '>long\n'; rep n 990; rep ac 4; printf '\n'; } > "$1"
