# Lines 3 to 5 are 254, 255 and 300 characters before their newline: read in
# pieces of at most 255 characters (newline included) they take 1, 2 and 2 reads.
long() { s=$1; while [ ${#s} -lt "$2" ]; do s="${s}x"; done; printf '%s\n' "$s"; }
{
  printf 'LOCUS       REC1       8 bp    DNA\n'
  printf 'ACCESSION   AB000019\n'
  long 'COMMENT     ' 254
  long 'COMMENT     ' 255
  long 'COMMENT     ' 300
  printf 'ORIGIN\n'
  printf '        1 acgtacgz\n'
  printf '//\n'
} > "$1"
