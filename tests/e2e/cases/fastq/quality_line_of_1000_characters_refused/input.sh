# A read of 999 bases on three lines whose quality line holds 999 bytes,
# its newline making 1000.
awk 'BEGIN { s = ""; q = ""; while (length(s) < 333) { s = s "ac"; q = q "II" } s = substr(s, 1, 333); q = q q q q
  printf "@long\n%s\n%s\n%s\n+\n%s\n", s, s, s, substr(q, 1, 999) }' > "$1"
