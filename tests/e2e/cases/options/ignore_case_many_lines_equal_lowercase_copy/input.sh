# 800 uppercase FASTA lines of 60 bases, from a fixed seed
awk 'BEGIN {
  x = 12345
  print ">up1"
  for (l = 0; l < 800; l++) {
    s = ""
    for (i = 0; i < 60; i++) {
      x = (x * 16807) % 2147483647
      r = int(x / 214748365)
      if (r < 4) s = s substr("ACGT", r + 1, 1); else if (r < 6) s = s "AC"; else if (r < 8) s = s "GATA"; else s = s substr("acgtN", r - 7, 1)
    }
    print substr(s, 1, 60)
  }
}' > "$1"
