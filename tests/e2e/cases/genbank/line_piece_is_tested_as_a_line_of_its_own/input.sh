# Line 3 holds 255 characters and then a LOCUS line without a newline between:
# its second piece starts with LOCUS, so it sets the length to 8.
long() { s=$1; while [ ${#s} -lt "$2" ]; do s="${s}x"; done; printf '%s' "$s"; }
{
  printf 'LOCUS       REC1      10 bp    DNA\n'
  printf 'ACCESSION   AB000032\n'
  long 'COMMENT     ' 255; printf 'LOCUS       PIECE      8 bp    DNA\n'
  printf 'ORIGIN\n'
  printf '        1 acacacac\n'
  printf '//\n'
} > "$1"
