#!/usr/bin/env bash
# The multi-genome workflow end to end, in scratch folders:
#  - snakemake --lint, and the checks of the stats reader and the plot styles;
#  - the README's command in a copy of the project's files, and the .test/
#    configuration there;
#  - a folder of every real file of DATA_DIR with a truncated .gz, a truncated
#    .xz, a .fsa, an .fna.gz/.gbff.gz pair of one genome, file names that are
#    no wildcard value and record names that are not UTF-8 or open a quote:
#    the failures and skipped files named, everything else complete; its time
#    next to a shell loop of the same kalmot commands;
#  - a sample sheet: other compressions, options of a genome's own, a bad byte;
#  - what the workflow refuses before anything runs, naming the row;
#  - the SLURM profile: status.sh against stand-ins, a dry run, a run with a
#    stand-in sbatch, and a run on a real SLURM cluster (SLURM_CONF, started
#    by tests/workflow/slurm_cluster.sh) whose summary must be the local one's;
#  - the report in headless Chromium (tests/workflow/browser_check.py).
# Every output is checked by check_outputs.py against kalmot run directly and
# figures recomputed from kalmot's rows.
#
#   tests/workflow/run.sh KALMOT_BIN DATA_DIR
#
# KALMOT_REQUIRE_SLURM=1 and KALMOT_REQUIRE_BROWSER=1 (as CI sets them) make
# a missing cluster or browser a failure rather than a skip.
# Needs snakemake (7.x), matplotlib and jsonschema, Debian packages snakemake,
# python3-matplotlib and python3-jsonschema; bzip2, xz and zstd.
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 KALMOT_BIN DATA_DIR" >&2
  exit 2
fi
kalmot=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tests/workflow
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
# The interpreter Snakemake runs on, which has its matplotlib.
py=$(sed -n '1s/^#! *//p' "$(command -v snakemake)")
[ -x "${py%% *}" ] || py=python3
# The thresholds config/config.yaml sets.
misa=1=10,2=6,3=5,4=5,5=5,6=5

pass() { passed=$((passed + 1)); echo "ok $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
expect() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# A run's log, shown when a check on it failed.
show_log() { sed 's/^/  | /' "$1" | tail -n 30; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Runs a python checker and counts its checks.
count_checks() {
  local out status
  out=$("$@" 2>&1)
  status=$?
  printf '%s\n' "$out"
  passed=$((passed + $(printf '%s\n' "$out" | grep -c '^ok ')))
  failed=$((failed + $(printf '%s\n' "$out" | grep -c '^FAIL ')))
  if [ "$status" -ne 0 ] && ! printf '%s\n' "$out" | grep -q '^FAIL '; then
    fail "${*: -1} checker stopped with status $status"
  fi
}
check_outputs() {
  local folder=$1
  shift
  count_checks bash -c 'cd "$1" && shift && exec python3 "$@"' _ "$folder" "$here/check_outputs.py" "$kalmot" "$@"
}

# The one line of the fenced block after "<!-- command:NAME -->".
readme_command() {
  awk -v marker="<!-- command:$1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inblock) exit; inblock = 1; next }
    found && inblock { print; exit }' "$root/README.md"
}
# expected_row NAME PATH FORMAT OPTIONS MIN_COPIES OUTCOME
expected_header() { printf 'name\tpath\tformat\toptions\tmin_copies\toutcome\n' > "$1"; }
expected_row() { local file=$1; shift; printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$file"; }

for tool in snakemake:snakemake bzip2:bzip2 xz:xz-utils zstd:zstd; do
  command -v "${tool%:*}" >/dev/null || fail "${tool%:*} is not installed (Debian package ${tool#*:})"
done
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || fail "matplotlib is not installed (Debian package python3-matplotlib)"
/usr/bin/python3 -c 'import jsonschema' 2>/dev/null || fail "jsonschema is not installed (Debian package python3-jsonschema)"
echo "snakemake $(snakemake --version)"
case $(snakemake --version) in
  7.*) pass "snakemake is 7.x, as Debian ships it" ;;
  *) fail "snakemake is $(snakemake --version), not 7.x" ;;
esac

# 0. The linter: only the kalmot rule's software is left undeclared (kalmot
#    is in no conda channel), and the checks of the workflow's own pieces.
(cd "$root" && snakemake --lint --config kalmot="$kalmot") > "$work/lint.log" 2>&1
lints=$(grep -E '^    \* ' "$work/lint.log" | sed 's/^    \* //')
if [ "$lints" = "Specify a conda environment or container for each rule.:" ] &&
   grep -q '^Lints for rule kalmot ' "$work/lint.log" && [ "$(grep -c '^Lints for' "$work/lint.log")" -eq 1 ]; then
  pass "snakemake --lint: one item left, the kalmot rule's software"
else
  fail "snakemake --lint lists more than the kalmot rule's software"
  show_log "$work/lint.log"
fi
count_checks "$py" "$here/unit_checks.py"

# 1. The README's command on a copy of the project's files, with kalmot
#    where the build puts it: the bundled genomes, from the default folder.
clone=$work/clone
mkdir -p "$clone/build"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard -- workflow config .test examples README.md |
    xargs -0 cp --parents -t "$clone")
