#!/usr/bin/env python3
"""Checks every output of one workflow run against kalmot itself and against
figures recomputed here from kalmot's own rows, without the workflow's code.

  check_outputs.py KALMOT RESULTS EXPECTED [TOP_MOTIFS PLOT_CLASSES]

EXPECTED is a tab-separated table with the columns name, path, format,
options and outcome (ok or fail): the genomes the run must have, each path
as the summary names it, relative to the folder this runs in.
Prints one "ok ..." or "FAIL ..." line per check."""

import base64
import bz2
import csv
import html.parser
import lzma
import os
import re
import shlex
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib
from collections import Counter

SVG = "{http://www.w3.org/2000/svg}"
FORMAT_WORD = {"genbank": ["-genbank"], "fasta": ["-fasta"], "normal": []}
TSV_HEADER = "record\tstart\tend\tmotif\tlength\tcopies\n"

results = {"passed": 0, "failed": 0}


def error_line_of(stderr):
    """kalmot's ERROR line: the hint after it, and warnings, are other lines."""
    lines = [l for l in stderr.splitlines() if l.startswith("ERROR:")]
    return lines[-1] if lines else ""


def check(what, condition, detail=""):
    if condition:
        results["passed"] += 1
        print(f"ok {what}")
    else:
        results["failed"] += 1
        print(f"FAIL {what}" + (f": {detail}" if detail else ""))
    return condition


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def unpack_command(path):
    with open(path, "rb") as f:
        head = f.read(6)
    if head.startswith(b"BZh"):
        return "bzip2 -dc"
    if head.startswith(b"\xfd7zXZ"):
        return "xz -dc"
    if head.startswith(b"\x28\xb5\x2f\xfd"):
        return "zstd -dcq"
    return "gzip -dcf"


def unpacked_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"BZh"):
        return bz2.decompress(data)
    if data.startswith(b"\xfd7zXZ"):
        return lzma.decompress(data)
    if data.startswith(b"\x28\xb5\x2f\xfd"):
        return subprocess.run(["zstd", "-dcq", path], capture_output=True, check=True).stdout
    return None  # kalmot reads plain and gzip files itself


def shell(command):
    return subprocess.run(["sh", "-c", command], capture_output=True, text=True, check=True).stdout.strip()


def independent_counts(path, fmt):
    """Bases and records by other means than the workflow's: GenBank from the
    LOCUS lengths (which kalmot checks the bases against), the others by
    deleting every non-letter of the lines that are neither headers nor
    comments."""
    cat = f"{unpack_command(path)} {shlex.quote(path)}"
    if fmt == "genbank":
        line = shell(f"{cat} | awk '$1 == \"LOCUS\" {{ s += $3; n++ }} END {{ print s + 0, n + 0 }}'")
    elif fmt == "fasta":
        line = shell(f"{cat} | grep -v -e '^>' -e '[;#]' | tr -cd 'A-Za-z' | wc -c") + " " + shell(f"{cat} | grep -c '^>' || true")
    else:
        line = shell(f"{cat} | grep -v -e SEQUENCE -e // -e '[;#]' | tr -cd 'A-Za-z' | wc -c") + " " + shell(f"{cat} | grep -c // || true")
    bases, records = line.split()
    return int(bases), int(records)


def class_name(motif):
    # All rotations of the motif and of its reverse complement, from the
    # doubled strings; the class is the least of them.
    pair = {"a": "t", "c": "g", "g": "c", "t": "a"}
    k = len(motif)
    forward = motif.lower()
    reverse = "".join(pair.get(b, b) for b in reversed(forward))
    return min((s + s)[i : i + k] for s in (forward, reverse) for i in range(k))


def parse_rows(text):
    rows = []
    lines = text.split("\n")
    for line in lines[1:]:
        if line:
            record, start, end, motif, length, copies = line.split("\t")
            rows.append((record, int(start), int(end), motif, int(length), int(copies)))
    return rows


