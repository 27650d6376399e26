#!/usr/bin/env bash
# The report must not depend on the thread count: runs kalmot at --threads
# 1, 2, 3 and 8 and compares every byte of standard output and standard
# error, and the exit status, of each run against the run at --threads 1
# (and the statistics table a run writes, with --stats {work}/stats.tsv).
#
#   differential.sh KALMOT ROOT cases GROUP   every end-to-end case in
#                                             tests/e2e/cases/GROUP
#   differential.sh KALMOT ROOT corpora       every file of fuzz/seeds and
#                                             fuzz/regressions, read in its
#                                             reader's format (else in each)
#   differential.sh KALMOT ROOT random        random inputs made here, under
#                                             several scan options
#
# The piece size of the scan is set small through KALMOT_SCAN_PIECES, so
# that inputs of a few hundred bases are cut into many pieces, differently
# at each thread count, and at 8 threads with no room for held runs (every
# later frame scans its piece again), the rows formatted on the workers at
# 3 and 8 threads and by the main thread at 2 (the third figure: the
# smallest record whose rows the workers format), and the file read and
# cleaned on the threads in small slices. The random inputs, longer, take
# larger pieces, and also run with the default ones. Every case and
# corpus file runs at every count.
set -u
kalmot=$1
root=$2
what=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# thread count, then the pieces it scans with
counts=("2 64,33554432,1000000000000" "3 192,4096" "8 64,1")
# How a file is read on the threads (KALMOT_WIDE_READS: probe, buffer, the
# smallest file read so), by thread count: every file read by position in
# the smallest buffer, its plain lines cleaned in slices of a line or more
# at 3 threads and of many lines at 8; at 2 as a run reads them.
declare -A wide_reads=([3]=1,1,1 [8]=700,1,1)
failed=0
runs=0

# run NAME PIECES THREADS STDIN STDOUT_TO -- ARGS...: one run into $work/NAME.*
run() {
  local name=$1 pieces=$2 threads=$3 stdin=$4 stdout_to=$5
  shift 6
  (
    [ -n "$pre" ] && eval "$pre"
    if [ -n "$pieces" ]; then export KALMOT_SCAN_PIECES=$pieces; fi
    if [ -n "$pieces" ] && [ -n "${wide_reads[$threads]:-}" ]; then export KALMOT_WIDE_READS=${wide_reads[$threads]}; fi
    exec "$kalmot" --threads "$threads" "$@" < "$stdin" > "${stdout_to:-$work/$name.out}" 2> "$work/$name.err"
  )
  echo $? > "$work/$name.status"
  # What a run writes beside its report (--stats {work}/stats.tsv).
  rm -f "$work/$name.stats"
  if [ -f "$work/stats.tsv" ]; then mv "$work/stats.tsv" "$work/$name.stats"; fi
  runs=$((runs + 1))
}

