#!/usr/bin/env python3
"""Checks of the workflow's own pieces, without Snakemake:

- the reader of kalmot's statistics table (--stats), on small tables;
- the genome styles of the copy-number plot: 25 genomes, each told apart;
- the names a folder's files get, and the options the workflow refuses.

Prints one "ok ..." or "FAIL ..." line per check."""

import os
import sys
import tempfile
import types
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "workflow", "scripts"))
import genome_stats  # noqa: E402
import kalmot_wf  # noqa: E402

failed = 0


def check(what, condition, detail=""):
    global failed
    print(("ok " if condition else "FAIL ") + what + ("" if condition else f": {detail}"))
    failed += not condition


work = tempfile.mkdtemp()


def table(name, text):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(text.encode("utf-8", "surrogateescape"))
    return path


HEADER = "record\tbases\tacgt\tclass\tk\tloci\tbases_in_loci\n"
# Two records, the second named '*' itself and with a non-UTF-8 byte in
# the first one's name; then the rows over all records.
BODY = (
    "r\udcff1\t100\t90\tall\t\t3\t40\n"
    "r\udcff1\t100\t90\tac\t2\t2\t30\n"
    "r\udcff1\t100\t90\ta\t1\t1\t10\n"
    "*\t50\t50\tall\t\t1\t12\n"
    "*\t50\t50\tagg\t3\t1\t12\n"
    "*\t150\t140\tall\t\t4\t52\n"
    "*\t150\t140\tac\t2\t2\t30\n"
    "*\t150\t140\ta\t1\t1\t10\n"
    "*\t150\t140\tagg\t3\t1\t12\n"
)
cases = [
    ("with its header row", HEADER + BODY),
    ("without a header row", BODY),
    ("with CRLF line ends", (HEADER + BODY).replace("\n", "\r\n")),
]
for what, text in cases:
    try:
        records, totals = genome_stats.read_kalmot_stats(table("stats.tsv", text))
        got = ([r["record"] for r in records], totals["bases"], totals["acgt"],
               {c: v[1] for c, v in totals["classes"].items()})
        want = (["r\udcff1", "*"], 150, 140, {"all": 4, "ac": 2, "a": 1, "agg": 1})
        check(f"stats reader {what}: two records, one named '*', then the totals", got == want, f"{got}")
    except Exception as error:  # noqa: BLE001
        check(f"stats reader {what}", False, repr(error))
for what, text in [("no rows over all records", HEADER + "r\t1\t1\tall\t\t0\t0\n"), ("a short row", "r\t1\t1\tall\n")]:
    try:
        genome_stats.read_kalmot_stats(table("bad.tsv", text))
        check(f"stats reader refuses a table with {what}", False, "it read it")
    except ValueError:
        check(f"stats reader refuses a table with {what}", True)

# The names of a folder's files: a wildcard value and a plain folder name.
for stem, want in [("br{ace}", "br_ace_"), ("-dash", "_dash"), (".dot", "_dot"), ("+plus", "_plus"),
                   ("_under", "_under"), ("a b\udce9", "a_b_"), ("", "_"), ("NC_1.2", "NC_1.2")]:
    got = kalmot_wf.wildcard_name(stem)
    check(f"file stem {stem!r} is genome {want!r}", got == want and kalmot_wf.GENOME_NAME.match(got), got)
for name, want in [("x.fna.gz", ("x", "fasta")), ("x.FSA", ("x", "fasta")), ("x.gbff.zst", ("x", "genbank")),
                   ("x.fq.bz2", ("x", "fastq")), ("x.fa.tar", ("x.fa.tar", None)), ("x.gz", ("x.gz", None))]:
    check(f"file name {name}: stem and format", kalmot_wf.split_name(name) == want, f"{kalmot_wf.split_name(name)}")

