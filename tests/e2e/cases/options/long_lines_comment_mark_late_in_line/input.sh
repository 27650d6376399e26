# A comment mark far into a long line makes it a comment: its bases are dropped.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{ echo ">one"; echo acacacacgt; fill 100000; printf "#"; fill 100; echo; echo gtgtgtgtac; } > "$1"
