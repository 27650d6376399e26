# One record on one line of 50,000,010 bases. Under the address-space limit
# set in pre the line store (64 MiB) fits, a line buffer beside it would not.
awk 'BEGIN { printf ">big\n"; s = "aacgtt"; while (length(s) < 50000000) s = s s; printf "%s", substr(s, 1, 50000000); printf "acacacacgt\n" }' > "$1"
