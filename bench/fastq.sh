#!/usr/bin/env bash
# Benchmark of FASTQ input: a FASTQ of 150-base reads cut from the 200-Mbase
# benchmark genome (fa200.fa) against the same reads written as FASTA
# records, and against fa200.fa itself; the runs alternate, and each ratio
# is of the medians.
#
#   bench/fastq.sh [path/to/kalmot] [workdir]
#
# Defaults: build/kalmot and build/bench-data under the project root (the
# inputs of bench/run.sh, made here if missing). Environment: RUNS (runs per
# input, default 5).
set -euo pipefail
export LC_ALL=C

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kalmot=$(realpath "${1:-$project_root/build/kalmot}")
data=${2:-$project_root/build/bench-data}
runs=${RUNS:-5}
mkdir -p "$data"

if [[ ! -f $data/fa200.fa ]]; then
    generator=$(dirname "$kalmot")/bench/kalmot_make_inputs
    if [[ ! -x $generator ]]; then
        generator=$data/kalmot_make_inputs
        g++ -O2 -std=c++20 "$project_root/bench/make_inputs.cpp" -o "$generator"
    fi
    "$generator" "$data"
fi

# The reads: the genome's bases cut every 150, the last read shorter; the
# qualities a fixed run of Phred+33 letters, '@' and '+' among them.
fastq=$data/reads150.fq
fasta=$data/reads150.fa
if [[ ! -f $fastq || $fastq -ot $data/fa200.fa ]]; then
    grep -v '^>' "$data/fa200.fa" | tr -d '\n' | fold -w 150 |
        awk -v fq="$fastq" -v fa="$fasta" '
            BEGIN { q = "IIIIHHHGGF@@+?5#"; while (length(q) < 150) q = q q }
            { printf "@read%d length=%d\n%s\n+\n%s\n", NR, length($0), $0, substr(q, 1, length($0)) > fq
              printf ">read%d length=%d\n%s\n", NR, length($0), $0 > fa }'
fi

seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); printf "%.3f", v[m] }'; }

: > "$data/fastq.times" && : > "$data/fasta.times" && : > "$data/genome.times"
for ((i = 0; i < runs; i++)); do
    seconds "$kalmot" -fastq "$fastq" >> "$data/fastq.times"
    seconds "$kalmot" -fasta "$fasta" >> "$data/fasta.times"
    seconds "$kalmot" -fasta "$data/fa200.fa" >> "$data/genome.times"
done
reads=$(awk 'END { print NR / 4 }' "$fastq")
bases=$(grep -v '^>' "$data/fa200.fa" | tr -d '\n' | wc -c)
t_fq=$(median < "$data/fastq.times")
t_fa=$(median < "$data/fasta.times")
t_genome=$(median < "$data/genome.times")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf 'fastq: %s reads of at most 150 bases, %s Mbases (medians of %d runs)\n' "$reads" \
    "$(awk -v b="$bases" 'BEGIN { printf "%.1f", b / 1e6 }')" "$runs"
printf 'fastq: kalmot -fastq reads150.fq %s s, kalmot -fasta reads150.fa %s s, ratio %s (at most 2.00)\n' \
    "$t_fq" "$t_fa" "$(ratio "$t_fq" "$t_fa")"
printf 'fastq: the same bases as the genome of 4 records, kalmot -fasta fa200.fa %s s, ratio %s\n' \
    "$t_genome" "$(ratio "$t_fq" "$t_genome")"
