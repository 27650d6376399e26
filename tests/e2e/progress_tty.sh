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

# Compressed files: the line counts the compressed bytes read, so that the
# figure grows to the file's size. The first line is drawn at the first
# read (64 KiB), before any text is unpacked.
awk 'BEGIN { x = 7; for (r = 0; r < 4; r++) { print ">r" r; for (l = 0; l < 6000; l++) { s = "";
  for (i = 0; i < 60; i++) { x = (x * 16807) % 2147483647; s = s substr("acgt", int(x / 536870912) + 1, 1) }
  print s } } }' > "$work/big.fa"
gzip -1 -c "$work/big.fa" > "$work/big.fa.gz"
bgzip -c "$work/big.fa" > "$work/big.fa.bgz"
zstd -q -c "$work/big.fa" > "$work/big.fa.zst"
"$kalmot" -fasta "$work/big.fa" > "$work/big.out"
for packed in big.fa.gz big.fa.bgz big.fa.zst; do
  on_terminal --progress -fasta "$work/$packed"
  [ "$status" = 0 ] || fail "$packed: status $status"
  cmp -s "$work/big.out" "$work/out" || fail "$packed: standard output is not the plain file's"
  check_terminal "$packed" "$number MB of $number MB \(100%\), 4 records, $number Mbases/s" "$cr"$'\n'
  size=$(wc -c < "$work/$packed")
  # Each drawing's figures: MB read, MB in all, percent.
  figures=$(tr '\r' '\n' < "$work/tty" | sed -n 's/^kalmot: \([0-9.]*\) MB of \([0-9.]*\) MB (\([0-9]*\)%).*/\1 \2 \3/p')
  verdict=$(printf '%s\n' "$figures" | awk -v size="$size" '
    NR == 1 { first = $1 }
    $1 < last { print "the figure went back from " last " to " $1; exit }
    { last = $1; total = $2; percent = $3 }
    END {
      if (NR < 2) { print "drawn " NR " times"; exit }
      if (total != sprintf("%.1f", size / 1e6)) { print "the size is " total " MB, not that of the file"; exit }
      if (!(first < last)) { print "the figure stayed at " first " MB"; exit }
      if (percent != 100) print "it ended at " percent "%"
    }')
  [ -z "$verdict" ] || fail "$packed: $verdict"
done

on_terminal -fasta "$work/bad.fa"
[ "$status" = 255 ] || fail "bad.fa without --progress: status $status"
[ "$(cat "$work/tty")" = $'\r\nERROR: Base unknown! Line: 4, Seq: ...cgtz\r\n'"kalmot: in $work/bad.fa, record two$cr" ] ||
  fail "without --progress the terminal got more than the error message and its hint"

[ "$failures" -eq 0 ] && echo "progress line: as documented"
exit "$failures"