# compare LABEL STDIN STDOUT_TO -- ARGS...: every thread count against one.
compare() {
  local label=$1 stdin=$2 stdout_to=$3
  shift 4
  run one "" 1 "$stdin" "$stdout_to" -- "$@"
  local c threads pieces f
  for c in "${counts[@]}"; do
    threads=${c%% *}
    pieces=${c#* }
    run many "$pieces" "$threads" "$stdin" "$stdout_to" -- "$@"
    for f in out err status stats; do
      [ "$f" = out ] && [ -n "$stdout_to" ] && continue
      [ "$f" = stats ] && [ ! -f "$work/one.stats" ] && [ ! -f "$work/many.stats" ] && continue
      if ! cmp -s "$work/one.$f" "$work/many.$f"; then
        echo "--- $label: $f at --threads $threads (pieces $pieces) differs from --threads 1:"
        diff -u "$work/one.$f" "$work/many.$f" | head -n 20
        failed=1
      fi
    done
  done
}

pre=
case $what in
  cases)
    group=$4
    for marker in "$root"/tests/e2e/cases/"$group"/*/expected_status; do
      case_dir=$(dirname "$marker")
      input=
      if [ -f "$case_dir/input.sh" ]; then
        input=$work/input
        sh "$case_dir/input.sh" "$input" || { echo "input.sh of $case_dir failed"; exit 1; }
      elif [ -f "$case_dir/input" ]; then
        input=$case_dir/input
      fi
      stdin=/dev/null
      [ -f "$case_dir/stdin" ] && stdin=$case_dir/stdin
      stdout_to=
      [ -f "$case_dir/stdout_to" ] && stdout_to=$(cat "$case_dir/stdout_to")
      pre=
      # A case that runs in its own folder; a limit on the address space
      # applies to every thread count alike.
      # (its lines name $work and $input, which stand for the same here).
      if [ -f "$case_dir/pre" ]; then pre=$(cat "$case_dir/pre"); fi
      args=()
      if [ -f "$case_dir/args" ]; then
        while IFS= read -r arg || [ -n "$arg" ]; do
          case $arg in
            "{input}") arg=$input ;;
            "{case}"*) arg=$case_dir${arg#"{case}"} ;;
            "{work}"*) arg=$work${arg#"{work}"} ;;
          esac
          args+=("$arg")
        done < "$case_dir/args"
      fi
      compare "${case_dir#"$root"/}" "$stdin" "$stdout_to" -- "${args[@]}"
    done
    ;;
  corpora)
    # A reader's corpus is read in its own format, the others' in all three;
    # every other file also with --loci (a fixed choice, the same each run).
    i=0
    for f in "$root"/fuzz/seeds/*/* "$root"/fuzz/regressions/*/*; do
      [ -f "$f" ] || continue
      case $f in
        */fuzz_genbank/*) formats=(-genbank) ;;
        */fuzz_fasta/*) formats=(-fasta) ;;
        */fuzz_normal/*) formats=("") ;;
        */fuzz_fastq/*) formats=(-fastq) ;;
        *) formats=(-genbank -fasta "") ;;
      esac
      loci=
      [ $((i % 2)) = 1 ] && loci=--loci
      i=$((i + 1))
      for format in "${formats[@]}"; do
        compare "${f#"$root"/} ${format:-normal} $loci" /dev/null "" -- --lenient $loci ${format:+"$format"} "$f"
      done
    done
    ;;
  random)
    # Pieces of a few hundred bases or more: a piece is a job, and jobs of
    # 64 bases on records of 700 Kbases would take most of the time.
    counts=("2 448,33554432,1000000000000" "3 1024,65536" "8 4096,1")
    # Repeat-rich records: runs of a random motif of 1 to 6 letters, some
    # broken by a base or two, some uppercase or n, between random bases;
    # one run longer than a piece, so that it crosses several.
    for seed in 1 2 3; do
      awk -v seed="$seed" '
      # Bases go out in lines of 60 as they come (a string grown base by
      # base would be copied over and over).
      function put(t) { line = line t; n += length(t); while (length(line) >= 60) { print substr(line, 1, 60); line = substr(line, 61) } }
      function motif(  m, j) { m = ""; for (j = 0; j < 1 + int(rand() * 6); j++) m = m b[1 + int(rand() * 4)]; return m }
      BEGIN {
        srand(seed); split("a c g t", b, " ")
        for (r = 0; r < 3; r++) {
          printf ">rec%d_%d\n", seed, r
          line = ""; n = 0; want = (r == 1) ? 700000 : 30000 + int(rand() * 20000)
          if (r == 2) { m = motif(); while (n < 2000) put(m) }
          while (n < want) {
            x = rand()
            if (x < 0.5) {
              m = motif(); c = 1 + int(rand() * 12); t = ""
              for (j = 0; j < c; j++) t = t m
              if (rand() < 0.2) t = t b[1 + int(rand() * 4)] t
              put(t)
            } else if (x < 0.55) put("nnnA")
            else for (j = 0; j < 1 + int(rand() * 20); j++) put(b[1 + int(rand() * 4)])
          }
          if (line != "") print line
        }
      }' > "$work/random$seed.fa"
    done
    # Motifs of up to 60 letters too, for the loci of the lengths over 6
    # and the scans built on loci.
    awk '
    function put(t) { line = line t; n += length(t); while (length(line) >= 60) { print substr(line, 1, 60); line = substr(line, 61) } }
    BEGIN {
      srand(4); split("a c g t", b, " ")
      for (r = 0; r < 2; r++) {
        printf ">long%d\n", r
        line = ""; n = 0; want = (r == 0) ? 700000 : 40000
        while (n < want) {
          x = rand()
          if (x < 0.4) {
            m = ""; for (j = 0; j < 1 + int(rand() * (rand() < 0.5 ? 6 : 60)); j++) m = m b[1 + int(rand() * 4)]
            t = ""; for (j = 0; j < 1 + int(rand() * 8); j++) t = t m
            if (rand() < 0.3) t = t b[1 + int(rand() * 4)] t
            if (rand() < 0.05) while (length(t) < 3000) t = t m
            put(t)
          } else if (x < 0.43) put("nnnA")
          else for (j = 0; j < 1 + int(rand() * 30); j++) put(b[1 + int(rand() * 4)])
        }
        if (line != "") print line
      }
    }' > "$work/random_long.fa"
    long_options=("--loci --min-copies 1-100=3 --min-length 10" "--loci --min-copies 7-100=2"
      "--format tsv --compound 100" "--format tsv --imperfect" "--format gff3 --imperfect" "--format bed --loci --min-copies 1-6=4,7-50=3"
      "--stats $work/stats.tsv" "--stats $work/stats.tsv --loci --min-copies 1-100=3 --min-length 10"
      "--stats $work/stats.tsv --min-copies 1=2,2=2,3=2,4=2,5=2,6=2" "--stats $work/stats.tsv --format tsv --compound 100"
      "--stats $work/stats.tsv --format tsv --imperfect")
    for o in "${long_options[@]}"; do
      # shellcheck disable=SC2086
      compare "random_long.fa $o" /dev/null "" -- $o -fasta "$work/random_long.fa"
    done
    options=("" "--loci" "--min-copies 1=2,2=2,3=2,4=2,5=2,6=2" "--loci --min-copies 1=2,2=2,3=2,4=2,5=2,6=2"
      "--format gff3 --min-copies 1=10,2=6,3=5,4=5,5=5,6=5" "--format bed --loci --min-copies 3=3,5=2")
    for seed in 1 2 3; do
      for o in "${options[@]}"; do
        # shellcheck disable=SC2086 # the options are words
        compare "random$seed.fa $o" /dev/null "" -- $o -fasta "$work/random$seed.fa"
      done
    done
    # The default pieces, on a record of 700 Kbases.
    counts=("2 " "8 ")
    for o in "${options[@]}"; do
      # shellcheck disable=SC2086
      compare "random1.fa $o (default pieces)" /dev/null "" -- $o -fasta "$work/random1.fa"
    done
    for o in "${long_options[@]}"; do
      # shellcheck disable=SC2086
      compare "random_long.fa $o (default pieces)" /dev/null "" -- $o -fasta "$work/random_long.fa"
    done
    ;;
  *)
    echo "usage: differential.sh KALMOT ROOT cases GROUP | corpora | random" >&2
    exit 2
    ;;
esac
echo "$runs runs"
[ "$runs" -gt 0 ] || { echo "nothing ran"; exit 1; }
exit $failed
