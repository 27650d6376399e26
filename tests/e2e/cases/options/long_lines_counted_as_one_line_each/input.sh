# A long line, then a short one with a bad byte: line numbers count lines, not pieces.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{ echo ">one"; fill 100000; echo; echo acgtz; } > "$1"
