#!/usr/bin/env bash
# The multi-genome workflow end to end, in scratch folders:
#  - the README's command in a copy of the project's files, as on a fresh clone;
#  - a sample sheet of the bundled examples, every real file of DATA_DIR, a
#    genome in each other compression, one with options of its own and a copy
#    of a real file with a bad byte, which must fail alone and be named;
#  - a dry run through the SLURM profile, where sbatch is absent, and a real
#    run through it with a stand-in sbatch that runs the jobs here;
#  - sample sheets and settings the workflow must refuse, with their reason.
# Every output is checked by check_outputs.py against kalmot run directly and
# figures recomputed from kalmot's rows.
#
#   tests/workflow/run.sh KALMOT_BIN DATA_DIR
#
# Needs snakemake (7.x) and matplotlib, Debian packages snakemake and
# python3-matplotlib, and bzip2, xz and zstd for the compressed copies.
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

pass() { passed=$((passed + 1)); echo "ok $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
expect() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# A run's log, shown when a check on it failed.
show_log() { sed 's/^/  | /' "$1" | tail -n 30; }

# Runs check_outputs.py in a run's folder and counts its checks.
check_outputs() {
  local folder=$1 results=$2 expected=$3 out status
  out=$(cd "$folder" && python3 "$here/check_outputs.py" "$kalmot" "$results" "$expected" 2>&1)
  status=$?
  printf '%s\n' "$out"
  passed=$((passed + $(printf '%s\n' "$out" | grep -c '^ok ')))
  failed=$((failed + $(printf '%s\n' "$out" | grep -c '^FAIL ')))
  if [ "$status" -ne 0 ] && ! printf '%s\n' "$out" | grep -q '^FAIL '; then
    fail "check_outputs.py stopped with status $status"
  fi
}

# The one line of the fenced block after "<!-- command:NAME -->".
readme_command() {
  awk -v marker="<!-- command:$1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inblock) exit; inblock = 1; next }
    found && inblock { print; exit }' "$root/README.md"
}

for tool in snakemake:snakemake bzip2:bzip2 xz:xz-utils zstd:zstd; do
  command -v "${tool%:*}" >/dev/null || fail "${tool%:*} is not installed (Debian package ${tool#*:})"
done
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || fail "matplotlib is not installed (Debian package python3-matplotlib)"
echo "snakemake $(snakemake --version)"
case $(snakemake --version) in
  7.*) pass "snakemake is 7.x, as Debian ships it" ;;
  *) fail "snakemake is $(snakemake --version), not 7.x" ;;
esac

# 1. The README's command on a copy of the project's files, with kalmot
#    where the build puts it: the bundled genomes, from the default folder.
clone=$work/clone
mkdir -p "$clone/build"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard -- workflow examples README.md |
    xargs -0 cp --parents -t "$clone")
else
  cp -R "$root/workflow" "$root/examples" "$root/README.md" "$clone"
fi
ln -s "$kalmot" "$clone/build/kalmot"
command=$(readme_command workflow)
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
  printf 'name\tpath\tformat\toptions\toutcome\n' > "$work/readme.expected"
  printf 'cor6_6\texamples/cor6_6.gb\tgenbank\t--lenient\tok\n' >> "$work/readme.expected"
  printf 'ests\texamples/ests.fa\tfasta\t--lenient\tok\n' >> "$work/readme.expected"
  check_outputs "$clone" results "$work/readme.expected"
fi

