# A header line of 70,003 bytes whose name, of 70,000, is longer than the
# report's buffer; one repeat.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{ printf ">"; awk 'BEGIN { s = "N"; while (length(s) < 70000) s = s s; printf "%s", substr(s, 1, 70000) }'; echo " x"; echo acacacacgt; } > "$1"