# Options the workflow refuses, and why; kalmot's own --help says which
# options exist and which take a value.
HELP = "  --lenient  x\n  --min-copies LIST  y\n  --format NAME  z\n  --threads N  t\n"
for text, reason in [("--format bed", "--format cannot be given here"), ("--min-copies '2=6", "a quote is left open"),
                     ("-fasta", "is not a kalmot option"), ("--min-copies", "needs a value"),
                     ("--nope", "not an option of this kalmot"), ("--threads 2", "the threads setting"),
                     ("--min-copies=2=6", "two words"), ("--lenient x.fa", "'x.fa' is not a kalmot option")]:
    try:
        kalmot_wf.check_options(text, HELP)
        check(f"options {text!r} refused", False, "taken")
    except ValueError as error:
        check(f"options {text!r} refused: {reason}", reason in str(error), str(error))
check("options '--lenient --min-copies 2=6' taken",
      kalmot_wf.check_options("--lenient --min-copies 2=6", HELP) == ["--lenient", "--min-copies", "2=6"])
check("the last --min-copies is in force",
      kalmot_wf.min_copies_of(["--min-copies", "1=10", "--lenient", "--min-copies", "2=6"], "2=4") == "2=6")

# 25 genomes on the copy-number plot: each its own colour, marker and dash.
sys.argv = ["plots"]
import plots  # noqa: E402

genomes = [f"g{i:02d}" for i in range(25)]
summary = [{"genome": g, "min_copies": "2=4", "per_mbase_k2": "1.00"} for g in genomes]
copies = [{"genome": g, "length": "2", "copies": str(c), "loci": str(i + c)} for i, g in enumerate(genomes) for c in (4, 5, 9)]
out = os.path.join(work, "plots")
os.makedirs(out)
plots.copy_numbers(summary, copies, [2], "", out)
root = ET.parse(os.path.join(out, "copy_numbers.svg")).getroot()
SVG, XLINK = "{http://www.w3.org/2000/svg}", "{http://www.w3.org/1999/xlink}"
styles = {}
for g in root.iter(f"{SVG}g"):
    gid = g.get("id") or ""
    if gid.startswith("copies:"):
        path = g.find(f"{SVG}path")
        style = path.get("style") or ""
        stroke = [p.split(":", 1)[1].strip() for p in style.split(";") if p.strip().startswith("stroke:")]
        dash = [p for p in style.split(";") if "dasharray" in p]
        marker = sorted({u.get(f"{XLINK}href") for u in g.iter(f"{SVG}use")})
        styles[gid] = (tuple(stroke), tuple(dash), tuple(marker))
check("copy-number plot: a curve per genome of 25", len(styles) == 25, f"{len(styles)}")
check("copy-number plot: 25 genomes, 25 different looks", len(set(styles.values())) == 25, f"{len(set(styles.values()))}")
png = os.path.join(out, "copy_numbers.png")
with open(png, "rb") as f:
    data = f.read()
width = int.from_bytes(data[16:20], "big")
check(f"copy-number plot of one length is {width} px wide, within the report's 1 400", width <= 1400)

# A motif length some genomes were not scanned for: NA, no bar.
summary = [{"genome": "a", "min_copies": "2=4", "per_mbase_k2": "10.00", "per_mbase_k3": "NA"},
           {"genome": "b", "min_copies": "2=4,3=4", "per_mbase_k2": "1000.00", "per_mbase_k3": "5.00"}]
plots.loci_per_mbase(summary, [2, 3], plots.threshold_note(summary), out)
root = ET.parse(os.path.join(out, "loci_per_mbase.svg")).getroot()
ids = {g.get("id") for g in root.iter(f"{SVG}g") if g.get("id")}
check("loci per Mbase: NA and no bar where a length was not scanned",
      "na:a:3" in ids and "bar:a:3" not in ids and {"bar:a:2", "bar:b:2", "bar:b:3"} <= ids, f"{sorted(ids)[:8]}")
texts = [" ".join((t.text or "").split()) for t in root.iter(f"{SVG}text")]
check("loci per Mbase: says the genomes were scanned with different thresholds",
      any(t.startswith("Genomes scanned with different thresholds") for t in texts))

sys.exit(1 if failed else 0)
