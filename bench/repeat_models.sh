#!/usr/bin/env bash
# The repeat models against their peers: speed beside pytrf (built from its
# public source) on the same file in the same run, and quality on a
# synthetic genome with repeats inserted at known places (truth table from
# bench/make_repeat_truth.py, scored by bench/score_truth.py) beside pytrf
# findatr/findgtr and Debian's trf.
#
#   PYTRF=<folder holding the built pytrf module> bench/repeat_models.sh [kalmot] [workdir]
#
# Environment: PYTRF (required for the pytrf rows; without it they are left
# out), OLD_KALMOT (a kalmot built from the tree before these models: the
# default run and --loci alternate with it, 9 rounds each, medians),
# SPEED_FILE (default: the human chrX cut beside the project, lowercased,
# as pytrf reads a, c, g, t of either case but kalmot by default lowercase
# only), TRUTH_RECORDS and TRUTH_BASES (the synthetic genome, default 4
# records of 1 000 000 bases).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kalmot=$(realpath "${1:-$root/build/kalmot}")
work=${2:-$root/build/bench-models}
mkdir -p "$work"
shared=$(dirname "$root")/shared

now() { date +%s.%N; }
# Wall seconds of a command, its output to a file.
seconds() {
  local out=$1 s e
  shift
  s=$(now)
  "$@" > "$out"
  e=$(now)
  echo "$e - $s" | bc
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# User CPU seconds of a run, to the microsecond (getrusage of the child):
# the kernel's zeroing of fresh pages, which swings with what else the
# machine runs, is left out.
user_seconds() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(f"{resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime:.6f}")' "$@"
}
have_pytrf=0
[[ -n ${PYTRF:-} ]] && PYTHONPATH=$PYTRF python3 -c 'import pytrf' 2>/dev/null && have_pytrf=1
pytrf() { PYTHONPATH=$PYTRF python3 "$root/bench/pytrf_tsv.py" "$@"; }

# ---- speed ----
speed_file=${SPEED_FILE:-$work/chrX.lower.fa}
if [[ ! -f $speed_file ]]; then
  gzip -dc "$shared/data/fasta/smalt_human_hs37_chrX_70Mb.fa.gz" |
    awk '/^>/ { print; next } { print tolower($0) }' > "$speed_file"
fi
misa=1=10,2=6,3=5,4=5,5=5,6=5
echo "== speed on $(basename "$speed_file") ($(grep -v '>' "$speed_file" | tr -d '\n' | wc -c) bases)"
printf '%-58s %9s %9s %7s\n' "run" "kalmot s" "peer s" "ratio"
row() { printf '%-58s %9.3f %9.3f %7.1f\n' "$1" "$2" "$3" "$(echo "$3 / $2" | bc -l)"; }
# kalmot: wall seconds of the whole run, reading included; best of 3.
best_of_3() { local out=$1; shift; for i in 1 2 3; do seconds "$out" "$@"; done | sort -g | head -1; }
k_gtr=$(best_of_3 "$work/k.gtr.tsv" "$kalmot" --loci --min-copies 1-100=3 --min-length 10 --format tsv -fasta "$speed_file")
k_atr=$(best_of_3 "$work/k.atr.tsv" "$kalmot" --imperfect --format tsv -fasta "$speed_file")
if [[ $have_pytrf == 1 ]]; then
  # The finders' own seconds, reading the FASTA into Python left out.
  p_gtr=$(pytrf gtr "$speed_file" 2>&1 > "$work/p.gtr.tsv")
  p_atr=$(pytrf atr "$speed_file" 2>&1 > "$work/p.atr.tsv")
  row "--loci --min-copies 1-100=3 --min-length 10 vs findgtr" "$k_gtr" "$p_gtr"
  row "--imperfect vs findatr (defaults)" "$k_atr" "$p_atr"
  k_atr14=$(best_of_3 "$work/k.atr14.tsv" "$kalmot" --imperfect --seed-min-length 14 --format tsv -fasta "$speed_file")
  p_atr14=$(pytrf atr "$speed_file" 14 2>&1 > "$work/p.atr14.tsv")
  row "--imperfect --seed-min-length 14 vs findatr min_seedlen=14" "$k_atr14" "$p_atr14"
  echo "   rows: kalmot $(($(wc -l < "$work/k.gtr.tsv") - 1)) / findgtr $(wc -l < "$work/p.gtr.tsv"); kalmot $(($(wc -l < "$work/k.atr.tsv") - 1)) / findatr $(wc -l < "$work/p.atr.tsv")"
fi
# --compound against --loci with MISA's minima, and the tree before these
# models against this one: on four copies of the file (long enough for
# steady figures), alternating, 15 rounds, medians of user CPU seconds.
big=$work/speed_x4.fa
for i in 1 2 3 4; do sed "s/^>\([^ ]*\).*/>\1_$i/" "$speed_file"; done > "$big"
for i in $(seq 1 15); do
  echo "loci $(user_seconds "$kalmot" --loci --min-copies $misa --format tsv -fasta "$big")"
  echo "compound $(user_seconds "$kalmot" --compound 100 --min-copies $misa --format tsv -fasta "$big")"
