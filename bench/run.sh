#!/usr/bin/env bash
# Benchmark of kalmot. Every timing is set against a yardstick measured in the
# same run on the same file (`wc -l`, or `gzip -dc` for compressed input), the
# two alternating, so the ratios carry over between machines.
#
#   bench/run.sh [path/to/kalmot] [workdir]
#
# Defaults: build/kalmot and build/bench-data under the project root.
# Environment: RUNS (runs per input, default 5), QUICK=1 (tiny inputs, one run),
# KALMOT_SHARED (the shared/ folder, default: beside the project root),
# ROWS=regex (only the rows whose name matches, the name as in the list that
# BASELINE prints, e.g. ROWS='^fa20.fa$|variant tsv'; to check one row again).
#
# BASELINE=path/to/other/kalmot compares kalmot with another build of it, say
# the tree before a change. Every row also runs the baseline on the same input
# with the same arguments, in pairs alternating with the yardstick, each pair
# in turn kalmot first and baseline first (kalmot, baseline, yardstick,
# baseline, kalmot, yardstick, ...), and shows new/base, the median of the
# per-pair ratios of kalmot's time over the baseline's. The md5 of both reports
# (stdout) is compared on every row; a difference is reported at once and at
# the end, and the script then exits 1. A last list names every row with its
# md5, "same" or "DIFFERENT", and the largest slowdown.
# CALLGRIND=1 (with BASELINE, when valgrind is installed) also counts the
# instructions per base of both binaries with callgrind on a few 2 Mbase
# inputs, FASTA, the normal format, GenBank, --loci --format tsv, the
# output-heavy and the human sequence, and prints their ratio: unlike
# seconds, instructions are the same on every run.
set -euo pipefail
export LC_ALL=C

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kalmot=${1:-$project_root/build/kalmot}
workdir=${2:-$project_root/build/bench-data}
shared=${KALMOT_SHARED:-$(dirname "$project_root")/shared}
human_source=$shared/data/fasta/smalt_human_hs37_chrX_70Mb.fa.gz

if [[ ${QUICK:-0} == 1 ]]; then
    runs=${RUNS:-1}
    data=$workdir/quick
else
    runs=${RUNS:-5}
    data=$workdir
fi

die() {
    echo "bench/run.sh: $*" >&2
    exit 1
}

# ROWS=regex keeps the rows whose name, as in the baseline's list, matches.
row_selected() {
    [[ -z ${ROWS:-} ]] && return 0
    local name=${1//|/, }
    [[ $name =~ $ROWS ]]
}

[[ -x $kalmot ]] || die "no kalmot executable at $kalmot"
kalmot=$(realpath "$kalmot")
baseline=${BASELINE:-}
if [[ -n $baseline ]]; then
    [[ -x $baseline ]] || die "no baseline executable at $baseline"
    baseline=$(realpath "$baseline")
fi
mkdir -p "$data"
tmp=$(mktemp -d "$data/tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

have_gnu_time=0
if [[ -x /usr/bin/time ]] && /usr/bin/time -f %M -o /dev/null true 2>/dev/null; then
    have_gnu_time=1
else
    echo "note: GNU time (Debian package 'time') not found, memory is not measured" >&2
fi

# The generator built by CMake next to kalmot, else compiled here once.
find_generator() {
    local built source=$project_root/bench/make_inputs.cpp
    built=$(dirname "$kalmot")/bench/kalmot_make_inputs
    if [[ -x $built ]]; then
        echo "$built"
        return
    fi
    local own=$workdir/kalmot_make_inputs
    if [[ ! -x $own || $source -nt $own ]]; then
        echo "+ g++ -O2 -std=c++20 $source -o $own" >&2
        g++ -O2 -std=c++20 "$source" -o "$own"
    fi
    echo "$own"
}

make_synthetic_inputs() {
    [[ -f $data/manifest.tsv ]] && return
    local generator
    generator=$(find_generator)
    if [[ ${QUICK:-0} == 1 ]]; then
        "$generator" --quick "$data"
    else
        "$generator" "$data"
    fi
}

# Bases of all records and of the largest one, as "file<TAB>bases<TAB>largest".
count_fasta_bases() {
    awk -v name="$(basename "$1")" '
        /^>/ { if (n > largest) largest = n; n = 0; next }
        { total += length($0); n += length($0) }
        END { if (n > largest) largest = n; printf "%s\t%d\t%d\n", name, total, largest }' "$1"
}

# A lowercase copy of the human segment, plain and gzip-compressed.
make_human_input() {
    [[ -f $data/human.tsv ]] && return
    if [[ ! -f $human_source ]]; then
        echo "note: $human_source not found, the human rows are left out" >&2
        return
    fi
    local keep_lines=0
    [[ ${QUICK:-0} == 1 ]] && keep_lines=30001
    # shellcheck disable=SC2018,SC2019 # plain ASCII bases, LC_ALL=C
    gzip -dc "$human_source" | tr A-Z a-z |
        awk -v keep="$keep_lines" 'keep == 0 || NR <= keep' >"$tmp/human70.fa"
    mv "$tmp/human70.fa" "$data/human70.fa"
    gzip -1 -c "$data/human70.fa" >"$tmp/human70.fa.gz"
    mv "$tmp/human70.fa.gz" "$data/human70.fa.gz"
    count_fasta_bases "$data/human70.fa" >"$data/human.tsv"
}

declare -A BASES LARGEST
load_manifests() {
    local file bases largest
    while IFS=$'\t' read -r file bases largest; do
        BASES[$file]=$bases
        LARGEST[$file]=$largest
    done < <(cat "$data/manifest.tsv" "$data"/human.tsv 2>/dev/null)
}

kalmot_command_for() {
    local file=$1
    KALMOT_CMD=("$kalmot")
    case $file in
        *.gb) KALMOT_CMD+=(-genbank) ;;
        *.txt) ;;
        *) KALMOT_CMD+=(-fasta) ;;
    esac
    KALMOT_CMD+=("$data/$file")
}

