#!/bin/sh
# Runs the README's pipelines exactly as written, in a scratch directory
# that holds the files they name and with the built kalmot first on PATH:
# an uppercase genome read with --lenient and lowercased on the fly, and
# many files in parallel, one of which fails and must be named without
# stopping the others.
#
#   readme_pipelines.sh BUILD_DIR
set -u
build_dir=$(cd "$1" && pwd)
project_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The one line of the fenced block after "<!-- command:NAME -->".
readme_command() {
  awk -v marker="<!-- command:$1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inblock) exit; inblock = 1; next }
    found && inblock { print; exit }' "$project_root/README.md"
}

run_in_work() {
  (cd "$work" && PATH="$build_dir:$PATH" sh -c "$1")
}

expected=$project_root/examples/ests.out

# An uppercase copy of the ESTs (names kept) must give their lowercase report.
awk '/^>/ { print; next } { print toupper($0) }' "$project_root/examples/ests.fa" | gzip -c > "$work/genome.fa.gz"
command=$(readme_command lowercase)
if [ -z "$command" ]; then
  echo "FAIL: README has no lowercase command"
  failures=$((failures + 1))
elif ! run_in_work "$command" | cmp -s - "$expected"; then
  echo "FAIL: the lowercasing pipeline does not give examples/ests.out"
  failures=$((failures + 1))
fi

# The one-option recipe for a published genome, on the same uppercase copy.
command=$(readme_command published)
if [ -z "$command" ]; then
  echo "FAIL: README has no published-genome command"
  failures=$((failures + 1))
elif ! run_in_work "$command" | cmp -s - "$expected"; then
  echo "FAIL: the published-genome command does not give examples/ests.out"
  failures=$((failures + 1))
fi

rm -f "$work/genome.fa.gz"
# More files than parallel jobs, and the first one (in ls order) fails: the
# others must all run, and the failure be named with kalmot's error line.
good="one two three four five six seven"
for name in $good; do gzip -c < "$project_root/examples/ests.fa" > "$work/$name.fa.gz"; done
sed '5s/^a/!/' "$project_root/examples/ests.fa" | gzip -c > "$work/a_bad.fa.gz"
error_line=$(cd "$work" && "$build_dir/kalmot" -fasta a_bad.fa.gz 2>&1 >/dev/null | grep '^ERROR')
command=$(readme_command parallel)
if [ -z "$command" ]; then
  echo "FAIL: README has no parallel command"
  failures=$((failures + 1))
else
  run_in_work "$command" 2> "$work/parallel.err"
  status=$?
  for name in $good; do
    if ! cmp -s "$work/$name.fa.gz.str" "$expected"; then
      echo "FAIL: the parallel command gave a wrong or no $name.fa.gz.str after a failing file"
      failures=$((failures + 1))
    fi
  done
  if [ "$(cat "$work/parallel.err")" != "a_bad.fa.gz: $error_line" ] || [ -z "$error_line" ]; then
    echo "FAIL: the parallel command does not name the failing file with its error line:"
    cat "$work/parallel.err"
    failures=$((failures + 1))
  fi
  if [ "$status" -eq 0 ]; then
    echo "FAIL: the parallel command exits 0 though a file failed"
    failures=$((failures + 1))
  fi
fi

[ "$failures" -eq 0 ] && echo "README pipelines: as documented"
exit "$failures"
