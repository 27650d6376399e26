#!/bin/sh
# The output formats read by the tools made for them, on real sequences:
#   - bedtools getfasta on kalmot's --loci --format bed gives back, for every
#     row, the motif repeated copies times;
#   - gt gff3validator accepts the GFF3 (frame by frame and loci);
#   - the TSV holds the fields of the text report, row for row.
#
#   format_tools.sh KALMOT
#
# Needs bedtools and genometools (Debian packages of those names) and the
# real sequence files in ../shared/data beside the project.
set -u
kalmot=$1
project_root=$(cd "$(dirname "$0")/../.." && pwd)
data=$(dirname "$project_root")/shared/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
# A clone without the real sequence files beside it skips this test (CTest
# reads status 77 as skipped).
if [ ! -d "$data" ]; then
  echo "format_tools: skipped: no real sequence files in $data"
  exit 77
fi
for tool in bedtools:bedtools gt:genometools; do
  command -v "${tool%:*}" > /dev/null ||
    { echo "format_tools: ${tool%:*} is not installed (Debian package ${tool#*:})" >&2; exit 1; }
done

# Real records, their sequence lines lowercased (the scan reads lowercase
# bases): the bundled ESTs, a human segment and the first Plasmodium
# chromosome's first 3000 lines, whose telomere and AT-rich sequence hold
# repeats of every length.
input=$work/real.fa
{
  cat "$project_root/examples/ests.fa"
  cat "$data/fasta/emboss_z83307.fa"
  gzip -dc "$data/fasta/smalt_plasmodium_genome_1.fa.gz" | head -n 3000
} | awk '/^>/ { print; next } { print tolower($0) }' > "$input" || { echo "format_tools: cannot make the input" >&2; exit 1; }

lengths="1=5,2=4,3=4,4=3,5=3,6=3"

# ---- BED: the rows give back their own repeats ----
for shape in default "$lengths"; do
  set -- --loci --format bed
  [ "$shape" = default ] || set -- "$@" --min-copies "$shape"
  "$kalmot" "$@" -fasta "$input" > "$work/loci.bed" || fail "kalmot $* failed"
  rows=$(wc -l < "$work/loci.bed")
  [ "$rows" -gt 100 ] || fail "$shape: only $rows BED rows"
  bedtools getfasta -fi "$input" -bed "$work/loci.bed" -tab > "$work/got.tab" 2> "$work/err" ||
    fail "bedtools getfasta failed: $(cat "$work/err")"
  # Row by row: (motif)copies against the bases bedtools took out.
  if ! paste "$work/loci.bed" "$work/got.tab" | awk -F '\t' '
      {
        name = $4; sub(/^\(/, "", name); split(name, part, ")")
        want = ""; for (i = 0; i < part[2]; i++) want = want part[1]
        if ($6 != want) { print "row " NR ": " $0 " gives " $6 > "/dev/stderr"; bad++ }
      }
      END { if (NR == 0) bad++; exit bad != 0 }'; then
    fail "$shape: bedtools getfasta does not give back the repeats of every row"
  fi
  [ "$(wc -l < "$work/got.tab")" -eq "$rows" ] || fail "$shape: bedtools gave $(wc -l < "$work/got.tab") of $rows rows"
done

# ---- GFF3: the validator accepts it ----
for loci in "" --loci; do
  # shellcheck disable=SC2086 # the empty word goes away on purpose
  "$kalmot" $loci --format gff3 --min-copies "$lengths" -fasta "$input" > "$work/out.gff3" || fail "kalmot --format gff3 $loci failed"
  [ "$(grep -vc '^#' "$work/out.gff3")" -gt 100 ] || fail "gff3 $loci: too few features"
  gt gff3validator "$work/out.gff3" > "$work/gt.out" 2>&1 || fail "gt gff3validator refuses the GFF3 $loci: $(head -n 5 "$work/gt.out")"
done
# A record name that needs escaping, in a file of its own.
printf '>odd;name%%1=x\nacacacacgtgtgtgt\n>%s\nagagagag\n' ">second" > "$work/odd.fa"
"$kalmot" --format gff3 -fasta "$work/odd.fa" > "$work/odd.gff3" || fail "kalmot on odd names failed"
gt gff3validator "$work/odd.gff3" > "$work/gt.out" 2>&1 || fail "gt gff3validator refuses escaped names: $(head -n 5 "$work/gt.out")"

# ---- TSV: the text report's fields, row for row ----
text_fields() {
  awk '$1 == "Accession:" { m = $7; gsub(/[<>]/, "", m); printf "%s\t%s\t%s\t%s\t%d\t%s\n", $2, $4, $6, m, length(m), $9 }'
}
for loci in "" --loci; do
  # shellcheck disable=SC2086
  "$kalmot" $loci --min-copies "$lengths" -fasta "$input" | text_fields > "$work/text.fields"
  # shellcheck disable=SC2086
  "$kalmot" $loci --min-copies "$lengths" --format tsv -fasta "$input" > "$work/out.tsv"
  [ "$(head -n 1 "$work/out.tsv")" = "$(printf 'record\tstart\tend\tmotif\tlength\tcopies')" ] || fail "tsv $loci: no header row"
  tail -n +2 "$work/out.tsv" | cmp -s - "$work/text.fields" || fail "tsv $loci: rows differ from the text report's fields"
  [ -s "$work/text.fields" ] || fail "tsv $loci: no rows at all"
done

if [ "$failures" -ne 0 ]; then
  echo "format_tools: $failures failure(s)" >&2
  exit 1
fi
echo "format_tools: bedtools, gt gff3validator and the TSV agree with kalmot's rows"