done > "$work/compound.times"
l=$(awk '$1 == "loci" { print $2 }' "$work/compound.times" | median)
c=$(awk '$1 == "compound" { print $2 }' "$work/compound.times" | median)
printf '%-58s %9.3f %9.3f %7.3f\n' "--compound 100 (kalmot s) vs --loci (peer s), MISA, x4" "$c" "$l" "$(echo "$c / $l" | bc -l)"
echo "   (ratio here: compound / loci, user CPU, median of 15 alternating runs)"
# The same in instructions, which do not swing with the machine's load.
if command -v valgrind > /dev/null; then
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  li=$(count "$kalmot" --loci --min-copies $misa --format tsv -fasta "$speed_file")
  ci=$(count "$kalmot" --compound 100 --min-copies $misa --format tsv -fasta "$speed_file")
  printf '%-58s %9d %9d %7.3f\n' "--compound 100 vs --loci, MISA: millions of instructions" "$((ci / 1000000))" \
    "$((li / 1000000))" "$(echo "$ci / $li" | bc -l)"
fi
if [[ -n ${OLD_KALMOT:-} ]]; then
  for mode in "" "--loci" "--loci --min-copies $misa"; do
    for i in $(seq 1 15); do
      # shellcheck disable=SC2086 # the mode is words
      echo "old $(user_seconds "$OLD_KALMOT" $mode --format tsv -fasta "$big")"
      # shellcheck disable=SC2086
      echo "new $(user_seconds "$kalmot" $mode --format tsv -fasta "$big")"
    done > "$work/old_new.times"
    o=$(awk '$1 == "old" { print $2 }' "$work/old_new.times" | median)
    n=$(awk '$1 == "new" { print $2 }' "$work/old_new.times" | median)
    printf '%-58s %9.3f %9.3f %7.3f\n' "new (kalmot s) vs old (peer s), x4: ${mode:-default run}" "$n" "$o" "$(echo "$n / $o" | bc -l)"
  done
  echo "   (ratio here: new / old, user CPU, median of 15 alternating runs)"
  # Instructions are counted the same from run to run, whatever else the
  # machine does (valgrind, Debian package valgrind; INSTRUCTIONS_FILE, by
  # default the plasmodium genome beside the project, lowercased).
  if command -v valgrind > /dev/null; then
    small=${INSTRUCTIONS_FILE:-$work/plasmodium.lower.fa}
    [[ -f $small ]] || gzip -dc "$shared/data/fasta/smalt_plasmodium_genome_1.fa.gz" |
      awk '/^>/ { print; next } { print tolower($0) }' > "$small"
    instructions() {
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    }
    for mode in "" "--loci" "--loci --min-copies $misa"; do
      # shellcheck disable=SC2086 # the mode is words
      o=$(instructions "$OLD_KALMOT" $mode --format tsv -fasta "$small")
      # shellcheck disable=SC2086
      n=$(instructions "$kalmot" $mode --format tsv -fasta "$small")
      printf '%-58s %9d %9d %7.4f\n' "instructions, new vs old ($(basename "$small")): ${mode:-default}" "$((n / 1000000))" \
        "$((o / 1000000))" "$(echo "$n / $o" | bc -l)"
    done
    echo "   (millions of instructions; ratio new / old)"
  fi
fi
rm -f "$big"

# ---- quality ----
syn=$work/synthetic.fa
truth=$work/synthetic.truth.tsv
python3 "$root/bench/make_repeat_truth.py" "$syn" "$truth" "${TRUTH_RECORDS:-4}" "${TRUTH_BASES:-1000000}"
echo "== truth table: $(($(wc -l < "$truth") - 1)) repeats inserted in $(grep -c '>' "$syn") records"
"$kalmot" --imperfect --format tsv -fasta "$syn" > "$work/q.k.atr.tsv"
"$kalmot" --imperfect --seed-min-length 14 --format tsv -fasta "$syn" > "$work/q.k.atr14.tsv"
"$kalmot" --loci --min-copies 1-100=3 --min-length 10 --format tsv -fasta "$syn" > "$work/q.k.gtr.tsv"
# trf's status is not 0 on success.
{ trf "$syn" 2 7 7 80 10 50 500 -h -ngs || true; } |
  awk '/^@/ { name = substr($1, 2); next } { print name "\t" $1 "\t" $2 "\t" $14 }' > "$work/q.trf.tsv"
score() { python3 "$root/bench/score_truth.py" "$truth" "$@"; }
for class in short long; do
  score "$work/q.k.atr.tsv" "kalmot --imperfect" $class
  score "$work/q.k.atr14.tsv" "kalmot --imperfect seed 14" $class
  if [[ $have_pytrf == 1 ]]; then
    pytrf atr "$syn" 2> /dev/null > "$work/q.p.atr.tsv"
    pytrf atr "$syn" 14 2> /dev/null > "$work/q.p.atr14.tsv"
    score "$work/q.p.atr.tsv" "pytrf findatr" $class
    score "$work/q.p.atr14.tsv" "pytrf findatr seed 14" $class
  fi
  score "$work/q.k.gtr.tsv" "kalmot --loci 1-100=3 len 10" $class
  if [[ $have_pytrf == 1 ]]; then
    pytrf gtr "$syn" 2> /dev/null > "$work/q.p.gtr.tsv"
    score "$work/q.p.gtr.tsv" "pytrf findgtr" $class
  fi
  score "$work/q.trf.tsv" "trf 2 7 7 80 10 50 500" $class
done
