# A gzip file of 1 MiB holding a comment line and a header line of 128 MiB
# each. Under the address-space limit set in pre neither line fits whole:
# the comment is read through, and of the header only its name is kept.
{
  printf '>r1\nacacacacgt\n;'
  head -c 134217728 /dev/zero | tr '\0' x
  printf '\nacacacacgt\n>r2 '
  head -c 134217728 /dev/zero | tr '\0' y
  printf '\ngtgtgtgtac\n'
} | gzip -1 > "$1"