else
  cp -R "$root/workflow" "$root/config" "$root/.test" "$root/examples" "$root/README.md" "$clone"
fi
ln -s "$kalmot" "$clone/build/kalmot"
command=$(readme_command workflow)
readme_expected=$work/readme.expected
expected_header "$readme_expected"
expected_row "$readme_expected" cor6_6 examples/cor6_6.gb genbank --lenient "$misa" ok
expected_row "$readme_expected" ests examples/ests.fa fasta --lenient "$misa" ok
printf 'file\treason\n' > "$work/readme.skipped"
# Every other file of examples/ (reports, BED, the normal format, settings).
for f in $(cd "$root/examples" && LC_ALL=C ls); do
  case $f in cor6_6.gb|ests.fa) ;; *) printf 'examples/%s\tnot a genome file name\n' "$f" >> "$work/readme.skipped" ;; esac
done
if [ -z "$command" ]; then
  fail "README has a workflow command"
else
  echo "README: $command"
  # A python3 first on PATH that is not Snakemake's: the workflow's Python
  # steps must not use it.
  mkdir -p "$work/decoy"
  printf '#!/bin/sh\necho "not the python3 snakemake runs on" >&2\nexit 1\n' > "$work/decoy/python3"
  chmod +x "$work/decoy/python3"
  if (cd "$clone" && PATH=$work/decoy:$PATH bash -c "$command") > "$work/readme.log" 2>&1; then
    pass "the README's workflow command runs, another python3 first on PATH"
  else
    fail "the README's workflow command runs, another python3 first on PATH"
    show_log "$work/readme.log"
  fi
  check_outputs "$clone" results "$readme_expected" "$work/readme.skipped"
fi

# Primers, off by default: on, one primers.p3 per genome, which is what
# kalmot's primer3 records give primer3_core with the project's settings.
expect "no primers unless asked for" test ! -e "$clone/results/genomes/cor6_6/primers.p3"
if command -v primer3_core >/dev/null; then
  if (cd "$clone" && snakemake --cores 2 --config kalmot=build/kalmot outdir=results-primers primers=true) \
       > "$work/primers.log" 2>&1; then
    pass "a run with primers=true"
  else
    fail "a run with primers=true"
    show_log "$work/primers.log"
  fi
  for genome in cor6_6:examples/cor6_6.gb:-genbank ests:examples/ests.fa:-fasta; do
    IFS=: read -r name file word <<< "$genome"
    (cd "$clone" && "$kalmot" --format primer3 --threads 1 --min-copies "$misa" --lenient "$word" "$file" |
       primer3_core --p3_settings_file=examples/primer3_settings.txt) > "$work/$name.p3"
    got=$clone/results-primers/genomes/$name/primers.p3
    expect "$name: primers.p3 is primer3_core's answer to kalmot's records" cmp -s "$got" "$work/$name.p3"
    expect "$name: a primer3 record per locus ($(grep -c '^SEQUENCE_ID=' "$got" 2>/dev/null))" \
      test "$(grep -c '^SEQUENCE_ID=' "$got" 2>/dev/null)" -eq "$(($(wc -l < "$clone/results-primers/genomes/$name/loci.tsv") - 1))"
  done
  expect "primer3 found primer pairs" grep -q '^PRIMER_PAIR_NUM_RETURNED=[1-9]' "$clone/results-primers/genomes/"*/primers.p3
  expect "the report links each genome's primers" \
    test "$(grep -o 'primers.p3">primers' "$clone/results-primers/report.html" | wc -l)" -ge 2
