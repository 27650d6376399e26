#!/usr/bin/env bash
# --progress under a pseudo-terminal (script, from util-linux): the line
# appears, is rewritten in place with "\r", and is ended before the error
# message and at the end; without the option a terminal gets nothing.
#
#   progress_tty.sh KALMOT
set -u
kalmot=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! command -v script > /dev/null; then
  echo "FAIL: script is not installed (Debian package bsdutils)"
  exit 1
fi

printf '>one\nacacacacgt\n>two\ngtgtgtgtac\n' > "$work/good.fa"
printf '>one\nacacacacgt\n>two\nacgtz\n' > "$work/bad.fa"
gzip -c "$work/good.fa" > "$work/good.fa.gz"

# Runs kalmot with standard error on a terminal and standard output to
# $work/out; what the terminal got goes to $work/tty, where each newline
# shows as the terminal's "\r\n". Sets status.
on_terminal() {
  local command
  command=$(printf ' %q' "$kalmot" "$@")
  script -qefc "$command > $work/out" /dev/null < /dev/null > "$work/tty"
  status=$?
}

cr=$'\r'
number='[0-9]+\.[0-9]'
# The terminal text must be the progress line, drawn one or more times, the
# last time as $2 says, and then exactly $3.
check_terminal() {
  local what=$1 last_line=$2 after=$3 text
  text=$(cat "$work/tty"; echo .)
  text=${text%.}
  [[ $text == "${cr}kalmot: "* ]] || fail "$what: the terminal text does not start with the progress line"
  [[ $text == *"$after" ]] || fail "$what: the terminal text does not end with the line ended and then: $after"
  local body=${text%"$after"}
  local final=${body##*"$cr"}
  [[ $final =~ ^kalmot:\ $last_line\ *$ ]] || fail "$what: the last progress line is '$final'"
}

on_terminal --progress -fasta "$work/good.fa"
[ "$status" = 0 ] || fail "good.fa: status $status"
"$kalmot" -fasta "$work/good.fa" | cmp -s - "$work/out" || fail "good.fa: standard output is not the plain run's"
check_terminal good.fa "$number MB of $number MB \(100%\), 2 records, $number Mbases/s" "$cr"$'\n'

on_terminal --progress -fasta "$work/bad.fa"
[ "$status" = 255 ] || fail "bad.fa: status $status"
check_terminal bad.fa "$number MB of $number MB \(100%\), 1 records, $number Mbases/s" \
  "$cr"$'\n'"$cr"$'\n'"ERROR: Base unknown! Line: 4, Seq: ...cgtz$cr"$'\n'"kalmot: in $work/bad.fa, record two$cr"$'\n'

# Compressed input from a pipe: no size to set the bytes against.
script -qefc "cat $(printf %q "$work/good.fa.gz") | $(printf %q "$kalmot") --progress -fasta - > $work/out" \
  /dev/null < /dev/null > "$work/tty"
status=$?
[ "$status" = 0 ] || fail "good.fa.gz from a pipe: status $status"
check_terminal "good.fa.gz from a pipe" "$number MB read, 2 records, $number Mbases/s" "$cr"$'\n'

on_terminal -fasta "$work/bad.fa"
[ "$status" = 255 ] || fail "bad.fa without --progress: status $status"
[ "$(cat "$work/tty")" = $'\r\nERROR: Base unknown! Line: 4, Seq: ...cgtz\r\n'"kalmot: in $work/bad.fa, record two$cr" ] ||
  fail "without --progress the terminal got more than the error message and its hint"

[ "$failures" -eq 0 ] && echo "progress line: as documented"
exit "$failures"
