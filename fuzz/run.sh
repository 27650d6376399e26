#!/usr/bin/env bash
# Builds kalmot's libFuzzer targets into build-fuzz/ and fuzzes each of them
# for a bounded time; any finding (crash, sanitizer report, leak, timeout,
# out-of-memory, or a mismatch found by a target's own checks) fails the run.
#
#   fuzz/run.sh [--parallel] [seconds_per_target] [target...]
#
# seconds_per_target defaults to 60; the targets default to all of them:
#   fuzz_genbank fuzz_normal fuzz_fasta   one reader each, on any input file
#   fuzz_fastq                            the FASTQ reader, and a complete run
#                                         against its reads as FASTA
#   fuzz_run                              a whole run, format from byte 0
#   fuzz_scan                             fast scans against the literal one
#   fuzz_loci                             every choice of lengths and copies,
#                                         loci and frames, against the literal
#                                         references
#   fuzz_long_loci                        loci of motifs up to 100 letters,
#                                         --min-length and the bound on waiting
#                                         loci, against the literal loci
#   fuzz_compound                         compound repeats in each format
#                                         against the literal groups
#   fuzz_packed                           every compression and thread count
#                                         against the plain input
#   fuzz_threads                          the scan on workers, at every thread
#                                         count and piece size, against the
#                                         scan on one thread
# With --parallel the targets fuzz at the same time, one process each.
#
# Before fuzzing, every file in fuzz/regressions/<target>/ runs once through
# its target: each is an input that once failed. The seed corpus is made
# afresh from the hand-written seeds in fuzz/seeds/, the end-to-end test
# fixtures and small cuts of the real sequence files beside the project; the
# corpus that fuzzing grows stays in build-fuzz/corpus/ for the next run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_dir=$root/fuzz
data=$(dirname "$root")/shared/data
out=$root/build-fuzz
all_targets=(fuzz_genbank fuzz_normal fuzz_fasta fuzz_fastq fuzz_run fuzz_scan fuzz_loci fuzz_long_loci fuzz_compound
  fuzz_packed fuzz_threads fuzz_features)

parallel=0
if [[ ${1:-} == --parallel ]]; then
  parallel=1
  shift
fi
seconds=${1:-60}
[[ $# -gt 0 ]] && shift
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/run.sh [--parallel] [seconds_per_target] [target...]" >&2
  exit 2
fi
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ " ${all_targets[*]} " != *" $t "* ]]; then
    echo "unknown target: $t (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

# ---- toolchain: clang with its libFuzzer and sanitizer runtimes, zlib (the
# harness writes gzip) and the decompression libraries ----

decompression_cflags() { pkg-config --cflags libisal libzstd liblzma 2>/dev/null; }
decompression_libs() { pkg-config --libs libisal libzstd liblzma 2>/dev/null && echo -lbz2 -pthread; }

have_toolchain() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe ok=0
  probe=$(mktemp -d)
  printf '%s\n' '#include <zlib.h>' '#include <bzlib.h>' '#include <isa-l/igzip_lib.h>' '#include <lzma.h>' \
    '#include <zstd.h>' \
    'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return zlibVersion() == nullptr; }' \
    >"$probe/probe.cpp"
  local libs
  libs=$(decompression_cflags && decompression_libs) || libs=
  # shellcheck disable=SC2086 # the flags are words
  if [[ -n $libs ]] &&
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -lz $libs -o "$probe/probe" >/dev/null 2>&1; then
    ok=1
  fi
  rm -rf "$probe"
  [[ $ok == 1 ]]
}

if ! have_toolchain; then
  echo "== installing clang, libclang-rt-14-dev, zlib1g-dev and the decompression libraries"
  "$root/scripts/install-deps" --packages clang libclang-rt-14-dev zlib1g-dev pkg-config libisal-dev libzstd-dev \
    liblzma-dev libbz2-dev
  if ! have_toolchain; then
    echo "clang++ cannot build a libFuzzer target" >&2
    exit 1
  fi
fi

# ---- build ----

# CMake's own fuzz build (fuzz/CMakeLists.txt), in a folder of its own.
echo "== building into ${out#"$root"/}/"
cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DKALMOT_FUZZ=ON -DKALMOT_TESTS=OFF -DKALMOT_WERROR=ON
cmake --build "$out" -j"$(nproc)" --target fuzz_targets

# ---- seed corpus ----

seeds=$out/seeds
rm -rf "$seeds"
for t in "${all_targets[@]}"; do mkdir -p "$seeds/$t"; done