elif [ "${KALMOT_REQUIRE_BROWSER:-0}" = 1 ]; then
  fail "primer3_core for the primers rule (Debian package primer3)"
else
  echo "skip: no primer3_core for the primers rule"
fi

# The catalog's test configuration, .test/, as the catalog runs it.
if (cd "$clone" && snakemake --cores 2 --directory .test --config kalmot="$kalmot") > "$work/dottest.log" 2>&1; then
  pass "the .test configuration runs (snakemake --directory .test)"
else
  fail "the .test configuration runs (snakemake --directory .test)"
  show_log "$work/dottest.log"
fi
expected_header "$work/dottest.expected"
expected_row "$work/dottest.expected" cor6_6 config/../../examples/cor6_6.gb genbank --lenient "$misa" ok
expected_row "$work/dottest.expected" ests config/../../examples/ests.fa fasta "--lenient --min-copies 2=3,3=3,4=3" 2=3,3=3,4=3 ok
expected_row "$work/dottest.expected" ests_normal config/../../examples/ests_normal.seq normal --lenient "$misa" ok
printf 'file\treason\n' > "$work/none.skipped"
check_outputs "$clone/.test" results "$work/dottest.expected" "$work/none.skipped"

# A job killed outright (as a cluster kills one past its time or memory):
# the run fails, but the summary and report are written for the rest and
# name the genome left without a result.
(cd "$clone" && KALMOT_REAL=$kalmot KALMOT_KILL_ON=ests.fa snakemake --cores 1 \
   --config kalmot="$here/killed_job_kalmot.sh" outdir=results-killed) > "$work/killed.log" 2>&1
killed_status=$?
expect "a killed job fails the run (status $killed_status)" test "$killed_status" -ne 0
expect "a killed job: the summary and the report are written all the same" \
  test -s "$clone/results-killed/summary.tsv" -a -s "$clone/results-killed/report.html"
expect "a killed job: failures.tsv names its genome as left without a result" \
  grep -q "^ests	examples/ests.fa		no result: the genome's job did not finish" "$clone/results-killed/failures.tsv"
expect "a killed job: the other genome's figures are those of the whole run" \
  test "$(grep '^cor6_6	' "$clone/results-killed/summary.tsv")" = "$(grep '^cor6_6	' "$clone/results/summary.tsv")"
expect "a killed job: the report names it" grep -q "job did not finish" "$clone/results-killed/report.html"