# 2. A sample sheet: the examples, every real file, other compressions, a
#    genome with options of its own, and a file that must fail.
big=$work/big
mkdir -p "$big/genomes"
sheet=$big/samples.tsv
expected=$big/expected.tsv
printf 'name\tpath\tformat\toptions\n' > "$sheet"
printf 'name\tpath\tformat\toptions\toutcome\n' > "$expected"
# add NAME PATH_IN_SHEET FORMAT_COLUMN FORMAT OPTIONS OUTCOME
add() {
  local path=$2
  case $path in /*) ;; *) path=$big/$path ;; esac
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$5" >> "$sheet"
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$path" "$4" "${5:---lenient}" "$6" >> "$expected"
}
name_of() { basename "$1" | sed -E 's/\.(gz|bz2|xz|zst)$//; s/\.(gb|gbk|gbff|fa|fasta|fna)$//'; }
add cor6_6 "$root/examples/cor6_6.gb" "" genbank "" ok
add ests "$root/examples/ests.fa" "" fasta "" ok
add ests_normal "$root/examples/ests_normal.seq" normal normal "" ok
for f in "$data"/fasta/*.fa "$data"/fasta/*.fa.gz; do
  add "$(name_of "$f")" "$f" "" fasta "" ok
done
for f in "$data"/genbank/*; do
  add "$(name_of "$f")" "$f" "" genbank "" ok
done
xz -c "$data/fasta/emboss_z83307.fa" > "$big/genomes/z83307.fa.xz"
add z83307_xz genomes/z83307.fa.xz "" fasta "" ok
bzip2 -c "$data/genbank/biopython_NC_005816.gb" > "$big/genomes/NC_005816.gbk.bz2"
add NC_005816_bz2 genomes/NC_005816.gbk.bz2 "" genbank "" ok
zstd -q -c "$data/fasta/bioperl_dbfa_1.fa" > "$big/genomes/dbfa.fasta.zst"
add dbfa_zst genomes/dbfa.fasta.zst "" fasta "" ok
add NC_001284_six "$data/genbank/bioperl_NC_001284.gbk" "" genbank "--lenient --min-copies 2=6,3=6,4=6" ok
# A real file with one base turned into a byte no reader accepts, halfway.
python3 - "$data/fasta/bioperl_dbfa_1.fa" "$big/genomes/dbfa_bad_byte.fa" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"\n", len(data) // 2) + 5
open(sys.argv[2], "wb").write(data[:at] + b"!" + data[at + 1:])
EOF
add dbfa_bad_byte genomes/dbfa_bad_byte.fa "" fasta "" fail
genomes=$(($(wc -l < "$sheet") - 1))

start=$(date +%s%N)
if (cd "$big" && snakemake -s "$root/workflow/Snakefile" --cores 4 \
      --config kalmot="$kalmot" samples="$sheet") > "$work/big.log" 2>&1; then
  pass "the workflow runs on $genomes genomes, one of them failing"
else
  fail "the workflow runs on $genomes genomes, one of them failing"
  show_log "$work/big.log"
fi
echo "  (took $((($(date +%s%N) - start) / 1000000)) ms)"
check_outputs "$big" results "$expected"
six=$big/results/genomes/NC_001284_six/loci.tsv
expect "a sheet's options reach kalmot: no locus under 6 copies" \
  awk -F '\t' 'NR > 1 && $6 < 6 { bad = 1 } END { exit bad || NR < 2 }' "$six"
expect "a sheet's options replace the default ones: fewer loci" \
  test "$(wc -l < "$six")" -lt "$(wc -l < "$big/results/genomes/bioperl_NC_001284/loci.tsv")"
for copy in z83307_xz:emboss_z83307 NC_005816_bz2:biopython_NC_005816 dbfa_zst:bioperl_dbfa_1; do
  expect "${copy%%:*}: the rows of its unpacked twin" \
    cmp -s "$big/results/genomes/${copy%%:*}/loci.tsv" "$big/results/genomes/${copy##*:}/loci.tsv"
done

# 3. A dry run through the SLURM profile, where there is no sbatch. A dry
#    run caps threads at --cores, 1 unless given.
mkdir -p "$work/dry"
if command -v sbatch >/dev/null; then
  fail "no sbatch on PATH for the dry run (this machine has one)"
elif (cd "$work/dry" && snakemake -s "$root/workflow/Snakefile" -n --cores 4 \
        --profile "$root/workflow/profiles/slurm" \
        --config kalmot="$kalmot" samples="$sheet" threads=2) > "$work/dry.log" 2>&1; then
  pass "a dry run through the SLURM profile"
  expect "the dry run plans kalmot and the figures of each genome" \
    awk -v n="$genomes" '$1 == "kalmot" && $2 == n { k = 1 } $1 == "genome" && $2 == n { g = 1 } END { exit !(k && g) }' "$work/dry.log"
  expect "the dry run gives each kalmot its threads (--threads 2)" \
    test "$(grep -c -- "--loci --format tsv --threads 2 " "$work/dry.log")" -eq "$genomes"
  expect "the dry run writes no output" test ! -e "$work/dry/results"
else
  fail "a dry run through the SLURM profile"
  show_log "$work/dry.log"
fi

# 4. The same profile for real, with stand-ins for sbatch and sacct that run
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
if (cd "$clone" && FAKE_SLURM_JOBS=$fake/jobs PATH=$fake/bin:$PATH \
      snakemake --profile "$root/workflow/profiles/slurm" --latency-wait 5 \
        --max-status-checks-per-second 10 \
        --config kalmot=build/kalmot outdir=results-slurm threads=2) > "$work/slurm.log" 2>&1; then
  pass "a run through the SLURM profile, stand-in sbatch"
else
  fail "a run through the SLURM profile, stand-in sbatch"
  show_log "$work/slurm.log"
fi
expect "one sbatch per genome, each with its cores, memory and time" \
  test "$(cat "$fake"/jobs/*.args 2>/dev/null | grep -cE '^(--cpus-per-task=2|--mem=[0-9]+M|--time=[0-9]+)$')" -eq 6 \
       -a "$(ls "$fake/jobs" | grep -c 'args$')" -eq 2
expect "every job's SLURM log is written" test "$(ls "$clone/logs/slurm" 2>/dev/null | wc -l)" -eq 2
expect "the cluster run gives the local run's summary" \
  cmp -s "$clone/results-slurm/summary.tsv" "$clone/results/summary.tsv"

# 5. What the workflow refuses, before running anything, and why.
refused() {
  local what=$1 config=$2 reason=$3 folder
  folder=$(mktemp -d "$work/refused.XXXXXX")
  cp "$work/sheet" "$folder/samples.tsv" 2>/dev/null
  if (cd "$folder" && snakemake -s "$root/workflow/Snakefile" --cores 1 \
        --config kalmot="$kalmot" $config) > "$folder/log" 2>&1; then
    fail "refused: $what (it ran)"
  elif grep -qF -- "$reason" "$folder/log"; then
    pass "refused: $what"
  else
    fail "refused: $what (no '$reason' in its messages)"
    show_log "$folder/log"
  fi
}
sheet_of() { printf 'name\tpath\tformat\n' > "$work/sheet"; printf '%b\n' "$@" >> "$work/sheet"; }
sheet_of "a\t$root/examples/ests.fa" "a\t$root/examples/cor6_6.gb"
refused "a name used twice" "samples=samples.tsv" "genome name 'a' is also used by"
sheet_of "a\t$root/examples/ests.fa" "b\tno-such-file.fa"
refused "a file that is not there" "samples=samples.tsv" "row 3: genome file not found"
sheet_of "a\t$root/examples/ests.fa\tembl"
refused "an unknown format" "samples=samples.tsv" "row 2: unknown format 'embl'"
sheet_of "a\t$root/examples/ests.out"
refused "a file whose format the name does not tell" "samples=samples.tsv" "cannot tell the format"
mkdir -p "$work/empty"
refused "a folder without genome files" "genomes=$work/empty" "no genome files in"
refused "a kalmot path where there is none" "kalmot=build/kalmot genomes=$root/examples" \
  "Missing input files for rule kalmot"
refused "a kalmot that is not on PATH" "kalmot=kalmot-not-installed genomes=$root/examples" \
  "kalmot not found on PATH as 'kalmot-not-installed'"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
