#!/bin/sh
# Runs kalmot on one end-to-end case and compares standard output, standard
# error and exit status with the case's expected files, byte for byte.
#
#   run_case.sh KALMOT CASE_DIR [gzip|bgzip|zstd|xz|bzip2]
#
# A case directory holds:
#   args             the arguments, one a line; {input} is the case's input;
#                    an argument that begins with {case} or {work} has the
#                    case directory or the run's scratch directory there
#   input            the input file named by {input} (optional)
#   input.sh         or a script that writes the input to "$1" (big inputs)
#   stdin            fed to standard input (optional; else /dev/null)
#   pre              shell lines run before kalmot in the same shell, e.g.
#                    a ulimit (optional)
#   stdout_to        a path standard output goes to instead, e.g. /dev/full;
#                    standard output is then not compared (optional)
#   threads          thread counts, e.g. "1 2 8": kalmot runs once with
#                    --threads N for each, each run checked (optional)
#   input.bz2        the packed copy of an input that takes long to pack,
#                    made once (so input.gz, .bgz, .zst, .xz); it is used
#                    instead of packing the input again, once the run has
#                    checked that it unpacks to the input (optional)
#   expected_stdout  expected_stderr  expected_status
#   expected_stats   compared with {work}/stats.tsv after each run (optional)
# The input's path, which changes from run to run, stands as {input} in the
# standard error compared (messages name the file).
# With "gzip", the input and standard input are given gzip-compressed
# instead; the expected results stay the same. So with "zstd", "xz" and
# "bzip2", and with "bgzip" (BGZF blocks), which runs kalmot three times:
# with --threads 1, 2 and 8, each of which must give the expected results.
set -u
kalmot=$1
case_dir=$2
mode=${3:-plain}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=
if [ -f "$case_dir/input.sh" ]; then
  input=$work/input
  sh "$case_dir/input.sh" "$input" || { echo "input.sh failed"; exit 1; }
elif [ -f "$case_dir/input" ]; then
  input=$case_dir/input
fi
stdin=/dev/null
[ -f "$case_dir/stdin" ] && stdin=$case_dir/stdin

compress() {
  case $mode in
    gzip) gzip -c ;;
    bgzip) bgzip -c ;;
    zstd) zstd -q -c ;;
    xz) xz -c ;;
    bzip2) bzip2 -c ;;
  esac
}
# A missing compressor fails the case, never skips it.
if [ "$mode" != plain ] && ! command -v "$mode" > /dev/null; then
  case $mode in bgzip) package=tabix ;; xz) package=xz-utils ;; *) package=$mode ;; esac
  echo "$mode is not installed (Debian package $package)"
  exit 1
fi
thread_counts=default
[ -f "$case_dir/threads" ] && thread_counts=$(cat "$case_dir/threads")
if [ "$mode" != plain ]; then
  case $mode in gzip) suffix=gz ;; bgzip) suffix=bgz ;; zstd) suffix=zst ;; xz) suffix=xz ;; bzip2) suffix=bz2 ;; esac
  if [ -n "$input" ] && [ -f "$case_dir/input.$suffix" ]; then
    "$mode" -dc < "$case_dir/input.$suffix" | cmp -s - "$input" ||
      { echo "input.$suffix does not unpack to the input"; exit 1; }
    input=$case_dir/input.$suffix
  elif [ -n "$input" ]; then
    compress < "$input" > "$work/input.packed" || { echo "$mode failed"; exit 1; }
    input=$work/input.packed
  fi
  if [ "$stdin" != /dev/null ]; then
    compress < "$stdin" > "$work/stdin.packed" || { echo "$mode failed"; exit 1; }
    stdin=$work/stdin.packed
  fi
  [ "$mode" = bgzip ] && thread_counts="1 2 8"
fi

# Build the argument list; {input} stands for the input file.
set --
if [ -f "$case_dir/args" ]; then
  while IFS= read -r arg || [ -n "$arg" ]; do
    [ "$arg" = "{input}" ] && arg=$input
    case $arg in
      "{case}"*) arg=$case_dir${arg#"{case}"} ;;
      "{work}"*) arg=$work${arg#"{work}"} ;;
    esac
    set -- "$@" "$arg"
  done < "$case_dir/args"
fi

stdout_to=$work/stdout
[ -f "$case_dir/stdout_to" ] && stdout_to=$(cat "$case_dir/stdout_to")

failed=0
compare() {
  if ! cmp -s "$1" "$2"; then
    echo "--- $3 differs (expected, then got):"
    diff -u "$1" "$2" | head -n 40
    failed=1
  fi
}
for threads in $thread_counts; do
  how=
  if [ "$threads" != default ]; then
    how=" with --threads $threads"
    set -- --threads "$threads" "$@"
  fi
  (
    [ -f "$case_dir/pre" ] && . "$case_dir/pre"
    exec "$kalmot" "$@" < "$stdin" > "$stdout_to" 2> "$work/stderr"
  )
  status=$?
  if [ -n "$input" ] && grep -qF -- "$input" "$work/stderr"; then
    LC_ALL=C awk -v path="$input" '{ out = ""; while ((i = index($0, path)) > 0) { out = out substr($0, 1, i - 1) "{input}"; $0 = substr($0, i + length(path)) } print out $0 }' \
      "$work/stderr" > "$work/stderr.named" && mv "$work/stderr.named" "$work/stderr"
  fi
  [ "$threads" != default ] && shift 2
  if [ ! -f "$case_dir/stdout_to" ]; then compare "$case_dir/expected_stdout" "$work/stdout" "stdout$how"; fi
  compare "$case_dir/expected_stderr" "$work/stderr" "stderr$how"
  if [ -f "$case_dir/expected_stats" ]; then
    compare "$case_dir/expected_stats" "$work/stats.tsv" "stats.tsv$how"
    rm -f "$work/stats.tsv"
  fi
  expected_status=$(cat "$case_dir/expected_status")
  if [ "$status" != "$expected_status" ]; then
    echo "--- status$how: expected $expected_status, got $status"
    failed=1
  fi
done
exit $failed
