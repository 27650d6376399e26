# The first sequence line of a record, a long one, drops the lines before the first header.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{ echo gtgtgtgtgt; echo ">one"; printf acacacacac; fill 70000; echo; } > "$1"
