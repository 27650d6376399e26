#!/usr/bin/env bash
# The scan on every core: kalmot at --threads 1, 2, 4 and the default on the
# large inputs, each timed against `wc -l` on the same file and against
# kalmot --threads 1, the runs of a row alternating; then the published
# gzip file against `igzip -dc`, its BGZF copy against the plain file, and,
# given a second binary, the one-thread speed against it (the binary the
# branch started from), alternating. Times are medians of RUNS runs; peak
# memory is the largest of them (GNU time).
#
#   bench/threads.sh [kalmot] [workdir] [kalmot_to_compare]
#
# Defaults: build/kalmot and build/bench-data under the project root (the
# same inputs as bench/run.sh, made here when missing). Environment: RUNS
# (default 5), KALMOT_SHARED (the shared/ folder, default beside the
# project root).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kalmot=$(realpath "${1:-$root/build/kalmot}")
data=${2:-$root/build/bench-data}
other=${3:-}
[[ -n $other ]] && other=$(realpath "$other")
shared=${KALMOT_SHARED:-$(dirname "$root")/shared}
human_source=$shared/data/fasta/smalt_human_hs37_chrX_70Mb.fa.gz
runs=${RUNS:-5}
cores=$(nproc)
default_threads=$((cores < 8 ? cores : 8))

die() {
  echo "bench/threads.sh: $*" >&2
  exit 1
}
[[ -x $kalmot ]] || die "no kalmot executable at $kalmot"
[[ -x /usr/bin/time ]] || die "GNU time (Debian package time) is needed for the memory column"
mkdir -p "$data"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ---- inputs ----
if [[ ! -f $data/manifest.tsv ]]; then
  gen=$data/kalmot_make_inputs
  [[ -x $gen ]] || g++ -O2 -std=c++20 "$root/bench/make_inputs.cpp" -o "$gen"
  "$gen" "$data"
fi
if [[ -f $human_source ]]; then
  # The lowercase copy bench/run.sh reads, and the text as published.
  [[ -f $data/human70.fa ]] || gzip -dc "$human_source" | tr A-Z a-z >"$data/human70.fa"
  [[ -f $data/human70_published.fa ]] || gzip -dc "$human_source" >"$data/human70_published.fa"
  [[ -f $data/human70_published.fa.bgz ]] || bgzip -@ 8 -c "$data/human70_published.fa" >"$data/human70_published.fa.bgz"
fi

# ---- timing ----
# time_once FILE COMMAND...: wall seconds of one run into $tmp/t, peak
# resident KiB into $tmp/m.
time_once() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$tmp/m" "$@" >/dev/null 2>"$tmp/err" || {
    echo "failed: $* ($(head -c 300 "$tmp/err"))" >&2
    return 1
  }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure NAME... -- each NAME is a command in the array CMD_<NAME>; every
