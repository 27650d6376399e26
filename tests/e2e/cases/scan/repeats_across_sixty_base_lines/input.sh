# 133 bases on lines of 60, 60 and 13: gatagatagatagata at bases 53 to 68
# spans the first line break, acacacacac at bases 116 to 125 the second.
rep() { i=0; while [ $i -lt "$2" ]; do printf '%s' "$1"; i=$((i+1)); done; }
{
  printf 'SEQUENCE: lines\n'
  rep n 52; printf 'gatagata\n'
  printf 'gatagata'; rep n 47; printf 'acaca\n'
  printf 'cacac'; rep n 8; printf '\n'
  printf '//\n'
} > "$1"