def path_numbers(d):
    numbers = [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", d)]
    return list(zip(numbers[0::2], numbers[1::2]))


def svg_groups(root, prefix):
    return {g.get("id"): g for g in root.iter(f"{SVG}g") if (g.get("id") or "").startswith(prefix)}


def svg_texts(root):
    return [" ".join((t.text or "").split()) for t in root.iter(f"{SVG}text")]


def check_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if not check(f"{path} is a PNG", data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"):
        return
    width, height = struct.unpack(">II", data[16:24])
    check(f"{path} is {width}x{height}, at least 500x300", width >= 500 and height >= 300)
    idat = b""
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        if kind == b"IDAT":
            idat += data[pos + 8 : pos + 8 + length]
        pos += 12 + length
    pixels = zlib.decompress(idat)
    check(f"{path} holds a picture, not a blank", len(set(pixels)) > 32, f"{len(set(pixels))} byte values")


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.text = []
        self.images = []
        self.links = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "img":
            self.images.append(attrs.get("src", ""))
        if tag == "a":
            self.links.append(attrs.get("href", ""))

    def handle_data(self, data):
        self.text.append(data)


def main():
    kalmot, out, expected_path = sys.argv[1:4]
    top_n = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    plot_classes = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    expected = read_tsv(expected_path)
    summary = read_tsv(f"{out}/summary.tsv")
    by_name = {row["genome"]: row for row in summary}
    check(
        "the summary has one row per genome, by name",
        [row["genome"] for row in summary] == sorted(e["name"] for e in expected),
        f"{[row['genome'] for row in summary]}",
    )
    lengths = sorted(int(c[len("loci_k"):]) for c in (summary[0] if summary else {}) if c.startswith("loci_k"))
    check("the summary counts motif lengths 2, 3 and 4", set(lengths) >= {2, 3, 4}, f"{lengths}")

    all_rows = {}
    bases_of = {}
    stderr_of = {}
    for e in expected:
        name, path, fmt = e["name"], e["path"], e["format"]
        where = f"{out}/genomes/{name}"
        options = shlex.split(e["options"])
        command = [kalmot, "--loci", "--format", "tsv", "--threads", "1"] + options + FORMAT_WORD[fmt]
        data = unpacked_bytes(path)
        run = subprocess.run(command + (["-"] if data is not None else [path]), input=data, capture_output=True)
        stderr_of[name] = run.stderr.decode(errors="replace")
        want_status = 0 if e["outcome"] == "ok" else 255
        check(f"{name}: kalmot itself exits {want_status}", run.returncode == want_status, f"{run.returncode}")
        with open(f"{where}/loci.tsv", "rb") as f:
            tsv = f.read()
        check(f"{name}: loci.tsv is kalmot's own output", tsv == run.stdout)
        with open(f"{where}/kalmot.log", "rb") as f:
            check(f"{name}: kalmot.log is kalmot's own standard error", f.read() == run.stderr)
        with open(f"{where}/status") as f:
            check(f"{name}: status holds kalmot's exit status", f.read() == f"{run.returncode}\n")
        text = tsv.decode()
        if want_status == 0:
            check(f"{name}: loci.tsv opens with its header", text.startswith(TSV_HEADER))
        rows = parse_rows(text)
        all_rows[name] = rows
        bed_want = "".join(f"{r}\t{s - 1}\t{t}\t({m}){c}\n" for r, s, t, m, _, c in rows)
        with open(f"{where}/loci.bed") as f:
            check(f"{name}: loci.bed holds the TSV rows as BED4", f.read() == bed_want)

        row = by_name.get(name)
        if not check(f"{name}: in the summary", row is not None):
            continue
        bases, records = independent_counts(path, fmt)
        bases_of[name] = bases
        check(f"{name}: file, format and status", (row["file"], row["format"], row["status"]) == (path, fmt, str(run.returncode)),
              f"{row['file']} {row['format']} {row['status']}")
        check(f"{name}: bases {bases} and records {records}", (row["bases"], row["records"]) == (str(bases), str(records)),
              f"summary says {row['bases']} bases, {row['records']} records")
        if want_status != 0:
            error = error_line_of(stderr_of[name])
            check(f"{name}: the summary gives kalmot's error line", row["error"] == error and error.startswith("ERROR:"),
                  f"{row['error']!r} vs {error!r}")
            check(f"{name}: no figures for a failed genome", all(row[c] == "" for c in row if c.startswith(("loci", "per_mbase", "top", "longest"))))
            continue
        check(f"{name}: no error", row["error"] == "")
        per_k = Counter(r[4] for r in rows)
        check(f"{name}: loci and loci by motif length",
              [row["loci"]] + [row[f"loci_k{k}"] for k in lengths] == [str(len(rows))] + [str(per_k[k]) for k in lengths])
        check(f"{name}: every motif length is counted", set(per_k) <= set(lengths), f"{sorted(per_k)}")

        def near(cell, count):
            want = count * 1e6 / bases
            return re.fullmatch(r"\d+\.\d\d", cell) is not None and abs(float(cell) - want) <= 0.0051

        check(f"{name}: loci per Mbase, all and by motif length",
              near(row["loci_per_mbase"], len(rows)) and all(near(row[f"per_mbase_k{k}"], per_k[k]) for k in lengths),
              f"{row['loci_per_mbase']} for {len(rows)} loci in {bases} bases")
        classes = Counter(class_name(r[3]) for r in rows)
        top = sorted(classes.items(), key=lambda kv: (-kv[1], kv[0]))[:top_n]
        check(f"{name}: the {top_n} commonest motif classes", row["top_motifs"] == ",".join(f"{c}:{n}" for c, n in top),
              f"{row['top_motifs']}")
        longest = None
        for r in rows:
            if longest is None or r[2] - r[1] > longest[2] - longest[1]:
                longest = r
        if longest:
            text = f"{longest[0]}:{longest[1]}-{longest[2]} ({longest[3]}){longest[5]}"
            check(f"{name}: the longest locus", (row["longest_locus"], row["longest_bases"]) == (text, str(longest[2] - longest[1] + 1)),
                  f"{row['longest_locus']} vs {text}")
        else:
            check(f"{name}: no longest locus without loci", row["longest_locus"] == "")

    failed = [e for e in expected if e["outcome"] != "ok"]
    failures = read_tsv(f"{out}/failures.tsv")
    check("failures.tsv names each failed genome, its file and its error line",
          [(f["genome"], f["file"], f["status"], f["error"]) for f in failures]
          == [(e["name"], e["path"], "255", error_line_of(stderr_of[e["name"]])) for e in sorted(failed, key=lambda e: e["name"])],
          f"{failures}")

    done = sorted(e["name"] for e in expected if e["outcome"] == "ok")
    class_want = []
    copy_want = []
    totals = Counter()
    for name in done:
        classes = Counter(class_name(r[3]) for r in all_rows[name])
        totals.update(classes)
        for c, n in classes.items():
            class_want.append((name, c, str(len(c)), str(n)))
        copies = Counter((r[4], r[5]) for r in all_rows[name])
        for (k, c), n in copies.items():
            copy_want.append((name, str(k), str(c), str(n)))
    class_rows = read_tsv(f"{out}/motif_classes.tsv")
    check("motif_classes.tsv: loci per genome and class",
          sorted((r["genome"], r["class"], r["length"], r["loci"]) for r in class_rows) == sorted(class_want))
    check("motif_classes.tsv: loci per Mbase",
          all(abs(float(r["per_mbase"]) - int(r["loci"]) * 1e6 / bases_of[r["genome"]]) <= 0.0051 for r in class_rows))
    check("copy_numbers.tsv: loci per genome, motif length and copies",
          sorted((r["genome"], r["length"], r["copies"], r["loci"]) for r in read_tsv(f"{out}/copy_numbers.tsv")) == sorted(copy_want))

    for name in ("loci_per_mbase", "motif_classes", "copy_numbers"):
        check_png(f"{out}/plots/{name}.png")

    # Loci per Mbase: one bar per genome and motif length, its height in
    # proportion to the summary's figure.
    root = ET.parse(f"{out}/plots/loci_per_mbase.svg").getroot()
    check("loci_per_mbase.svg: its title", "Loci per Mbase by motif length" in svg_texts(root))
    bars = svg_groups(root, "bar:")
    want_bars = {f"bar:{g}:{k}" for g in done for k in lengths}
    check("loci_per_mbase.svg: one bar per completed genome and motif length", set(bars) == want_bars,
          f"{sorted(set(bars) ^ want_bars)[:5]}")
    scale = []
    for gid in sorted(set(bars) & want_bars):
        _, g, k = gid.split(":")
        points = path_numbers(bars[gid].find(f"{SVG}path").get("d"))
        height = max(y for _, y in points) - min(y for _, y in points)
        value = float(by_name[g][f"per_mbase_k{k}"])
        scale.append((value, height, gid))
    positive = [h / v for v, h, _ in scale if v > 0]
    check("loci_per_mbase.svg: bar heights follow loci per Mbase",
          positive and max(positive) / min(positive) < 1.001 and all(h < 1e-3 for v, h, _ in scale if v == 0),
          f"{scale[:4]}")
    check("loci_per_mbase.svg: every completed genome is labelled", set(done) <= set(svg_texts(root)))

    # Motif classes: the commonest classes over all genomes, in order, and
    # the heat map of each genome's classes.
    root = ET.parse(f"{out}/plots/motif_classes.svg").getroot()
    texts = svg_texts(root)
    check("motif_classes.svg: its two panel titles",
          {"Commonest motif classes, all genomes", "Motif classes per genome (loci per Mbase)"} <= set(texts))
    order = [c for c, _ in sorted(totals.items(), key=lambda kv: (-kv[1], kv[0]))[:plot_classes]]
    class_bars = svg_groups(root, "class:")
    drawn = [gid[len("class:"):] for gid in class_bars]
    check("motif_classes.svg: the commonest classes, commonest first", drawn == order, f"{drawn[:5]} vs {order[:5]}")
    widths = []
    for c in drawn:
        points = path_numbers(class_bars[f"class:{c}"].find(f"{SVG}path").get("d"))
        widths.append(max(x for x, _ in points) - min(x for x, _ in points))
    check("motif_classes.svg: longer bars for more loci",
          all((w1 > w2) if totals[c1] > totals[c2] else abs(w1 - w2) < 1e-3
              for (c1, w1), (c2, w2) in zip(zip(drawn, widths), zip(drawn[1:], widths[1:]))), f"{widths[:5]}")
    check("motif_classes.svg: a heat map", any(True for _ in root.iter(f"{SVG}image")))

    # Copy numbers: a panel per motif length, a falling curve per genome
    # with a step for each copy number found.
    root = ET.parse(f"{out}/plots/copy_numbers.svg").getroot()
    texts = svg_texts(root)
    check("copy_numbers.svg: a panel per motif length", all(f"Copy numbers, {k}-base motifs" in texts for k in lengths))
    lines = svg_groups(root, "copies:")
    want_lines = {}
    for name in done:
        for k in lengths:
            values = {r[5] for r in all_rows[name] if r[4] == k}
            if values:
                want_lines[f"copies:{name}:{k}"] = len(values)
    check("copy_numbers.svg: one curve per completed genome and motif length with loci",
          set(lines) == set(want_lines), f"{sorted(set(lines) ^ set(want_lines))[:5]}")
    steps_ok = True
    for gid, n in want_lines.items():
        if gid not in lines:
            continue
        points = path_numbers(lines[gid].find(f"{SVG}path").get("d"))
        ys = [y for _, y in points]
        # steps-post: two points per copy number but the last
        if len(points) != 2 * n - 1 or any(b < a - 1e-6 for a, b in zip(ys, ys[1:])):
            steps_ok = False
            print(f"  {gid}: {len(points)} points for {n} copy numbers")
    check("copy_numbers.svg: each curve steps at each copy number and only falls", steps_ok)

    page = Page()
    with open(f"{out}/report.html") as f:
        page.feed(f.read())
    text = " ".join(" ".join(page.text).split())
    check("report.html: names every genome", all(e["name"] in text for e in expected))
    check("report.html: names each failed genome's file and error line",
          all(e["path"] in text and error_line_of(stderr_of[e["name"]]) in text for e in failed))
    embedded = []
    for src in page.images:
        if src.startswith("data:image/png;base64,"):
            embedded.append(base64.b64decode(src.split(",", 1)[1]))
    pngs = []
    for name in ("loci_per_mbase", "motif_classes", "copy_numbers"):
        with open(f"{out}/plots/{name}.png", "rb") as f:
            pngs.append(f.read())
    check("report.html: shows the three plots", embedded == pngs)
    missing = [h for h in page.links if not os.path.exists(os.path.join(out, h))]
    check("report.html: every link leads to a file", page.links and not missing, f"{missing[:3]}")

    return 1 if results["failed"] else 0


sys.exit(main())
