# A zstd frame that states its text size (200000 bytes, FCS field of four
# bytes: frame header byte 80, window byte 38 for 128 KiB), a raw block of
# the first 128 KiB of some FASTA text, then a last compressed block of one
# byte, which is too short to be one (header 0d 00 00, then 00).
text=$1.text
awk 'BEGIN { x = 11; for (r = 0; r < 1800; r++) { print ">r" r; s = "";
  for (i = 0; i < 70; i++) { x = (x * 16807) % 2147483647; s = s substr("acgt", int(x / 536870912) + 1, 1) }
  if (r % 50 == 0) s = s "acacacacacac"; print s } }' > "$text"
{
  printf '\050\265\057\375\200\070\100\015\003\000'
  printf '\000\000\020'; head -c 131072 "$text"
  printf '\015\000\000\000'
} > "$1"
rm -f "$text"