# round runs each once, in turn. Sets MED[NAME] and RSS[NAME] (KiB).
declare -A MED RSS
measure() {
  local n r
  for n in "$@"; do : >"$tmp/times_$n"; RSS[$n]=0; done
  for ((r = 0; r < runs; r++)); do
    for n in "$@"; do
      local -n cmd="CMD_$n"
      time_once "${cmd[@]}" >>"$tmp/times_$n"
      local m
      m=$(cat "$tmp/m")
      ((m > RSS[$n])) && RSS[$n]=$m
    done
  done
  for n in "$@"; do MED[$n]=$(median <"$tmp/times_$n"); done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "cores: $cores (default --threads: $default_threads); runs per row: $runs, medians"
echo "kalmot: $kalmot"
echo
printf '%-12s %-8s %9s %9s %9s %8s %8s %9s %9s\n' input threads kalmot_s wc_s t1_s vs_wc vs_t1 rss_MiB bound_MiB

inputs=(fa200.fa:-fasta nor200.txt: gb200.gb:-genbank human70.fa:-fasta adv_tiny.fa:-fasta adv_out.fa:-fasta)
for entry in "${inputs[@]}"; do
  file=${entry%%:*}
  word=${entry#*:}
  path=$data/$file
  [[ -f $path ]] || { echo "$file: missing, left out"; continue; }
  largest=$(awk -F'\t' -v f="$file" '$1 == f { print $3 }' "$data/manifest.tsv")
  [[ -n $largest ]] || largest=$(awk '/^>/ { if (n > m) m = n; n = 0; next } { n += length($0) } END { if (n > m) m = n; print m }' "$path")
  for threads in 1 2 4 "$default_threads"; do
    CMD_wc=(wc -l "$path")
    CMD_one=("$kalmot" --threads 1 ${word:+"$word"} "$path")
    CMD_many=("$kalmot" --threads "$threads" ${word:+"$word"} "$path")
    if [[ $threads == 1 ]]; then measure wc one; MED[many]=${MED[one]}; RSS[many]=${RSS[one]}; else measure wc one many; fi
    # The bound the memory must keep to: 1.2 times the largest record,
    # 64 MiB, and 8 MiB a thread.
    bound=$(awk -v b="$largest" -v t="$threads" 'BEGIN { printf "%.0f", (1.2 * b) / 1048576 + 64 + 8 * t }')
    label=$threads
    [[ $threads == "$default_threads" ]] && label="$threads(def)"
    printf '%-12s %-8s %9.3f %9.3f %9.3f %8s %8s %9.0f %9s\n' "$file" "$label" "${MED[many]}" "${MED[wc]}" "${MED[one]}" \
      "$(ratio "${MED[many]}" "${MED[wc]}")" "$(ratio "${MED[many]}" "${MED[one]}")" "$(awk -v k="${RSS[many]}" 'BEGIN { print k / 1024 }')" "$bound"
  done
done
echo "commands: wc -l FILE; kalmot --threads N [-fasta|-genbank] FILE (nor200.txt: the normal format, no word)"

echo
# --loci with long motifs, against the default run at the same threads, where
# this build has the options.
if "$kalmot" --loci --min-copies 1-100=3 --min-length 10 -fasta /dev/null >/dev/null 2>&1; then
  for threads in 1 4 "$default_threads"; do
    CMD_def=("$kalmot" --threads "$threads" -fasta "$data/fa200.fa")
    CMD_loci=("$kalmot" --threads "$threads" --loci --min-copies 1-100=3 --min-length 10 -fasta "$data/fa200.fa")
    measure def loci
    echo "loci: kalmot --threads $threads --loci --min-copies 1-100=3 --min-length 10 -fasta fa200.fa ${MED[loci]} s, default ${MED[def]} s, ratio $(ratio "${MED[loci]}" "${MED[def]}") (target 4)"
  done
else
  echo "loci: --min-copies 1-100=3 --min-length 10 is not in this build, the row is left out"
fi
CMD_def=("$kalmot" -fasta "$data/fa200.fa")
CMD_loci=("$kalmot" --loci --min-copies 1=2,2=2,3=2,4=2,5=2,6=2 -fasta "$data/fa200.fa")
measure def loci
echo "loci: kalmot --loci --min-copies 1=2,2=2,3=2,4=2,5=2,6=2 -fasta fa200.fa ${MED[loci]} s, default ${MED[def]} s, ratio $(ratio "${MED[loci]}" "${MED[def]}")"

if [[ -f $human_source ]]; then
  echo
  CMD_kgz=("$kalmot" -fasta "$human_source")
  CMD_igzip=(igzip -dc "$human_source")
  if command -v igzip >/dev/null; then
    measure kgz igzip
    echo "published gzip: kalmot -fasta $(basename "$human_source") ${MED[kgz]} s, igzip -dc ${MED[igzip]} s, ratio $(ratio "${MED[kgz]}" "${MED[igzip]}") (target 1.2)"
  else
    echo "published gzip: igzip (Debian package isal) not found, the row is left out"
  fi
  CMD_bgz=("$kalmot" --threads 4 -fasta "$data/human70_published.fa.bgz")
  CMD_plain4=("$kalmot" --threads 4 -fasta "$data/human70_published.fa")
  measure bgz plain4
  echo "BGZF copy: kalmot --threads 4 -fasta human70_published.fa.bgz ${MED[bgz]} s, on the plain file ${MED[plain4]} s, ratio $(ratio "${MED[bgz]}" "${MED[plain4]}") (target 1.0)"
fi

if [[ -n $other ]]; then
  echo
  echo "one thread against $other (alternating):"
  for entry in "${inputs[@]}"; do
    file=${entry%%:*}
    word=${entry#*:}
    [[ -f $data/$file ]] || continue
    CMD_new=("$kalmot" --threads 1 ${word:+"$word"} "$data/$file")
    CMD_old=("$other" --threads 1 ${word:+"$word"} "$data/$file")
    measure new old
    printf '  %-12s this %.3f s, other %.3f s, ratio %s\n' "$file" "${MED[new]}" "${MED[old]}" "$(ratio "${MED[new]}" "${MED[old]}")"
  done
fi
