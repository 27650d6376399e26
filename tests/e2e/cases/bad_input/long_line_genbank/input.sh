{ printf 'LOCUS       BIG 9999825 bp    DNA\nACCESSION   BIG1\nORIGIN\n'
  awk 'BEGIN { s = "ac"; while (length(s) < 1000000) s = s s; s = substr(s, 1, 1000000); for (i = 0; i < 10; i++) printf "%s", s }'
  printf '//'; } > "$1"
