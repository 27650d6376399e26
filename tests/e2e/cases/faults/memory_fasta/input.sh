{ printf '>one\nacacacacgt\n>big\n'
  awk 'BEGIN { s = "acgt"; while (length(s) < 998) s = s s; l = substr(s, 1, 998)
    print substr(l, 1, 848); for (i = 0; i < 72000; i++) print l }'
} > "$1"
