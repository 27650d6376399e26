# ">" far into a long line: the record before is reported, then the header has no name at its start.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{ echo ">one"; echo acacacacgt; fill 70000; echo ">two"; echo acgt; } > "$1"
