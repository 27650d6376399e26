#!/usr/bin/env bash
# The cost of what a locus is given beside its row: flanks, the statistics
# table, primer3 records and the feature table. Each option's run alternates
# with the same run without it (for primer3: with --loci --format tsv) on
# the same file, in one run of this script, so the ratios carry over
# between machines.
#
#   bench/locus_context.sh [path/to/kalmot] [workdir]
#
# Defaults: build/kalmot and build/bench-data under the project root.
# Environment: RUNS (runs per row, default 11), KALMOT_SHARED (the shared/
# folder, default: beside the project root). bench/run.sh may call it.
set -euo pipefail
export LC_ALL=C

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kalmot=${1:-$project_root/build/kalmot}
workdir=${2:-$project_root/build/bench-data}
shared=${KALMOT_SHARED:-$(dirname "$project_root")/shared}
runs=${RUNS:-11}

die() {
    echo "bench/locus_context.sh: $*" >&2
    exit 1
}

[[ -x $kalmot ]] || die "no kalmot executable at $kalmot"
kalmot=$(realpath "$kalmot")
mkdir -p "$workdir"
tmp=$(mktemp -d "$workdir/tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The real genomes, unpacked once (and the human segment lowercased, as
# bench/run.sh makes it).
unpacked() {
    local source=$1 name=$2 filter=${3:-cat}
    if [[ ! -f $workdir/$name ]]; then
        [[ -f $source ]] || return 1
        gzip -dc "$source" | $filter >"$tmp/$name"
        mv "$tmp/$name" "$workdir/$name"
    fi
    return 0
}
lowercase() { tr A-Z a-z; }

data=$shared/data
unpacked "$data/fasta/smalt_plasmodium_genome_1.fa.gz" plasmodium.fa || die "no plasmodium genome under $data"
unpacked "$data/genbank/ecoli_K12_MG1655_GCF_000005845.2.gbff.gz" ecoli.gbff || die "no E. coli GenBank file under $data"
have_human=0
unpacked "$data/fasta/smalt_human_hs37_chrX_70Mb.fa.gz" human70.fa lowercase && have_human=1

show_command() {
    printf '+' >&2
    printf ' %q' "$@" >&2
    printf '\n' >&2
}

# Wall time of one run in microseconds, output to /dev/null.
time_once() {
    local start end
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>"$tmp/stderr" || { cat "$tmp/stderr" >&2; die "failed: $*"; }
    end=${EPOCHREALTIME/./}
    echo $((end - start))
}

median() {
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ROWS=()
# row NAME TARGET FILE -- OPTIONS... -- BASE OPTIONS... : the run with the
# options against the run with the base options, alternating.
row() {
    local name=$1 target=$2 file=$3 with=() base=() i
    shift 3
    [[ $1 == -- ]] && shift
    while [[ $1 != -- ]]; do with+=("$1"); shift; done
    shift
    base=("$@")
    local word=-fasta
    [[ $file == *.gbff* ]] && word=-genbank
    local cmd=("$kalmot" "${with[@]}" "$word" "$file") yard=("$kalmot" "${base[@]}" "$word" "$file")
    show_command "${cmd[@]}"
    show_command "${yard[@]}"
    time_once "${cmd[@]}" >/dev/null
    time_once "${yard[@]}" >/dev/null
    local a=() b=()
    for ((i = 0; i < runs; i++)); do
        a+=("$(time_once "${cmd[@]}")")
        b+=("$(time_once "${yard[@]}")")
    done
    ROWS+=("$name|$target|$(basename "$file")|$(median "${a[@]}")|$(median "${b[@]}")|${with[*]}|${base[*]}")
}

inputs=("$workdir/plasmodium.fa")
((have_human)) && inputs+=("$workdir/human70.fa")
for f in "${inputs[@]}"; do
    row flank 1.1 "$f" -- --format tsv --flank 100 -- --format tsv
    row stats 1.1 "$f" -- --stats "$tmp/stats.tsv" -- 
    row stats-loci 1.1 "$f" -- --loci --format tsv --stats "$tmp/stats.tsv" -- --loci --format tsv
    row primer3 1.3 "$f" -- --format primer3 -- --loci --format tsv
done
gbff_gz=$data/genbank/ecoli_K12_MG1655_GCF_000005845.2.gbff.gz
for f in "$workdir/ecoli.gbff" "$gbff_gz"; do
    row features 1.2 "$f" -- --format tsv --features -- --format tsv
done

echo
echo "locus context: each option's run alternating with the run without it"
printf '%-10s %-22s %10s %10s %7s %7s  %s\n' row input "option s" "without s" ratio target "options (against)"
for r in "${ROWS[@]}"; do
    IFS='|' read -r name target file a b with base <<<"$r"
    awk -v n="$name" -v t="$target" -v f="$file" -v a="$a" -v b="$b" -v w="$with" -v o="$base" 'BEGIN {
        r = a / b
        printf "%-10s %-22s %10.3f %10.3f %7.2f %7s  %s (against %s)%s\n", n, f, a / 1e6, b / 1e6, r, "<=" t, w,
               (o == "" ? "the default run" : o), (r <= t ? "" : "  (over the target)") }'
done
echo "(medians of $runs runs each, alternating; output to /dev/null)"
