# The bad byte opens the second piece: the three bytes before it come from the first.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{ echo ">one"; fill 65536; printf z; fill 10; echo; } > "$1"