# The text of a sequence file, decompressed when it is gzip.
text_of() {
  if [[ $1 == *.gz ]]; then gzip -dc "$1"; else cat "$1"; fi
}
# The first $2 bytes of that text (the pipe may close early on purpose).
head_of() {
  (
    set +o pipefail
    text_of "$1" | head -c "$2"
  )
}
# The first two records of a GenBank file shortened to their first 20
# sequence lines, with the LOCUS length set to the bases kept, so that the
# seed is a whole record that passes the base count.
short_records() (
  set +o pipefail
  text_of "$1" | awk '
    /^LOCUS/ { n = 0; bases = 0; in_seq = 0; kept = 0 }
    /^ORIGIN/ { in_seq = 1; lines[++n] = $0; next }
    /^\/\// && in_seq {
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (i == 1) sub(/[0-9]+ bp/, bases " bp", line)
        print line
      }
      print "//"
      if (++records == 2) exit
      in_seq = 0; n = 0
      next
    }
    in_seq {
      if (++kept > 20) next
      s = $0; gsub(/[^A-Za-z]/, "", s); bases += length(s)
      lines[++n] = $0; next
    }
    n < 40 { lines[++n] = $0 }'
)
# FASTA text as the normal format: each header a SEQUENCE: line, each
# record closed by "//".
fasta_to_normal() {
  awk '
    /^>/ { if (records++) print "//"; name = substr($0, 2); sub(/^[ \t]+/, "", name); sub(/[ \t].*/, "", name)
           print "SEQUENCE: " name; next }
    { print }
    END { if (records) print "//" }'
}
# The bases of a seed, for the scan: header and keyword lines dropped,
# layout removed.
bases_of_fasta() { grep -v '^>' | tr -d '\r\n'; }
bases_of_genbank() { awk '/^ORIGIN/ { s = 1; next } /^\/\// { s = 0 } s' | tr -cd 'A-Za-z'; }
# Scan seeds: behind each byte that chooses the motif length (3: all), at
# most 2000 bases.
scan_seeds() {
  local bases=$1 name=$2 byte
  for byte in 0 1 2 3; do
    { printf "\\$(printf '%03o' "$byte")"; printf '%s' "${bases:0:2000}"; } >"$seeds/fuzz_scan/data_${byte}_$name"
  done
  # The real bases lowercased: loci of all six lengths, frames of all six,
  # loci of the default lengths (byte 0), two copies each (bytes 1 and 2).
  for byte in 191 63 128; do
    { printf "\\$(printf '%03o' "$byte")\\000\\000"; printf '%s' "${bases:0:2000}" | tr 'ACGT' 'acgt'; } \
      >"$seeds/fuzz_loci/data_${byte}_$name"
    # The same on workers: 3 threads, pieces of 128 bases, room for 64
    # held runs; then 8 threads in GFF3, pieces of 64, nothing held.
    { printf '\002\001\030'; cat "$seeds/fuzz_loci/data_${byte}_$name"; } >"$seeds/fuzz_threads/data_${byte}_$name"
    { printf '\037\000\000'; cat "$seeds/fuzz_loci/data_${byte}_$name"; } >"$seeds/fuzz_threads/gff3_${byte}_$name"
  done
  # Every length 1 to 100 (byte 0 = 4: mapped), and compound repeats in
  # tsv with D = 10 and long motifs (byte 1 = 12), on the lowercased bases.
  { printf '\004\000\012\000'; head -c 13 /dev/zero; printf '%s' "${bases:0:1000}" | tr 'ACGT' 'acgt'; } \
    >"$seeds/fuzz_long_loci/data_$name"
  { printf '\012\010\000'; printf '%s' "${bases:0:1000}" | tr 'ACGT' 'acgt'; } >"$seeds/fuzz_compound/data_$name"
}