# 2. A folder as a user finds one: the real files, two downloads cut short,
#    a .fsa, one NCBI assembly as .fna.gz and .gbff.gz, names that are no
#    wildcard value, record names that are not UTF-8 or open a quote.
big=$work/big
g=$big/genomes
mkdir -p "$g"
expected=$big/expected.tsv
skipped=$big/skipped.tsv
expected_header "$expected"
printf 'file\treason\n' > "$skipped"
name_of() { basename "$1" | sed -E 's/\.(gz|bz2|xz|zst)$//; s/\.(gb|gbk|gbff|fa|fasta|fna|fsa)$//'; }
for f in "$data"/fasta/* "$data"/genbank/*; do
  ln -s "$f" "$g/"
  case $f in *.gb|*.gbk|*.gbff|*.gbff.gz) fmt=genbank ;; *) fmt=fasta ;; esac
  expected_row "$expected" "$(name_of "$f")" "genomes/$(basename "$f")" $fmt --lenient "$misa" ok
done
assembly=$(ls "$data"/assembly/*.fna.gz | head -n 1)
ln -s "$assembly" "$g/"
printf 'genomes/%s\tthe GenBank file genomes/%s.gbff.gz of the same genome is analysed\n' \
  "$(basename "$assembly")" "$(name_of "$assembly")" >> "$skipped"
head -c 2000000 "$data/fasta/smalt_plasmodium_genome_1.fa.gz" > "$g/plasmodium_cut.fa.gz"
expected_row "$expected" plasmodium_cut genomes/plasmodium_cut.fa.gz fasta --lenient "$misa" fail
xz -c "$data/fasta/bioperl_dbfa_1.fa" | head -c 9000 > "$g/dbfa_cut.fa.xz"
expected_row "$expected" dbfa_cut genomes/dbfa_cut.fa.xz fasta --lenient "$misa" fail
cp "$data/fasta/emboss_z83307.fa" "$g/z83307_copy.fsa"
expected_row "$expected" z83307_copy genomes/z83307_copy.fsa fasta --lenient "$misa" ok
cp "$root/examples/ests.fa" "$g/br{ace}.fa"
expected_row "$expected" br_ace_ 'genomes/br{ace}.fa' fasta --lenient "$misa" ok
cp "$root/examples/ests.fa" "$g/-dash.fasta"
expected_row "$expected" _dash genomes/-dash.fasta fasta --lenient "$misa" ok
cp "$root/examples/cor6_6.gb" "$g/.hidden.gbk"
expected_row "$expected" _hidden genomes/.hidden.gbk genbank --lenient "$misa" ok
printf '>\377bad\376 name\nacacacacacacacacacacgtgtgtgtgtgtaaaaaaaaaaaa\n>"quoted start\ngagagagagagagagatttttttttttttttt\n' > "$g/odd"$'\351'"name.fa"
printf 'odd_name\tgenomes/odd\351name.fa\tfasta\t--lenient\t%s\tok\n' "$misa" >> "$expected"
# Sequencing reads cut from a real genome, as FASTQ, where kalmot reads it.
if "$kalmot" --help | grep -q '^ *-fastq'; then
  "$py" - "$data/fasta/emboss_z83307.fa" <<'EOF' | gzip -c > "$g/reads_z83307.fq.gz"
import sys
seq = "".join(l.strip() for l in open(sys.argv[1]) if not l.startswith(">"))
for i in range(0, len(seq) - 150, 100):
    print(f"@read{i}\n{seq[i:i + 150]}\n+\n{'I' * 150}")
EOF
  expected_row "$expected" reads_z83307 genomes/reads_z83307.fq.gz fastq --lenient "$misa" ok
else
  printf '@r\nacgt\n+\nIIII\n' > "$g/reads.fq"
  printf 'genomes/reads.fq\tthis kalmot reads no FASTQ\n' >> "$skipped"
fi
printf 'not a genome\n' > "$g/notes.txt"
printf 'genomes/notes.txt\tnot a genome file name\n' >> "$skipped"
mkdir "$g/more"
printf 'genomes/more\ta folder\n' >> "$skipped"
# The summary lists genomes by name, skipped.tsv files by name.
(head -n 1 "$expected" && tail -n +2 "$expected" | LC_ALL=C sort) > "$expected.sorted" && mv "$expected.sorted" "$expected"
(head -n 1 "$skipped" && tail -n +2 "$skipped" | LC_ALL=C sort) > "$skipped.sorted" && mv "$skipped.sorted" "$skipped"
genomes=$(($(wc -l < "$expected") - 1))

start=$(now_ms)
if (cd "$big" && snakemake -s "$root/workflow/Snakefile" --cores 2 \
      --config kalmot="$kalmot" genomes=genomes) > "$work/big.log" 2>&1; then
  pass "the workflow runs on a folder of $genomes genomes, two of them cut short, without --keep-going"
else
  fail "the workflow runs on a folder of $genomes genomes, two of them cut short, without --keep-going"
  show_log "$work/big.log"
fi
workflow_ms=$(($(now_ms) - start))
check_outputs "$big" results "$expected" "$skipped"
# The same kalmot commands in a shell loop, one after the other, as the
# workflow's yardstick: what Snakemake's bookkeeping adds.
start=$(now_ms)
for f in "$g"/*; do
  case $f in *.gb|*.gbk|*.gbff|*.gbff.gz) word=-genbank ;; *.fna.gz) continue ;; *) word=-fasta ;; esac
  [ -f "$f" ] && case $f in *.txt) ;; *)
    "$kalmot" --loci --format tsv --threads 1 --min-copies "$misa" --lenient $word "$f" > /dev/null 2>&1 ;;
  esac
done
loop_ms=$(($(now_ms) - start))
echo "  (figures: the workflow on $genomes genomes took $workflow_ms ms on --cores 2; the same kalmot commands in a shell loop $loop_ms ms)"

# 3. A sample sheet: other compressions, a genome with options of its own,
#    one with a bad byte halfway, and the normal format.
sh_dir=$work/sheet-run
mkdir -p "$sh_dir/genomes"
sheet=$sh_dir/samples.tsv
sheet_expected=$sh_dir/expected.tsv
printf 'name\tpath\tformat\toptions\n' > "$sheet"
expected_header "$sheet_expected"
add() { # NAME PATH_IN_SHEET FORMAT_COLUMN FORMAT OPTIONS MIN_COPIES OUTCOME
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$5" >> "$sheet"
  expected_row "$sheet_expected" "$1" "$sh_dir/$2" "$4" "${5:---lenient}" "$6" "$7"
}
xz -c "$data/fasta/emboss_z83307.fa" > "$sh_dir/genomes/z83307.fa.xz"
add z83307_xz genomes/z83307.fa.xz "" fasta "" "$misa" ok
bzip2 -c "$data/genbank/biopython_NC_005816.gb" > "$sh_dir/genomes/NC_005816.gbk.bz2"
add NC_005816_bz2 genomes/NC_005816.gbk.bz2 "" genbank "" "$misa" ok
zstd -q -c "$data/fasta/bioperl_dbfa_1.fa" > "$sh_dir/genomes/dbfa.fasta.zst"
add dbfa_zst genomes/dbfa.fasta.zst "" fasta "" "$misa" ok
cp "$data/genbank/bioperl_NC_001284.gbk" "$sh_dir/genomes/"
add NC_001284_own genomes/bioperl_NC_001284.gbk "" genbank "--lenient --min-copies 2=5,3=4" 2=5,3=4 ok
cp "$root/examples/ests_normal.seq" "$sh_dir/genomes/"
add ests_normal genomes/ests_normal.seq normal normal "" "$misa" ok
python3 - "$data/fasta/bioperl_dbfa_1.fa" "$sh_dir/genomes/dbfa_bad_byte.fa" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"\n", len(data) // 2) + 5
open(sys.argv[2], "wb").write(data[:at] + b"!" + data[at + 1:])
EOF
add dbfa_bad_byte genomes/dbfa_bad_byte.fa "" fasta "" "$misa" fail
(head -n 1 "$sheet_expected" && tail -n +2 "$sheet_expected" | LC_ALL=C sort) > "$sheet_expected.s" && mv "$sheet_expected.s" "$sheet_expected"
if (cd "$sh_dir" && snakemake -s "$root/workflow/Snakefile" --cores 2 \
      --config kalmot="$kalmot" samples="$sheet") > "$work/sheet.log" 2>&1; then
  pass "the workflow runs on a sample sheet"
else
  fail "the workflow runs on a sample sheet"
  show_log "$work/sheet.log"
fi
check_outputs "$sh_dir" results "$sheet_expected" "$work/none.skipped"
expect "the report says the genomes were not all scanned alike" \
  grep -q 'id="differences"' "$sh_dir/results/report.html"

# 4. What the workflow refuses before anything runs, and why. Nothing is
#    written: no results folder, no file beside the sheet.
refused() {
  local what=$1 config=$2 reason=$3 folder
  folder=$(mktemp -d "$work/refused.XXXXXX")
  cp "$work/sheet" "$folder/samples.tsv" 2>/dev/null
  if (cd "$folder" && snakemake -s "$root/workflow/Snakefile" --cores 1 \
        --config kalmot="$kalmot" $config) > "$work/refused.log" 2>&1; then
    fail "refused: $what (it ran)"
  elif ! grep -qF -- "$reason" "$work/refused.log"; then
    fail "refused: $what (no '$reason' in its messages)"
    show_log "$work/refused.log"
  elif grep -q Traceback "$work/refused.log"; then
    fail "refused: $what (with a traceback)"
    show_log "$work/refused.log"
  elif [ -e "$folder/results" ]; then
    fail "refused: $what (it wrote results)"
  else
    pass "refused: $what"
  fi
}
sheet_of() { printf 'name\tpath\tformat\toptions\n' > "$work/sheet"; printf '%b\n' "$@" >> "$work/sheet"; }
ests=$root/examples/ests.fa
sheet_of "a\t$ests" "a\t$root/examples/cor6_6.gb"
refused "a name used twice" "samples=samples.tsv" "row 3: genome name 'a' is also used by"
sheet_of "a\t$ests" "b\tno-such-file.fa"
refused "a file that is not there" "samples=samples.tsv" "row 3: genome file not found"
sheet_of "a\t$ests\tembl"
refused "an unknown format" "samples=samples.tsv" "row 2: 'embl' is not one of"
sheet_of "a\t$root/examples/ests.out"
refused "a file whose format the name does not tell" "samples=samples.tsv" "row 2: cannot tell the format"
sheet_of "a b\t$ests"
refused "a name that cannot be a folder and wildcard" "samples=samples.tsv" "row 2: 'a b' does not match"
sheet_of "a\t$ests\t\t--lenient --format bed"
refused "options with a --format" "samples=samples.tsv" "row 2: options '--lenient --format bed': --format cannot be given here"
sheet_of "a\t$ests\t\t--min-copies '2=6"
refused "options with a quote left open" "samples=samples.tsv" "row 2: options '--min-copies '2=6': a quote is left open"
sheet_of "a\t$ests\t\t--lenient -fasta"
refused "options with a format word" "samples=samples.tsv" "row 2: options '--lenient -fasta': '-fasta' is not a kalmot option"
sheet_of "a\t$ests\t\t--threads 4"
refused "options with --threads" "samples=samples.tsv" "--threads cannot be given here: the threads setting"
sheet_of "a\t$ests\t\t--no-such-option"
refused "an option kalmot does not have" "samples=samples.tsv" "--no-such-option is not an option of this kalmot"
sheet_of "a\t$ests\t\t--min-copies=2=6"
refused "an option and its value as one word" "samples=samples.tsv" "give the option and its value as two words"
sheet_of "a\t$ests"
refused "thresholds kalmot cannot read" "samples=samples.tsv min_copies=2:6" "min_copies"
refused "a --format among the options setting" "samples=samples.tsv options=--format" "the options setting: options '--format'"
mkdir -p "$work/empty"
refused "a folder without genome files" "genomes=$work/empty" "no genome files in"
refused "a kalmot path where there is none" "kalmot=build/kalmot genomes=$root/examples" \
  "Missing input files for rule kalmot"
refused "a kalmot that is not on PATH" "kalmot=kalmot-not-installed genomes=$root/examples" \
  "kalmot not found on PATH as 'kalmot-not-installed'"

# 5. The SLURM profile's status command, against stand-ins of sacct and
#    scontrol: what each answer means for snakemake.
status_dir=$work/status
mkdir -p "$status_dir"
status_case() { # SACCT_OUTPUT SCONTROL_OUTPUT SCONTROL_STATUS WANT WHAT
  printf '#!/bin/sh\nprintf "%%s" "%s"\n' "$1" > "$status_dir/sacct"
  printf '#!/bin/sh\nprintf "%%s\\n" "%s"\nexit %s\n' "$2" "$3" > "$status_dir/scontrol"
  chmod +x "$status_dir/sacct" "$status_dir/scontrol"
  local got
  got=$(PATH=$status_dir:$PATH sh "$root/workflow/profiles/slurm/status.sh" "42;cluster")
  if [ "$got" = "$4" ]; then pass "status.sh: $5 -> $4"; else fail "status.sh: $5 -> $got, not $4"; fi
}
status_case "COMPLETED" "" 0 success "sacct says COMPLETED"
status_case "RUNNING" "" 0 running "sacct says RUNNING"
status_case "OUT_OF_MEMORY" "" 0 failed "sacct says OUT_OF_MEMORY"
status_case "" "JobId=42 JobName=x JobState=PENDING Reason=None" 0 running "only scontrol knows it, PENDING"
status_case "" "JobId=42 JobName=x JobState=TIMEOUT Reason=None" 0 failed "only scontrol knows it, TIMEOUT"
status_case "" "slurm_load_jobs error: Invalid job id specified" 1 failed "neither knows the job (purged)"
status_case "" "slurm_load_jobs error: Unable to contact slurm controller (connect failure)" 1 running \
  "the controller cannot be reached"

# 6. A dry run through the SLURM profile submits nothing. A dry run caps
#    threads at --cores, 1 unless given.
mkdir -p "$work/dry/bin"
printf '#!/bin/sh\necho called > "%s/sbatch-called"\nexit 1\n' "$work/dry" > "$work/dry/bin/sbatch"
chmod +x "$work/dry/bin/sbatch"
if (cd "$work/dry" && PATH=$work/dry/bin:$PATH snakemake -s "$root/workflow/Snakefile" -n --cores 4 \
        --profile "$root/workflow/profiles/slurm" \
        --config kalmot="$kalmot" samples="$sheet" threads=2) > "$work/dry.log" 2>&1; then
  pass "a dry run through the SLURM profile"
  n=$(($(wc -l < "$sheet") - 1))
  expect "the dry run plans kalmot and the figures of each genome" \
    awk -v n="$n" '$1 == "kalmot" && $2 == n { k = 1 } $1 == "genome" && $2 == n { g = 1 } END { exit !(k && g) }' "$work/dry.log"
  expect "the dry run gives each kalmot its threads (--threads 2)" \
    test "$(grep -c -- "--loci --format tsv --threads 2 " "$work/dry.log")" -eq "$n"
  expect "the dry run submits nothing and writes no output" \
    test ! -e "$work/dry/sbatch-called" -a ! -e "$work/dry/results"
else
  fail "a dry run through the SLURM profile"
  show_log "$work/dry.log"
fi

# 7. The same profile for real, with stand-ins for sbatch and sacct that run
#    each job script here: the README's genomes, as in step 1.
fake=$work/fake-slurm
mkdir -p "$fake/bin" "$fake/jobs"
cat > "$fake/bin/sbatch" <<'EOF'
#!/bin/sh
# Runs the job script (the last argument) in the background; prints its id.
script=
for arg; do script=$arg; done
id=$(($(ls "$FAKE_SLURM_JOBS" | grep -c 'args$') + 1000))
printf '%s\n' "$@" > "$FAKE_SLURM_JOBS/$id.args"
log=$(printf '%s\n' "$@" | sed -n 's/^--output=//p' | sed "s/%x/job/; s/%j/$id/")
(sh "$script" > "${log:-/dev/null}" 2>&1; echo $? > "$FAKE_SLURM_JOBS/$id.status") </dev/null >/dev/null 2>&1 &
echo "$id"
EOF
cat > "$fake/bin/sacct" <<'EOF'
#!/bin/sh
# sacct -j ID ...: the state of a job the stand-in sbatch ran.
[ -f "$FAKE_SLURM_JOBS/$2.args" ] || exit 0
if [ ! -f "$FAKE_SLURM_JOBS/$2.status" ]; then echo RUNNING
elif [ "$(cat "$FAKE_SLURM_JOBS/$2.status")" = 0 ]; then echo COMPLETED
else echo FAILED; fi
EOF
printf '#!/bin/sh\nexit 0\n' > "$fake/bin/scancel"
chmod +x "$fake/bin/"*
if (cd "$clone" && env -u SLURM_CONF FAKE_SLURM_JOBS=$fake/jobs PATH=$fake/bin:$PATH \
      snakemake --profile "$root/workflow/profiles/slurm" --latency-wait 5 \
        --max-status-checks-per-second 10 \
        --config kalmot=build/kalmot outdir=results-fake threads=2) > "$work/fake.log" 2>&1; then
  pass "a run through the SLURM profile, stand-in sbatch"
else
  fail "a run through the SLURM profile, stand-in sbatch"
  show_log "$work/fake.log"
fi
expect "one sbatch per genome, each with its cores, memory and time" \
  test "$(cat "$fake"/jobs/*.args 2>/dev/null | grep -cE '^(--cpus-per-task=2|--mem=[0-9]+M|--time=[0-9]+)$')" -eq 6 \
       -a "$(ls "$fake/jobs" | grep -c 'args$')" -eq 2
expect "the stand-in cluster run gives the local run's summary" \
  cmp -s "$clone/results-fake/summary.tsv" "$clone/results/summary.tsv"

# 8. A real SLURM cluster: slurmctld and slurmd on this machine, as
#    tests/workflow/slurm_cluster.sh starts them (.ci/run does).
if [ -n "${SLURM_CONF:-}" ] && sinfo -h >/dev/null 2>&1; then
  echo "slurm: $(sinfo -h -o '%P %a %D %T %N' | head -n 1)"
  rm -rf "$clone/logs/slurm"
  start=$(now_ms)
  if (cd "$clone" && snakemake --profile "$root/workflow/profiles/slurm" --latency-wait 10 \
        --max-status-checks-per-second 5 \
        --config kalmot=build/kalmot outdir=results-slurm threads=1) > "$work/slurm.log" 2>&1; then
    pass "a run through the SLURM profile on a real SLURM cluster"
  else
    fail "a run through the SLURM profile on a real SLURM cluster"
    show_log "$work/slurm.log"
  fi
  echo "  (the real SLURM run took $(($(now_ms) - start)) ms)"
  ids=$(sed -n 's/.*Submitted group job .* with external jobid '"'"'\([0-9]*\)'"'"'.*/\1/p' "$work/slurm.log" | sort -u)
  echo "slurm: jobs $(echo $ids)"
  expect "SLURM ran one job per genome" test "$(echo $ids | wc -w)" -eq 2
  states=$(for id in $ids; do scontrol show job "$id" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p'; done | sort -u)
  expect "SLURM reports every job COMPLETED ($(echo $states))" test "$states" = COMPLETED
  expect "every job's SLURM log is written" test "$(ls "$clone/logs/slurm" 2>/dev/null | wc -l)" -eq 2
  expect "the real cluster run gives the local run's summary" \
    cmp -s "$clone/results-slurm/summary.tsv" "$clone/results/summary.tsv"
  # status.sh on real jobs: one that ends well, one that fails, one purged.
  ok_id=$(sbatch --parsable --time=1 --mem=10M --output=/dev/null --wrap true)
  bad_id=$(sbatch --parsable --time=1 --mem=10M --output=/dev/null --wrap 'exit 3')
  for _ in $(seq 100); do
    s1=$(sh "$root/workflow/profiles/slurm/status.sh" "$ok_id")
    s2=$(sh "$root/workflow/profiles/slurm/status.sh" "$bad_id")
    [ "$s1" != running ] && [ "$s2" != running ] && break
    sleep 0.2
  done
  expect "status.sh: a real job that ends well is success" test "$s1" = success
  expect "status.sh: a real job that exits 3 is failed" test "$s2" = failed
  expect "status.sh: a job id SLURM no longer knows is failed" \
    test "$(sh "$root/workflow/profiles/slurm/status.sh" 99999999)" = failed
elif [ "${KALMOT_REQUIRE_SLURM:-0}" = 1 ]; then
  fail "a real SLURM cluster (SLURM_CONF unset or sinfo refused: tests/workflow/slurm_cluster.sh start DIR)"
else
  echo "skip: no SLURM cluster (start one with tests/workflow/slurm_cluster.sh start DIR)"
fi

# 9. The report as a browser shows it, at 1 400 px.
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -n "$browser" ]; then
  count_checks "$py" "$here/browser_check.py" "$browser" "$big/results/report.html"
elif [ "${KALMOT_REQUIRE_BROWSER:-0}" = 1 ]; then
  fail "headless Chromium for the report (Debian package chromium)"
else
  echo "skip: no chromium for the report check"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
