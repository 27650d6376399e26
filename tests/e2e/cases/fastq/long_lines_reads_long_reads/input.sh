# Two long reads (as from a nanopore run) on one line each, 150,003 bases,
# with quality lines that begin with '@' and '+' and hold "\r\n" ends.
awk 'BEGIN { s = "gattaca"; while (length(s) < 150000) s = s s; s = substr(s, 1, 150000) "tgtgtgtgtg"; q = s; gsub(/[acgt]/, "I", q)
  printf "@long1\n%s\n+\n@%s\n", s, substr(q, 2); printf "@long2\r\n%s\r\n+\r\n+%s\r\n", s, substr(q, 2) }' > "$1"
