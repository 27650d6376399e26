#!/bin/sh
# Runs kalmot on one end-to-end case and compares standard output, standard
# error and exit status with the case's expected files, byte for byte.
#
#   run_case.sh KALMOT CASE_DIR [gzip]
#
# A case directory holds:
#   args             the arguments, one a line; {input} is the case's input
#   input            the input file named by {input} (optional)
#   input.sh         or a script that writes the input to "$1" (big inputs)
#   stdin            fed to standard input (optional; else /dev/null)
#   pre              shell lines run before kalmot in the same shell, e.g.
#                    a ulimit (optional)
#   stdout_to        a path standard output goes to instead, e.g. /dev/full;
#                    standard output is then not compared (optional)
#   expected_stdout  expected_stderr  expected_status
# With "gzip", the input and standard input are given gzip-compressed
# instead; the expected results stay the same.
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

if [ "$mode" = gzip ]; then
  if [ -n "$input" ]; then
    gzip -c < "$input" > "$work/input.gz"
    input=$work/input.gz
  fi
  if [ "$stdin" != /dev/null ]; then
    gzip -c < "$stdin" > "$work/stdin.gz"
    stdin=$work/stdin.gz
  fi
fi

# Build the argument list; {input} stands for the input file.
set --
if [ -f "$case_dir/args" ]; then
  while IFS= read -r arg || [ -n "$arg" ]; do
    [ "$arg" = "{input}" ] && arg=$input
    set -- "$@" "$arg"
  done < "$case_dir/args"
fi

stdout_to=$work/stdout
[ -f "$case_dir/stdout_to" ] && stdout_to=$(cat "$case_dir/stdout_to")
(
  [ -f "$case_dir/pre" ] && . "$case_dir/pre"
  exec "$kalmot" "$@" < "$stdin" > "$stdout_to" 2> "$work/stderr"
)
status=$?

failed=0
compare() {
  if ! cmp -s "$1" "$2"; then
    echo "--- $3 differs (expected, then got):"
    diff -u "$1" "$2" | head -n 40
    failed=1
  fi
}
if [ ! -f "$case_dir/stdout_to" ]; then compare "$case_dir/expected_stdout" "$work/stdout" stdout; fi
compare "$case_dir/expected_stderr" "$work/stderr" stderr
expected_status=$(cat "$case_dir/expected_status")
if [ "$status" != "$expected_status" ]; then
  echo "--- status: expected $expected_status, got $status"
  failed=1
fi
exit $failed
