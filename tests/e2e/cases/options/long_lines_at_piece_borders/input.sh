# Lines of exactly one piece, one piece and a newline, and a last line of one piece without a newline.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{ echo ">a"; fill 65535; echo; echo ">b"; printf acacacac; fill 65528; echo; echo ">c"; fill 65528; printf gtgtgtgt; } > "$1"