show_command() {
    printf '+' >&2
    printf ' %q' "$@" >&2
    printf '\n' >&2
}

# A kalmot failure is reported at once and again after the table, the other
# inputs are still measured, and the script exits 1 at the end.
declare -A FAILED=()
record_failure() {
    local label=$1 status=$2
    shift 2
    cat "$tmp/stderr" >&2
    echo "bench/run.sh: FAILED with exit status $status: $*" >&2
    FAILED[$label]="exit status $status: $*"
}

# Runs a command once with standard output to $1; sets LAST_US (wall time in
# microseconds), LAST_RSS_KB and LAST_STATUS, and fails when the command does.
run_once() {
    local out=$1 status=0 start end
    shift
    start=${EPOCHREALTIME/./}
    if ((have_gnu_time)); then
        /usr/bin/time -f %M -o "$tmp/rss" "$@" >"$out" 2>"$tmp/stderr" || status=$?
    else
        "$@" >"$out" 2>"$tmp/stderr" || status=$?
    fi
    end=${EPOCHREALTIME/./}
    LAST_STATUS=$status
    ((status == 0)) || return 1
    LAST_US=$((end - start))
    LAST_RSS_KB=-
    ((have_gnu_time)) && LAST_RSS_KB=$(tail -n 1 "$tmp/rss")
    return 0
}

