# One sequence line of 300 bases (read in two pieces) whose ac run spans the
# piece boundary: bases 251 to 260 are acacacacac, the rest n.
rep() { i=0; while [ $i -lt "$2" ]; do printf '%s' "$1"; i=$((i+1)); done; }
{
  printf 'LOCUS       REC1     300 bp    DNA\n'
  printf 'ACCESSION   AB000020\n'
  printf 'ORIGIN\n'
  rep n 250; rep ac 5; rep n 40; printf '\n'
  printf '//\n'
} > "$1"
