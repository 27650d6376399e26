# Normal format: a long sequence line, a long line whose record end drops
# its bases, and one whose SEQUENCE starts on the last byte of a piece.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{
  echo "SEQUENCE: one"; printf acacacac; fill 70000; echo; echo "//"
  echo "SEQUENCE: two"; echo gtgtgtgtac; printf tctctctc; fill 70000; echo "//"
  fill 65535; echo "SEQUENCE: three"
} > "$1"
