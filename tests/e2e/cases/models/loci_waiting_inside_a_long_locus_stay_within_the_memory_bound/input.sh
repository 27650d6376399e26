# aacgtc 10^7 times: one locus of aacgtc over the whole record and 10^7
# loci of aa inside it, all of which come after it.
awk 'BEGIN { print ">r"; l = ""; for (i = 0; i < 166; i++) l = l "aacgtc"
  for (i = 0; i < 60240; i++) print l; r = ""; for (i = 0; i < 160; i++) r = r "aacgtc"; print r }' > "$1"