median() {
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Size of kalmot's output on one file. Also warms the page cache and checks
# the exit status before the timed runs.
declare -A OUT_BYTES
count_output_bytes() {
    local label=$1 bytes status=0
    row_selected "$label" || return 0
    show_command "${KALMOT_CMD[@]}"
    echo "  | wc -c (output size, and a first run before the timed ones)" >&2
    bytes=$("${KALMOT_CMD[@]}" 2>"$tmp/stderr" | wc -c) || status=$?
    if ((status != 0)); then
        record_failure "$label" "$status" "${KALMOT_CMD[@]}"
        return 1
    fi
    OUT_BYTES[$label]=$bytes
}

# ---- the baseline (BASELINE=...) ----

# md5 of a command's standard output and its exit status, in MD5_OF and
# STATUS_OF under the command line; a command that repeats runs once.
declare -A MD5_OF STATUS_OF
report_md5() {
    local key="$*" sum status=0
    [[ -n ${MD5_OF[$key]:-} ]] && return 0
    sum=$("$@" 2>"$tmp/stderr" | md5sum) || status=$?
    MD5_OF[$key]=${sum%% *}
    STATUS_OF[$key]=$status
}

# For each row, in the order measured: kalmot's arguments with the data
# folder left out, the md5 of both reports, and DIFFERENT[label] when the
# reports or the exit statuses differ.
ROW_LABELS=()
declare -A ROW_ARGS ROW_MD5 ROW_BASE_MD5 ROW_BASE_STATUS DIFFERENT=()

# Runs KALMOT_CMD and the same arguments with the baseline once each and
# compares their reports. Sets BASE_CMD to the baseline's command, or to
# nothing when the baseline is not to be timed on this row.
compare_with_baseline() {
    local label=$1 new_key base_key args
    BASE_CMD=("$baseline" "${KALMOT_CMD[@]:1}")
    show_command "${BASE_CMD[@]}"
    echo "  | md5sum, against the same with kalmot" >&2
    report_md5 "${KALMOT_CMD[@]}"
    report_md5 "${BASE_CMD[@]}"
    new_key="${KALMOT_CMD[*]}"
    base_key="${BASE_CMD[*]}"
    args="${KALMOT_CMD[*]:1}"
    ROW_LABELS+=("$label")
    ROW_ARGS[$label]=${args//"$data/"/}
    ROW_MD5[$label]=${MD5_OF[$new_key]}
    ROW_BASE_MD5[$label]=${MD5_OF[$base_key]}
    ROW_BASE_STATUS[$label]=${STATUS_OF[$base_key]}
    if [[ ${MD5_OF[$new_key]} != "${MD5_OF[$base_key]}" || ${STATUS_OF[$new_key]} != "${STATUS_OF[$base_key]}" ]]; then
        DIFFERENT[$label]="kalmot: md5 ${MD5_OF[$new_key]}, exit status ${STATUS_OF[$new_key]}; baseline: md5 ${MD5_OF[$base_key]}, exit status ${STATUS_OF[$base_key]}; arguments: ${ROW_ARGS[$label]}"
        {
            echo "bench/run.sh: ********************************************************"
            echo "bench/run.sh: DIFFERENT REPORT on $label"
            echo "bench/run.sh:   ${DIFFERENT[$label]}"
            echo "bench/run.sh: ********************************************************"
        } >&2
    fi
    if ((STATUS_OF[$base_key] != 0)); then
        BASE_CMD=()
    fi
}

# Times KALMOT_CMD and YARDSTICK_CMD, alternating, $runs times each. With a
# baseline, each of kalmot's runs pairs with one of the baseline's, the pair
# in turn kalmot first and baseline first: in one order only, two copies of
# the same binary came out about 1 % apart, the first of the pair slower.
declare -A KALMOT_US YARD_US PEAK_KB BASE_US BASE_RATIO
time_alternating() {
    local label=$1 i who order peak=- kalmot_us base_us kalmot_times=() yard_times=() base_times=() ratios=()
    row_selected "$label" || return 0
    BASE_CMD=()
    [[ -n $baseline ]] && compare_with_baseline "$label"
    show_command "${KALMOT_CMD[@]}"
    if ((${#BASE_CMD[@]} > 0)); then
        echo "  > /dev/null, $runs times, paired with the baseline, alternating with: ${YARDSTICK_CMD[*]}" >&2
    else
        echo "  > /dev/null, $runs times, alternating with: ${YARDSTICK_CMD[*]}" >&2
    fi
    for ((i = 0; i < runs; i++)); do
        order=kalmot
        if ((${#BASE_CMD[@]} > 0)); then
            order="kalmot baseline"
            ((i % 2 == 1)) && order="baseline kalmot"
        fi
        base_us=""
        for who in $order; do
            if [[ $who == kalmot ]]; then
                if ! run_once /dev/null "${KALMOT_CMD[@]}"; then
                    record_failure "$label" "$LAST_STATUS" "${KALMOT_CMD[@]}"
                    return 0
                fi
                kalmot_us=$LAST_US
                kalmot_times+=("$LAST_US")
                if [[ $LAST_RSS_KB != - ]] && [[ $peak == - || $LAST_RSS_KB -gt $peak ]]; then
                    peak=$LAST_RSS_KB
                fi
            elif run_once /dev/null "${BASE_CMD[@]}"; then
                base_us=$LAST_US
                base_times+=("$LAST_US")
            else
                record_failure "$label, baseline" "$LAST_STATUS" "${BASE_CMD[@]}"
                BASE_CMD=()
                base_times=()
                ratios=()
            fi
        done
        if [[ -n $base_us && ${#BASE_CMD[@]} -gt 0 ]]; then
            ratios+=("$(awk -v k="$kalmot_us" -v b="$base_us" 'BEGIN { printf "%.6f", k / b }')")
        fi
        run_once /dev/null "${YARDSTICK_CMD[@]}" || die "yardstick failed: ${YARDSTICK_CMD[*]}"
        yard_times+=("$LAST_US")
    done
    KALMOT_US[$label]=$(median "${kalmot_times[@]}")
    YARD_US[$label]=$(median "${yard_times[@]}")
    PEAK_KB[$label]=$peak
    if ((${#ratios[@]} > 0)); then
        BASE_US[$label]=$(median "${base_times[@]}")
        BASE_RATIO[$label]=$(median "${ratios[@]}")
    fi
}

# The new/base column of a table: nothing without a baseline.
base_column() {
    [[ -n $baseline ]] || return 0
    local ratio=${BASE_RATIO[$1]:-}
    if [[ -n $ratio ]]; then
        awk -v r="$ratio" 'BEGIN { printf " %8.3f", r }'
    else
        printf ' %8s' -
    fi
}

base_header() {
    [[ -n $baseline ]] && printf ' %8s' new/base
    return 0
}

# The same for a line of text, as "; new/baseline 1.003".
base_suffix() {
    [[ -n ${BASE_RATIO[$1]:-} ]] || return 0
    awk -v r="${BASE_RATIO[$1]}" 'BEGIN { printf "; new/baseline %.3f", r }'
}

# Instructions of one command as callgrind counts them, in CALLGRIND_TOTAL;
# a failing command is recorded under "$1 under valgrind" and returns 1.
callgrind_instructions() {
    local label=$1 status=0
    shift
    show_command valgrind --tool=callgrind "$@"
    valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.out" \
        "$@" >/dev/null 2>"$tmp/stderr" || status=$?
    if ((status != 0)); then
        record_failure "$label under valgrind" "$status" "$@"
        return 1
    fi
    CALLGRIND_TOTAL=$(awk '/^(summary|totals):/ { print $2; exit }' "$tmp/callgrind.out")
}

declare -A INSTR_PER_BASE
count_instructions_per_base() {
    local file=$1
    INSTR_PER_BASE[$file]=-
    command -v valgrind >/dev/null || return 0
    [[ -z ${ROWS:-} ]] || return 0
    kalmot_command_for "$file"
    callgrind_instructions "$file" "${KALMOT_CMD[@]}" || return 0
    INSTR_PER_BASE[$file]=$(awk -v t="$CALLGRIND_TOTAL" -v b="${BASES[$file]}" 'BEGIN { printf "%.1f", t / b }')
}

input_bytes() { stat -c %s "$data/$1"; }

measured() {
    local label
    for label; do
        [[ -n ${KALMOT_US[$label]:-} ]] || return 1
    done
}

# Seconds per byte of $1 over seconds per byte of fa200.fa; with a second
# argument "out", kalmot's output bytes count on both sides.
time_per_byte_vs_fa200() {
    local file=$1 with_output=${2:-} in_bytes base_bytes
    if ! measured "$file" fa200.fa; then
        echo -
        return
    fi
    in_bytes=$(input_bytes "$file")
    base_bytes=$(input_bytes fa200.fa)
    if [[ $with_output == out ]]; then
        in_bytes=$((in_bytes + ${OUT_BYTES[$file]}))
        base_bytes=$((base_bytes + ${OUT_BYTES[fa200.fa]}))
    fi
    awk -v t="${KALMOT_US[$file]}" -v b="$in_bytes" -v t0="${KALMOT_US[fa200.fa]}" -v b0="$base_bytes" \
        'BEGIN { printf "%.2f", (t / b) / (t0 / b0) }'
}

instructions_per_base_for() {
    case $1 in
        fa200.fa) echo "${INSTR_PER_BASE[fa2.fa]:--}" ;;
        gb200.gb) echo "${INSTR_PER_BASE[gb2.gb]:--}" ;;
        nor200.txt) echo "${INSTR_PER_BASE[nor2.txt]:--}" ;;
        *) echo - ;;
    esac
}

print_table() {
    local file
    printf '\n%-12s %9s %10s %10s %9s%s %9s %12s %11s\n' \
        input Mbases "kalmot s" "wc -l s" kalmot/wc "$(base_header)" Mbases/s "RSS B/base" instr/base
    for file in "${TIMED_INPUTS[@]}"; do
        row_selected "$file" || continue
        if ! measured "$file"; then
            printf '%-12s %9.1f   FAILED\n' "$file" "$(awk -v b="${BASES[$file]}" 'BEGIN { print b / 1e6 }')"
            continue
        fi
        awk -v f="$file" -v b="${BASES[$file]}" -v l="${LARGEST[$file]}" -v k="${KALMOT_US[$file]}" \
            -v y="${YARD_US[$file]}" -v m="${PEAK_KB[$file]}" -v ipb="$(instructions_per_base_for "$file")" \
            -v nb="$(base_column "$file")" 'BEGIN {
                rss = (m == "-") ? "-" : sprintf("%.3g", m * 1024 / l)
                printf "%-12s %9.1f %10.3f %10.3f %9.2f%s %9.1f %12s %11s\n",
                       f, b / 1e6, k / 1e6, y / 1e6, k / y, nb, b / k, rss, ipb }'
    done
    [[ -n $baseline ]] && echo "(new/base: kalmot over the baseline, the median of the $runs per-pair ratios)"
    echo "(medians of $runs runs each, kalmot and wc -l alternating; instr/base: callgrind"
    echo " on fa2.fa, gb2.gb and nor2.txt, the first ${BASES[fa2.fa]} bases of the same sequence;"
    echo " RSS B/base: peak resident bytes over the bases of the largest record)"
}

print_ratios() {
    echo
    if measured growth; then
        awk -v t="${KALMOT_US[growth]}" -v b="${BASES[fa200.fa]}" -v t0="${YARD_US[growth]}" -v b0="${BASES[fa20.fa]}" \
            -v nb="$(base_suffix growth)" \
            'BEGIN { printf "growth: time per base on fa200 / on fa20 = %.2f (1.00 is linear)%s\n", (t / b) / (t0 / b0), nb }'
    fi
    if measured human70.fa.gz; then
        awk -v k="${KALMOT_US[human70.fa.gz]}" -v g="${YARD_US[human70.fa.gz]}" -v nb="$(base_suffix human70.fa.gz)" 'BEGIN {
            printf "gzip input: kalmot -fasta human70.fa.gz %.3f s, gzip -dc human70.fa.gz %.3f s, ratio %.2f%s\n",
                   k / 1e6, g / 1e6, k / g, nb }'
    elif [[ -n ${FAILED[human70.fa.gz]:-} ]]; then
        echo "gzip input: kalmot -fasta human70.fa.gz FAILED"
    fi
    echo "adversarial inputs, time per input byte over fa200.fa's:"
    local file
    for file in adv_ac.fa adv_n.fa adv_tiny.fa adv_long.fa; do
        printf '  %-12s %s\n' "$file" "$(time_per_byte_vs_fa200 "$file")"
    done
    printf '  %-12s %s (per byte of input plus output)\n' adv_out.fa "$(time_per_byte_vs_fa200 adv_out.fa out)"
    if measured adv_out.fa; then
        awk -v k="${KALMOT_US[adv_out.fa]}" -v y="${YARD_US[adv_out.fa]}" -v in_b="$(input_bytes adv_out.fa)" \
            -v out_b="${OUT_BYTES[adv_out.fa]}" 'BEGIN {
                printf "output-heavy adv_out.fa: %d output bytes; kalmot per byte of input plus output / wc -l per input byte = %.2f\n",
                       out_b, (k / (in_b + out_b)) / (y / in_b) }'
    fi
}

# ---- --ignore-case: an uppercase copy of fa200.fa, read with the option,
# against the lowercase fa200.fa read without it, alternating in one run.

make_uppercase_input() {
    [[ -f $data/fa200_upper.fa && $data/fa200_upper.fa -nt $data/fa200.fa ]] && return
    awk '/^>/ { print; next } { print toupper($0) }' "$data/fa200.fa" >"$tmp/fa200_upper.fa"
    mv "$tmp/fa200_upper.fa" "$data/fa200_upper.fa"
}

time_ignore_case() {
    row_selected ignore_case || return 0
    measured fa200.fa || [[ -n ${ROWS:-} ]] || return 0
    make_uppercase_input
    KALMOT_CMD=("$kalmot" --ignore-case -fasta "$data/fa200_upper.fa")
    YARDSTICK_CMD=("$kalmot" -fasta "$data/fa200.fa")
    count_output_bytes ignore_case || return 0
    # The same report, or the timing compares different work.
    if ! cmp -s <("${KALMOT_CMD[@]}" 2>&1) <("${YARDSTICK_CMD[@]}" 2>&1); then
        FAILED[ignore_case]="--ignore-case on fa200_upper.fa does not give the report of fa200.fa"
        echo "bench/run.sh: ${FAILED[ignore_case]}" >&2
        return 0
    fi
    time_alternating ignore_case
}

print_ignore_case() {
    if measured ignore_case; then
        awk -v k="${KALMOT_US[ignore_case]}" -v y="${YARD_US[ignore_case]}" -v nb="$(base_suffix ignore_case)" 'BEGIN {
            printf "ignore-case: kalmot --ignore-case -fasta fa200_upper.fa %.3f s, kalmot -fasta fa200.fa %.3f s, ratio %.2f (at most 1.10)%s\n",
                   k / 1e6, y / 1e6, k / y, nb }'
    elif [[ -n ${FAILED[ignore_case]:-} ]]; then
        echo "ignore-case: FAILED"
    fi
}

# ---- output formats, loci and motif lengths ----
# Each variant alternates with the default run of the same binary on the same
# file, so its ratio is its cost over today's report. Targets: MISA's lengths
# and copies at most 1.5 times the default run, --loci and each other format
# at most 1.1 times.
VARIANTS=(
    "misa|1.5|--min-copies 1=10,2=6,3=5,4=5,5=5,6=5"
    "loci|1.1|--loci"
    "tsv|1.1|--format tsv"
    "bed|1.1|--format bed"
    "gff3|1.1|--format gff3"
)
VARIANT_INPUTS=()
measure_variants() {
    local file variant name target args default
    for file in fa200.fa human70.fa adv_out.fa; do
        [[ -n ${BASES[$file]:-} ]] || continue
        VARIANT_INPUTS+=("$file")
        kalmot_command_for "$file"
        default=("${KALMOT_CMD[@]}")
        for variant in "${VARIANTS[@]}"; do
            IFS='|' read -r name target args <<<"$variant"
            # shellcheck disable=SC2206 # the options split into words
            KALMOT_CMD=("$kalmot" $args "${default[@]:1}")
            YARDSTICK_CMD=("${default[@]}")
            time_alternating "variant $name $file"
        done
    done
}

# Instructions of each variant over the default run's, counted by callgrind
# on fa2.fa: free of the machine's noise, though blind to memory stalls.
declare -A VARIANT_INSTR
count_variant_instructions() {
    command -v valgrind >/dev/null || return 0
    [[ -n ${BASES[fa2.fa]:-} && -z ${ROWS:-} ]] || return 0
    local variant name target args default
    kalmot_command_for fa2.fa
    default=("${KALMOT_CMD[@]}")
    for variant in "default||" "${VARIANTS[@]}"; do
        IFS='|' read -r name target args <<<"$variant"
        # shellcheck disable=SC2206 # the options split into words
        KALMOT_CMD=("$kalmot" $args "${default[@]:1}")
        callgrind_instructions "variant $name" "${KALMOT_CMD[@]}" || continue
        VARIANT_INSTR[$name]=$CALLGRIND_TOTAL
    done
}

print_variants() {
    local file variant name target args label
    echo
    echo "formats, loci and motif lengths: each variant alternating with the default run"
    printf '%-12s %-6s %10s %10s %7s%s %7s  %s\n' input variant "variant s" "default s" ratio "$(base_header)" target options
    for file in "${VARIANT_INPUTS[@]}"; do
        for variant in "${VARIANTS[@]}"; do
            IFS='|' read -r name target args <<<"$variant"
            label="variant $name $file"
            row_selected "$label" || continue
            if ! measured "$label"; then
                printf '%-12s %-6s   FAILED\n' "$file" "$name"
                continue
            fi
            awk -v f="$file" -v n="$name" -v t="$target" -v a="$args" -v k="${KALMOT_US[$label]}" \
                -v d="${YARD_US[$label]}" -v nb="$(base_column "$label")" 'BEGIN {
                    r = k / d
                    printf "%-12s %-6s %10.3f %10.3f %7.2f%s %7s  %s%s\n", f, n, k / 1e6, d / 1e6, r, nb, "<=" t, a,
                           (r <= t ? "" : "  (over the target)") }'
        done
    done
    echo "(medians of $runs runs each; adv_out.fa writes a row every 10 bases, so it measures the rows' cost)"
    [[ -n ${VARIANT_INSTR[default]:-} ]] || return 0
    printf 'instructions on fa2.fa over the default run (callgrind):'
    for variant in "${VARIANTS[@]}"; do
        IFS='|' read -r name target args <<<"$variant"
        [[ -n ${VARIANT_INSTR[$name]:-} ]] || continue
        awk -v n="$name" -v v="${VARIANT_INSTR[$name]}" -v d="${VARIANT_INSTR[default]}" \
            'BEGIN { printf " %s %.2f", n, v / d }'
    done
    echo
}

# ---- compressed input: kalmot against each format's own decompressor ----

# Compressed copies of fa200.fa (gzip, BGZF, zstd) and of fa20.fa (xz and
# bzip2, whose decompressors are far slower), made once; a format whose
# tools are missing is left out with a note.
COMPRESSED_ROWS=()
make_compressed_inputs() {
    local file=$1 ext=$2 tool=$3
    shift 3
    if ! command -v "$tool" >/dev/null; then
        echo "note: $tool not found, the $ext rows are left out" >&2
        return 1
    fi
    if [[ ! -f $data/$file.$ext ]]; then
        show_command "$@"
        "$@" <"$data/$file" >"$tmp/packed" || die "$* failed"
        mv "$tmp/packed" "$data/$file.$ext"
    fi
    return 0
}

# Labels are "file|what"; the kalmot command and its yardstick are timed
# alternating as for the other rows.
time_compressed_row() {
    local label=$1
    row_selected "$label" || return 0
    count_output_bytes "$label" && time_alternating "$label" && COMPRESSED_ROWS+=("$label")
}

measure_compressed() {
    local big=fa200.fa small=fa20.fa t
    if make_compressed_inputs "$big" gz gzip gzip -1 -c; then
        for yard in igzip gzip; do
            command -v "$yard" >/dev/null || { echo "note: $yard not found" >&2; continue; }
            KALMOT_CMD=("$kalmot" -fasta "$data/$big.gz")
            YARDSTICK_CMD=("$yard" -dc "$data/$big.gz")
            time_compressed_row "$big.gz|$yard -dc"
        done
    fi
    if make_compressed_inputs "$big" bgz bgzip bgzip -c -@ 4; then
        for t in 1 2 default; do
            KALMOT_CMD=("$kalmot")
            [[ $t != default ]] && KALMOT_CMD+=(--threads "$t")
            KALMOT_CMD+=(-fasta "$data/$big.bgz")
            YARDSTICK_CMD=("$kalmot" -fasta "$data/$big")
            time_compressed_row "$big.bgz|threads $t vs kalmot on $big"
        done
    fi
    if make_compressed_inputs "$big" zst zstd zstd -q -c -3; then
        KALMOT_CMD=("$kalmot" -fasta "$data/$big.zst")
        YARDSTICK_CMD=(zstd -q -dc "$data/$big.zst")
        time_compressed_row "$big.zst|zstd -dc"
    fi
    if make_compressed_inputs "$small" xz xz xz -6 -c; then
        KALMOT_CMD=("$kalmot" -fasta "$data/$small.xz")
        YARDSTICK_CMD=(xz -dc "$data/$small.xz")
        time_compressed_row "$small.xz|xz -dc"
    fi
    if make_compressed_inputs "$small" bz2 bzip2 bzip2 -9 -c; then
        KALMOT_CMD=("$kalmot" -fasta "$data/$small.bz2")
        YARDSTICK_CMD=(bzip2 -dc "$data/$small.bz2")
        time_compressed_row "$small.bz2|bzip2 -dc"
    fi
}

print_compressed_table() {
    ((${#COMPRESSED_ROWS[@]} > 0)) || return 0
    local cores label file what
    cores=$(nproc)
    printf '\ncompressed input (%s cores; kalmot uses %s threads by default):\n' "$cores" "$((cores < 8 ? cores : 8))"
    printf '%-16s %-38s %10s %12s %8s%s %12s\n' input "yardstick" "kalmot s" "yardstick s" ratio "$(base_header)" "RSS B/base"
    for label in "${COMPRESSED_ROWS[@]}"; do
        file=${label%%|*}
        what=${label#*|}
        awk -v f="$file" -v w="$what" -v k="${KALMOT_US[$label]}" -v y="${YARD_US[$label]}" \
            -v m="${PEAK_KB[$label]}" -v l="${LARGEST[${file%.*}]}" -v nb="$(base_column "$label")" 'BEGIN {
                rss = (m == "-") ? "-" : sprintf("%.3g", m * 1024 / l)
                printf "%-16s %-38s %10.3f %12.3f %8.2f%s %12s\n", f, w, k / 1e6, y / 1e6, k / y, nb, rss }'
    done
    echo "(medians of $runs runs each, alternating with the yardstick, which writes to /dev/null;"
    echo " fa200 is 4 records of 50 Mbases: the last record's scan follows the end of the input)"
}

# ---- instructions of kalmot and the baseline (CALLGRIND=1) ----

# The first bases of a FASTA file, as many as fa2.fa has, made once in the
# data folder; its bases go into BASES.
make_cut() {
    local source=$1 cut=$2
    [[ -f $data/$source && -n ${BASES[fa2.fa]:-} ]] || return 1
    if [[ ! -f $data/$cut || $data/$source -nt $data/$cut ]]; then
        awk -v keep="${BASES[fa2.fa]}" '
            n >= keep { exit }
            /^>/ { print; next }
            { print; n += length($0) }' "$data/$source" >"$tmp/cut"
        mv "$tmp/cut" "$data/$cut"
    fi
    read -r _ "BASES[$cut]" "LARGEST[$cut]" < <(count_fasta_bases "$data/$cut")
}

# "file|options": plain FASTA, the normal format, GenBank, a row format with
# --loci, the output-heavy input and a real sequence.
CALLGRIND_CASES=(
    "fa2.fa|"
    "nor2.txt|"
    "gb2.gb|"
    "fa2.fa|--loci --format tsv"
    "adv_out2.fa|"
    "human2.fa|"
)
CALLGRIND_ROWS=()
declare -A NEW_INSTR BASE_INSTR
compare_instructions() {
    [[ ${CALLGRIND:-0} == 1 ]] || return 0
    if [[ -z $baseline ]]; then
        echo "note: CALLGRIND=1 counts kalmot against BASELINE, which is not set" >&2
        return 0
    fi
    if ! command -v valgrind >/dev/null; then
        echo "note: valgrind not found, CALLGRIND=1 is left out" >&2
        return 0
    fi
    make_cut adv_out.fa adv_out2.fa || true
    make_cut human70.fa human2.fa || true
    local case file args label
    for case in "${CALLGRIND_CASES[@]}"; do
        IFS='|' read -r file args <<<"$case"
        [[ -n ${BASES[$file]:-} ]] || continue
        kalmot_command_for "$file"
        # shellcheck disable=SC2206 # the options split into words
        KALMOT_CMD=("$kalmot" $args "${KALMOT_CMD[@]:1}")
        label="$file|$args"
        callgrind_instructions "$file $args" "${KALMOT_CMD[@]}" || continue
        NEW_INSTR[$label]=$CALLGRIND_TOTAL
        callgrind_instructions "$file $args, baseline" "$baseline" "${KALMOT_CMD[@]:1}" || continue
        BASE_INSTR[$label]=$CALLGRIND_TOTAL
        CALLGRIND_ROWS+=("$label")
    done
}

print_instructions() {
    ((${#CALLGRIND_ROWS[@]} > 0)) || return 0
    local label file args
    echo
    echo "instructions per base, kalmot against the baseline (valgrind --tool=callgrind):"
    printf '%-12s %-22s %10s %10s %10s\n' input options kalmot baseline new/base
    for label in "${CALLGRIND_ROWS[@]}"; do
        file=${label%%|*}
        args=${label#*|}
        awk -v f="$file" -v a="${args:--}" -v n="${NEW_INSTR[$label]}" -v o="${BASE_INSTR[$label]}" \
            -v b="${BASES[$file]}" 'BEGIN { printf "%-12s %-22s %10.3f %10.3f %10.4f\n", f, a, n / b, o / b, n / o }'
    done
    echo "(each input has ${BASES[fa2.fa]} bases or a few more; adv_out2.fa and human2.fa are the first"
    echo " lines of adv_out.fa and human70.fa)"
}

# Every row compared with the baseline: its md5, whether the reports are the
# same, and the slowest rows.
print_baseline_summary() {
    [[ -n $baseline ]] || return 0
    local label ratio shown seconds report worst="" worst_ratio=0 slower=() different=0
    echo
    echo "kalmot $kalmot against the baseline $baseline, row by row"
    echo "(new/base: the median of $runs per-pair ratios of kalmot's time over the baseline's, alternating)"
    printf '%-52s %8s %8s %8s  %-32s  %-9s  %s\n' row "kalmot s" "base s" new/base "md5 of kalmot's report" report \
        "kalmot's arguments"
    for label in "${ROW_LABELS[@]}"; do
        ratio=${BASE_RATIO[$label]:-}
        shown=-
        [[ -n $ratio ]] && shown=$(awk -v r="$ratio" 'BEGIN { printf "%.3f", r }')
        seconds=$(awk -v k="${KALMOT_US[$label]:--}" -v b="${BASE_US[$label]:--}" 'BEGIN {
            printf "%8s %8s", (k == "-") ? "-" : sprintf("%.3f", k / 1e6), (b == "-") ? "-" : sprintf("%.3f", b / 1e6) }')
        report=same
        if [[ -n ${DIFFERENT[$label]:-} ]]; then
            report=DIFFERENT
            different=$((different + 1))
        fi
        printf '%-52s %s %8s  %-32s  %-9s  %s\n' "${label//|/, }" "$seconds" "$shown" "${ROW_MD5[$label]}" "$report" \
            "${ROW_ARGS[$label]}"
        [[ $report == same ]] || printf '%-52s %26s  %-32s  (the baseline'"'"'s report, exit status %s)\n' "" "" \
            "${ROW_BASE_MD5[$label]}" "${ROW_BASE_STATUS[$label]}"
        [[ -n $ratio ]] || continue
        if [[ -z $worst ]] || awk -v r="$ratio" -v w="$worst_ratio" 'BEGIN { exit !(r > w) }'; then
            worst=$label
            worst_ratio=$ratio
        fi
        awk -v r="$ratio" 'BEGIN { exit !(r > 1.03) }' && slower+=("${label//|/, }")
    done
    if ((different == 0)); then
        echo "reports: all ${#ROW_LABELS[@]} the same as the baseline's"
    else
        echo "reports: $different of ${#ROW_LABELS[@]} DIFFERENT from the baseline's"
    fi
    if [[ -n $worst ]]; then
        awk -v r="$worst_ratio" -v l="${worst//|/, }" 'BEGIN {
            printf "largest slowdown: new/base %.3f (%+.1f %%) on %s\n", r, (r - 1) * 100, l }'
    fi
    if ((${#slower[@]} == 0)); then
        echo "rows more than 3 % slower than the baseline: none"
    else
        echo "rows more than 3 % slower than the baseline: ${#slower[@]}"
        printf '  %s\n' "${slower[@]}"
    fi
}

report_differences() {
    ((${#DIFFERENT[@]} == 0)) && return 0
    local label
    echo >&2
    for label in "${!DIFFERENT[@]}"; do
        echo "bench/run.sh: DIFFERENT REPORT from the baseline on $label: ${DIFFERENT[$label]}" >&2
    done
    return 1
}

report_failures() {
    ((${#FAILED[@]} == 0)) && return 0
    local label
    echo >&2
    for label in "${!FAILED[@]}"; do
        echo "bench/run.sh: FAILED on $label: ${FAILED[$label]}" >&2
    done
    return 1
}

make_synthetic_inputs
make_human_input
load_manifests

TIMED_INPUTS=(fa200.fa gb200.gb nor200.txt fa20.fa adv_ac.fa adv_n.fa adv_out.fa adv_tiny.fa adv_long.fa)
[[ -n ${BASES[human70.fa]:-} ]] && TIMED_INPUTS+=(human70.fa)

for file in "${TIMED_INPUTS[@]}"; do
    kalmot_command_for "$file"
    YARDSTICK_CMD=(wc -l "$data/$file")
    count_output_bytes "$file" && time_alternating "$file"
done

# Growth with the size of the input: kalmot on fa200 alternating with kalmot
# on fa20, so that both medians see the same state of the machine.
kalmot_command_for fa20.fa
YARDSTICK_CMD=("${KALMOT_CMD[@]}")
kalmot_command_for fa200.fa
if measured fa200.fa fa20.fa || [[ -n ${ROWS:-} ]]; then
    time_alternating growth
fi

if [[ -n ${BASES[human70.fa]:-} ]]; then
    KALMOT_CMD=("$kalmot" -fasta "$data/human70.fa.gz")
    YARDSTICK_CMD=(gzip -dc "$data/human70.fa.gz")
    count_output_bytes human70.fa.gz && time_alternating human70.fa.gz
fi

time_ignore_case

for file in fa2.fa gb2.gb nor2.txt; do
    count_instructions_per_base "$file"
done

measure_variants
count_variant_instructions
measure_compressed
compare_instructions

print_table
print_ratios
print_ignore_case
print_variants
print_compressed_table
print_instructions
print_baseline_summary
status=0
report_failures || status=1
report_differences || status=1
exit "$status"