cp "$fuzz_dir"/seeds/fuzz_genbank/* "$seeds/fuzz_genbank/"
cp "$fuzz_dir"/seeds/fuzz_normal/* "$seeds/fuzz_normal/"
cp "$fuzz_dir"/seeds/fuzz_fasta/* "$seeds/fuzz_fasta/"
cp "$fuzz_dir"/seeds/fuzz_fastq/* "$seeds/fuzz_fastq/"
cp "$fuzz_dir"/seeds/fuzz_scan/* "$seeds/fuzz_scan/"
cp "$fuzz_dir"/seeds/fuzz_loci/* "$seeds/fuzz_loci/"
cp "$fuzz_dir"/seeds/fuzz_threads/* "$seeds/fuzz_threads/"
cp "$fuzz_dir"/seeds/fuzz_features/* "$seeds/fuzz_features/"

# The end-to-end fixtures go to the reader their arguments choose.
if [[ -d $root/tests/e2e/cases ]]; then
  while IFS= read -r -d '' fixture; do
    case_dir=$(dirname "$fixture")
    name=${case_dir#"$root/tests/e2e/cases/"}
    name=e2e_${name//\//_}_$(basename "$fixture")
    target=fuzz_normal
    if [[ -f $case_dir/args ]]; then
      if grep -qxE -- '-(genbank|GenBank|GENBANK)' "$case_dir/args"; then
        target=fuzz_genbank
      elif grep -qxE -- '-(fa|fasta|Fasta)' "$case_dir/args"; then
        target=fuzz_fasta
      elif grep -qxE -- '-(fastq|fq)' "$case_dir/args"; then
        target=fuzz_fastq
      fi
    fi
    head -c 65536 "$fixture" >"$seeds/$target/$name"
  done < <(find "$root/tests/e2e/cases" -type f \( -name input -o -name stdin \) -print0)
  # Their annotation files go to fuzz_features, behind the bytes that read
  # the text as one (a record of 16 Kbases).
  while IFS= read -r -d '' fixture; do
    { printf '\001\000\377'; head -c 65536 "$fixture"; } >"$seeds/fuzz_features/annotation_$(basename "$(dirname "$fixture")")"
  done < <(find "$root/tests/e2e/cases" -type f \( -name '*.gff3' -o -name '*.gtf' \) -print0)
fi

# The FEATURES table of a GenBank file: the lines between its header line
# and ORIGIN, of the first record, at most 12 KiB.
features_of() (
  set +o pipefail
  text_of "$1" | awk '/^FEATURES/ { t = 1; next } /^ORIGIN/ && t { exit } t' | head -c 12288
)

# Cuts of the real files: the first 4 KiB of each, and for GenBank also
# short whole records (the first 4 KiB are all header there).
if [[ -d $data ]]; then
  for f in "$data"/genbank/*; do
    [[ -f $f ]] || continue
    b=$(basename "$f")
    head_of "$f" 4096 >"$seeds/fuzz_genbank/data_head_$b"
    short_records "$f" >"$seeds/fuzz_genbank/data_records_$b"
    scan_seeds "$(bases_of_genbank <"$seeds/fuzz_genbank/data_records_$b")" "$b"
    # Lines as the reader hands them out and in pieces of 6 bytes, in a
    # record of 16 Kbases.
    { printf '\000\000\377'; features_of "$f"; } >"$seeds/fuzz_features/table_$b"
    { printf '\000\006\377'; features_of "$f"; } >"$seeds/fuzz_features/pieces_$b"
  done
  for f in "$data"/fasta/*; do
    [[ -f $f ]] || continue
    b=$(basename "$f")
    head_of "$f" 4096 >"$seeds/fuzz_fasta/data_head_$b"
    fasta_to_normal <"$seeds/fuzz_fasta/data_head_$b" >"$seeds/fuzz_normal/data_head_$b"
    scan_seeds "$(bases_of_fasta <"$seeds/fuzz_fasta/data_head_$b")" "$b"
  done
else
  echo "(no sequence files at $data: seeds from fixtures and fuzz/seeds only)"
fi

# The whole run takes every reader seed behind its format byte; the
# hand-written ones also behind the bytes that add the gzip and short-read
# comparisons.
format_byte=([0]=fuzz_genbank [1]=fuzz_normal [2]=fuzz_fasta)
for byte in 0 1 2; do
  reader=${format_byte[$byte]}
  for f in "$seeds/$reader"/*; do
    { printf "\\$(printf '%03o' "$byte")"; cat "$f"; } >"$seeds/fuzz_run/${reader#fuzz_}_$(basename "$f")"
  done
  for f in "$fuzz_dir/seeds/$reader"/*; do
    for also in 3 6 9; do
      { printf "\\$(printf '%03o' $((byte + also)))"; cat "$f"; } >"$seeds/fuzz_run/also${also}_${reader#fuzz_}_$(basename "$f")"
    done
  done
done

# The compressed runs take the hand-written seeds behind each format and
# compression byte (pieces of up to 256 bytes), and as the programs of each
# format write them, to be read as they are.
packers=(gzip "bgzip -c" "zstd -q -c" "xz -c" "bzip2 -c")
for byte in 0 1 2; do
  reader=${format_byte[$byte]}
  for f in "$fuzz_dir/seeds/$reader"/*; do
    for how in 0 1 2 3 4 5; do
      { printf "\\$(printf '%03o' $((byte + 3 * how)))\\003"; cat "$f"; } \
        >"$seeds/fuzz_packed/packed${how}_${reader#fuzz_}_$(basename "$f")"
    done
    for p in "${packers[@]}"; do
      command -v "${p%% *}" >/dev/null || continue
      # shellcheck disable=SC2086 # the command and its options
      { printf "\\$(printf '%03o' $((byte + 15)))\\000"; $p <"$f"; } \
        >"$seeds/fuzz_packed/as_is_${p%% *}_${reader#fuzz_}_$(basename "$f")"
    done
  done
done

# ---- fuzzing ----

# A LOCUS length far beyond memory must make the record's allocation fail,
# as the program expects, and not count as a finding. Record blocks of a
# megabyte or more are mapped directly, and the kernel refuses those beyond
# what it grants; for anything that comes through malloc, the sanitizer's
# allocator refuses any single request above max_allocation_size_mb (and,
# told so, returns null instead of reporting), and libFuzzer's own
# per-malloc limit stands just above that, so that every request the
# allocator grants is under it. Real memory growth is still caught by the
# RSS limit.
max_alloc_mb=1024
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=$max_alloc_mb${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
limits=(-rss_limit_mb=4096 -malloc_limit_mb=$((max_alloc_mb + 1)) -timeout=10)

declare -A dict=([fuzz_genbank]=genbank [fuzz_normal]=normal [fuzz_fasta]=fasta [fuzz_fastq]=fastq [fuzz_run]=run [fuzz_scan]=scan
  [fuzz_loci]=scan [fuzz_long_loci]=scan [fuzz_compound]=scan
  [fuzz_packed]=run [fuzz_threads]=scan [fuzz_features]=features)
declare -A max_len=([fuzz_genbank]=16384 [fuzz_normal]=16384 [fuzz_fasta]=16384 [fuzz_fastq]=16384 [fuzz_run]=16384 [fuzz_scan]=2049
  [fuzz_loci]=2051 [fuzz_long_loci]=1041 [fuzz_compound]=1027 [fuzz_packed]=16384 [fuzz_threads]=16390
  [fuzz_features]=16387)

mkdir -p "$out/logs"
fuzz_one() {
  local t=$1 bin=$out/bin/$1 log=$out/logs/$1.log result=$out/logs/$1.result
  local regressions=() start rc=0 units
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  shopt -s nullglob
  regressions=("$fuzz_dir/regressions/$t"/*)
  shopt -u nullglob
  : >"$log"
  if [[ ${#regressions[@]} -gt 0 ]]; then
    if ! "$bin" "${limits[@]}" "${regressions[@]}" >>"$log" 2>&1; then
      echo "$t: FAILED on a regression input (see ${log#"$root"/})" >"$result"
      return 1
    fi
  fi
  start=$(date +%s)
  "$bin" "${limits[@]}" -max_len="${max_len[$t]}" -dict="$fuzz_dir/dict/${dict[$t]}.dict" \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/" \
    "$out/corpus/$t" "$seeds/$t" >>"$log" 2>&1 || rc=$?
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [[ $rc -eq 0 ]]; then
    echo "$t: ${units:-?} executions in $(($(date +%s) - start)) s, ${#regressions[@]} regression inputs, no findings" >"$result"
  else
    echo "$t: FINDING (exit $rc) after ${units:-?} executions in $(($(date +%s) - start)) s; log ${log#"$root"/}, input in ${out#"$root"/}/artifacts/$t/" >"$result"
  fi
  return "$rc"
}

echo "== fuzzing ${targets[*]} for $seconds s each"
failed=()
if [[ $parallel == 1 ]]; then
  declare -A pid_of
  for t in "${targets[@]}"; do
    fuzz_one "$t" &
    pid_of[$t]=$!
  done
  for t in "${targets[@]}"; do wait "${pid_of[$t]}" || failed+=("$t"); done
else
  for t in "${targets[@]}"; do
    fuzz_one "$t" || failed+=("$t")
    cat "$out/logs/$t.result"
  done
fi

echo "== results"
for t in "${targets[@]}"; do cat "$out/logs/$t.result"; done
for t in "${failed[@]}"; do
  echo "== last lines of the $t log"
  tail -n 40 "$out/logs/$t.log"
done
[[ ${#failed[@]} -eq 0 ]]
