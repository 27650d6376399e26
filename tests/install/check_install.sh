#!/bin/sh
# Installs a configured build into a throw-away staging prefix and checks
# what a user gets from it: the binary and the manual page in their places,
# the installed binary giving exactly the expected report on every bundled
# example (plain and gzip-compressed), and the installed manual rendering
# without a single warning.
#
#   check_install.sh BUILD_DIR
#
# Examples are examples/*.gb (GenBank), *.fa (FASTA) and *.seq (normal
# format), each with its expected standard output in examples/<stem>.out.
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$1
project_root=$(cd "$(dirname "$0")/../.." && pwd)
examples=$project_root/examples

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

if ! cmake --install "$build_dir" --prefix "$stage" > "$stage/install.log" 2>&1; then
  cat "$stage/install.log" >&2
  echo "FAIL: cmake --install $build_dir did not succeed" >&2
  exit 1
fi

kalmot=$stage/bin/kalmot
manual=$stage/share/man/man1/kalmot.1
[ -x "$kalmot" ] || fail "no executable bin/kalmot in the staging prefix"
[ -f "$manual" ] || fail "no share/man/man1/kalmot.1 in the staging prefix"
if [ -f "$manual" ] && ! cmp -s "$manual" "$project_root/man/kalmot.1"; then
  fail "installed manual differs from man/kalmot.1"
fi

# Runs the installed binary and checks stdout, stderr and status exactly.
# The run happens in the staging prefix so that nothing depends on the
# build tree or on the current directory.
check_run() {  # label expected_out option input
  label=$1 expected=$2 option=$3 input=$4
  out=$stage/run.out err=$stage/run.err
  if [ -n "$option" ]; then
    (cd "$stage" && "$kalmot" "$option" "$input") > "$out" 2> "$err"
  else
    (cd "$stage" && "$kalmot" "$input") > "$out" 2> "$err"
  fi
  status=$?
  [ "$status" -eq 0 ] || fail "$label: exit status $status, expected 0"
  [ -s "$err" ] && fail "$label: unexpected standard error: $(cat "$err")"
  if ! cmp -s "$out" "$expected"; then
    fail "$label: standard output differs from $(basename "$expected")"
    diff "$expected" "$out" | head -20 >&2
  fi
}

checked=0
if [ -x "$kalmot" ]; then
  for input in "$examples"/*.gb "$examples"/*.fa "$examples"/*.seq; do
    [ -f "$input" ] || continue
    name=$(basename "$input")
    case $name in
      *.gb) option=-genbank ;;
      *.fa) option=-fasta ;;
      *) option= ;;
    esac
    expected=$examples/${name%.*}.out
    if [ ! -f "$expected" ]; then
      fail "$name has no expected output ${name%.*}.out"
      continue
    fi
    check_run "$name" "$expected" "$option" "$input"
    # The installed binary must read compressed input as its plain twin.
    gzip -c < "$input" > "$stage/$name.gz"
    check_run "$name.gz" "$expected" "$option" "$stage/$name.gz"
    checked=$((checked + 1))
  done
  for expected in "$examples"/*.out; do
    stem=$(basename "$expected" .out)
    [ -f "$examples/$stem.gb" ] || [ -f "$examples/$stem.fa" ] || [ -f "$examples/$stem.seq" ] ||
      fail "$(basename "$expected") belongs to no example input"
  done
  [ "$checked" -ge 3 ] || fail "only $checked examples found in $examples, expected one per format"
fi

# groff exits 0 on warnings, so any diagnostic output is the failure.
if [ -f "$manual" ]; then
  if ! command -v groff > /dev/null; then
    fail "groff is not installed (Debian package groff-base): cannot check the manual"
  else
    groff -man -ww -z "$manual" > "$stage/groff.log" 2>&1 || fail "groff failed on the installed manual"
    if [ -s "$stage/groff.log" ]; then
      fail "groff warns about the installed manual:"
      cat "$stage/groff.log" >&2
    fi
  fi
  if ! command -v mandoc > /dev/null; then
    fail "mandoc is not installed (Debian package mandoc): cannot lint the manual"
  elif ! mandoc -T lint -W all "$manual" > "$stage/mandoc.log" 2>&1 || [ -s "$stage/mandoc.log" ]; then
    fail "mandoc -T lint reports on the installed manual:"
    cat "$stage/mandoc.log" >&2
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "check_install: $failures failure(s)" >&2
  exit 1
fi
echo "check_install: installed binary and manual OK ($checked examples, plain and gzip)"
