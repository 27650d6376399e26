#!/bin/sh
# Runs the documented BED commands exactly as the documentation writes them
# and compares their output with hand-checked files: an awk command that
# turns the text report into BED with examples/ests.bed, a kalmot command
# (kalmot writing BED itself) with examples/ests_loci.bed.
#
#   bed_check.sh [MARKDOWN...]
#
# Each file (default: examples/README.md) must hold the command as the one
# line of the fenced block right after a "<!-- to-bed -->" line; the command
# is run from the project root, with the directory KALMOT_DIR (when set)
# first on the PATH. The awk program of an awk command, or a kalmot
# command without its file name, must also appear, character for
# character, in the rendered manual, so that the manual shows the same
# tested command.
set -u

project_root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$project_root" || exit 1
[ $# -gt 0 ] || set -- examples/README.md
[ -n "${KALMOT_DIR:-}" ] && PATH=$KALMOT_DIR:$PATH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

manual_text=$work/manual.txt
if command -v groff > /dev/null; then
  # -P-cbou: plain text, without overstriking for bold and underline.
  groff -man -Tascii -P-cbou man/kalmot.1 > "$manual_text" 2> /dev/null
else
  fail "groff is not installed (Debian package groff-base): cannot compare with the manual"
  : > "$manual_text"
fi

for doc in "$@"; do
  if [ ! -f "$doc" ]; then
    fail "$doc: no such file"
    continue
  fi
  # The line after the opening fence that follows the marker.
  cmd=$(awk 'found == 2 { print; exit } found == 1 && /^```/ { found = 2; next } /<!-- to-bed -->/ { found = 1 }' "$doc")
  case $cmd in
    awk\ *)
      expected=examples/ests.bed
      # The program text is everything from the first quote to the last one.
      shown=$(printf '%s\n' "$cmd" | sed "s/^[^']*\\('.*'\\)[^']*\$/\\1/")
      ;;
    kalmot\ *)
      expected=examples/ests_loci.bed
      # The options, without the file name.
      shown=${cmd% *}
      ;;
    *)
      fail "$doc: no awk or kalmot command in a fenced block after <!-- to-bed -->"
      continue
      ;;
  esac
  if ! sh -c "$cmd" > "$work/got.bed" 2> "$work/err"; then
    fail "$doc: the command failed: $(cat "$work/err")"
    continue
  fi
  [ -s "$work/err" ] && fail "$doc: the command wrote to standard error: $(cat "$work/err")"
  if ! cmp -s "$work/got.bed" "$expected"; then
    fail "$doc: the command's output differs from $expected"
    diff "$expected" "$work/got.bed" >&2
  fi
  grep -qF -- "$shown" "$manual_text" || fail "$doc: the manual does not show $shown"
done

if [ "$failures" -ne 0 ]; then
  echo "bed_check: $failures failure(s)" >&2
  exit 1
fi
echo "bed_check: the BED commands give the hand-checked BED files ($# document(s))"
