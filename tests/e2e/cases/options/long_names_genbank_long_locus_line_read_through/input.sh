# A gzip file holding a LOCUS line of 128 MiB: its locus name and length
# come first, and at its far end the word ORIGIN, which opens the sequence
# section as on any line. Under the address-space limit set in pre the line
# does not fit whole.
{
  printf 'LOCUS       REC1 10 bp DNA '
  head -c 134217728 /dev/zero | tr '\0' x
  printf ' ORIGIN\n        1 acacacacgt\n//\n'
} | gzip -1 > "$1"
