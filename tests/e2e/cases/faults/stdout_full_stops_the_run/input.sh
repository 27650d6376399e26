{ echo 'SEQUENCE: many'; awk 'BEGIN { for (i = 0; i < 2000; i++) print "acacacacgt" }'
  printf '//\nSEQUENCE: bad\nacgtb\n//\n'; } > "$1"
