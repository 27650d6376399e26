#!/usr/bin/env python3
"""Checks every output of one workflow run against kalmot itself and against
figures recomputed here from kalmot's own rows, without the workflow's code.

  check_outputs.py KALMOT RESULTS EXPECTED [SKIPPED]

EXPECTED is a tab-separated table with the columns name, path, format,
options, min_copies and outcome (ok or fail): the genomes the run must have,
each path as the summary names it, relative to the folder this runs in;
options as the summary shows them, min_copies the thresholds in force.
SKIPPED, a table of file and reason, lists the files the run must leave
aside (the reason is a part of the one given).
Prints one "ok ..." or "FAIL ..." line per check."""

import base64
import html.parser
import math
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib
from collections import Counter

SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"
FORMAT_WORD = {"genbank": ["-genbank"], "fasta": ["-fasta"], "fastq": ["-fastq"], "normal": []}
TSV_HEADER = b"record\tstart\tend\tmotif\tlength\tcopies\n"
SE = "surrogateescape"

results = {"passed": 0, "failed": 0}


def check(what, condition, detail=""):
    what = what.encode("utf-8", SE).decode("utf-8", "backslashreplace")
    if condition:
        results["passed"] += 1
        print(f"ok {what}")
    else:
        results["failed"] += 1
        print(f"FAIL {what}" + (f": {detail}" if detail else ""))
    return condition


def read_tsv(path):
    """Split on tabs and newlines only: a name may begin with a quote."""
    with open(path, encoding="utf-8", errors=SE, newline="") as f:
        lines = [l for l in f.read().split("\n") if l]
    header = lines[0].split("\t") if lines else []
    return [dict(zip(header, l.split("\t"))) for l in lines[1:]]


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


def shell(command):
    return subprocess.run(["sh", "-c", command], capture_output=True, check=True).stdout.decode().strip()


def independent_counts(path, fmt):
    """Letters, a/c/g/t letters and records by other means than the
    workflow's: GenBank letters from the LOCUS lengths (which kalmot checks
    the bases against), the rest by deleting what is not a letter from the
    lines that are neither headers nor comments."""
    cat = f"{unpack_command(path)} {shlex.quote(path)}"
    if fmt == "genbank":
        letters, records = shell(f"{cat} | awk '$1 == \"LOCUS\" {{ s += $3; n++ }} END {{ print s + 0, n + 0 }}'").split()
        acgt = shell(f"{cat} | awk '/^ORIGIN/ {{ on = 1; next }} /^\\/\\// {{ on = 0 }} on' | tr -cd 'acgtACGT' | wc -c")
    elif fmt == "fasta":
        body = f"{cat} | grep -v -e '^>' -e '[;#]'"
        letters, acgt = shell(f"{body} | tr -cd 'A-Za-z' | wc -c"), shell(f"{body} | tr -cd 'acgtACGT' | wc -c")
        records = shell(f"{cat} | grep -c '^>' || true")
    elif fmt == "fastq":
        # The sequence lines: from the '@' line to the '+' line, then as
        # many quality letters as bases are skipped.
        walk = ("awk 'st == 0 && /^@/ { n++; st = 1; len = 0; next } st == 1 && /^\\+/ { st = 2; owed = len; next } "
                "st == 1 { len += length($0); print; next } st == 2 { owed -= length($0); if (owed <= 0) st = 0 } "
                "END { print n > \"/dev/stderr\" }'")
        body = f"{cat} | {walk} 2>/dev/null"
        letters, acgt = shell(f"{body} | tr -cd 'A-Za-z' | wc -c"), shell(f"{body} | tr -cd 'acgtACGT' | wc -c")
        records = shell(f"{cat} | {walk} 2>&1 >/dev/null")
    else:
        body = f"{cat} | grep -v -e SEQUENCE -e // -e '[;#]'"
        letters, acgt = shell(f"{body} | tr -cd 'A-Za-z' | wc -c"), shell(f"{body} | tr -cd 'acgtACGT' | wc -c")
        records = shell(f"{cat} | grep -c // || true")
    return int(letters), int(acgt), int(records)


def class_name(motif):
    # All rotations of the motif and of its reverse complement, from the
    # doubled strings; the class is the least of them.
    pair = {"a": "t", "c": "g", "g": "c", "t": "a"}
    k = len(motif)
    forward = motif.lower()
    reverse = "".join(pair.get(b, b) for b in reversed(forward))
    return min((s + s)[i : i + k] for s in (forward, reverse) for i in range(k))


def parse_rows(data):
    rows = []
    for line in data.split(b"\n")[1:]:
        if line:
            record, start, end, motif, length, copies = line.decode("utf-8", SE).split("\t")
            rows.append((record, int(start), int(end), motif, int(length), int(copies)))
    return rows


def parse_kalmot_stats(path):
    """kalmot's own statistics table: the rows over all records ('*', the
    last ones) as {class: loci}, and their bases and a/c/g/t bases."""
    with open(path, encoding="utf-8", errors=SE) as f:
        lines = [l.split("\t") for l in f.read().split("\n") if l]
    if lines and lines[0] == ["record", "bases", "acgt", "class", "k", "loci", "bases_in_loci"]:
        lines = lines[1:]
    totals = []
    for cells in reversed(lines):
        if cells[0] != "*" or any(c[3] == cells[3] for c in totals):
            break
        totals.append(cells)
    records = sum(1 for c in lines[: len(lines) - len(totals)] if c[3] == "all")
    if not totals:
        return None
    return {
        "bases": int(totals[0][1]),
        "acgt": int(totals[0][2]),
        "records": records,
        "classes": {c[3]: int(c[5]) for c in totals if c[3] != "all" and int(c[5]) > 0},
    }


def path_numbers(d):
    numbers = [float(x) for x in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", d)]
    return list(zip(numbers[0::2], numbers[1::2]))


def svg_groups(root, prefix):
    return {g.get("id"): g for g in root.iter(f"{SVG}g") if (g.get("id") or "").startswith(prefix)}


def svg_texts(root):
    return [" ".join((t.text or "").split()) for t in root.iter(f"{SVG}text")]


def png_size(data):
    return struct.unpack(">II", data[16:24])


def check_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if not check(f"{path} is a PNG", data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"):
        return
    width, height = png_size(data)
    # The report's page is 1 400 px wide: a plot must be readable there.
    check(f"{path} is {width}x{height}: 500 to 1 400 px wide, at least 300 high",
          500 <= width <= 1400 and height >= 300)
    idat = b""
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        if data[pos + 4 : pos + 8] == b"IDAT":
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


def shown(text):
    """A name as the report shows it: a byte that is not UTF-8 as \\xNN."""
    return text.encode("utf-8", SE).decode("utf-8", "backslashreplace")


def error_line_of(stderr):
    """kalmot's ERROR line: the hint after it, and warnings, are other lines."""
    lines = [l for l in stderr.splitlines() if l.startswith("ERROR:")]
    return lines[-1] if lines else ""


def main():
    kalmot, out, expected_path = sys.argv[1:4]
    skipped_want = read_tsv(sys.argv[4]) if len(sys.argv) > 4 else []
    expected = read_tsv(expected_path)
    summary = read_tsv(f"{out}/summary.tsv")
    by_name = {row["genome"]: row for row in summary}
    help_text = subprocess.run([kalmot, "--help"], capture_output=True, text=True).stdout
    has_stats = re.search(r"^\s+--stats\b", help_text, re.M) is not None
    version = subprocess.run([kalmot, "--version"], capture_output=True, text=True).stdout.strip()
    print(f"  (kalmot {'writes' if has_stats else 'writes no'} --stats table: "
          f"{'bases checked against its own rows' if has_stats else 'bases counted by the workflow, checked by shell tools'})")
    check("the summary has one row per genome, by name",
          [row["genome"] for row in summary] == sorted(e["name"] for e in expected),
          f"{[row['genome'] for row in summary]}")
    lengths = sorted(int(c[len("loci_k"):]) for c in (summary[0] if summary else {}) if c.startswith("loci_k"))
    scanned_any = sorted({int(p.split("=")[0]) for e in expected for p in e["min_copies"].split(",")})
    check("the summary has a column per motif length any genome was scanned for", lengths == scanned_any,
          f"{lengths} vs {scanned_any}")

    all_rows, acgt_of, stderr_of, lengths_of = {}, {}, {}, {}
    work = tempfile.mkdtemp()
    for e in expected:
        name, path, fmt = e["name"], e["path"], e["format"]
        where = f"{out}/genomes/{name}"
        words = ["--min-copies", e["min_copies"]] + shlex.split(e["options"])
        stats_file = os.path.join(work, f"{name}.stats")
        command = [kalmot, "--loci", "--format", "tsv", "--threads", "1"]
        command += (["--stats", stats_file] if has_stats else []) + words + FORMAT_WORD[fmt] + [path]
        run = subprocess.run(command, capture_output=True)
        stderr_of[name] = run.stderr.decode("utf-8", SE)
        want_status = 0 if e["outcome"] == "ok" else 255
        check(f"{name}: kalmot itself exits {want_status}", run.returncode == want_status, f"{run.returncode}")
        with open(f"{where}/loci.tsv", "rb") as f:
            tsv = f.read()
        check(f"{name}: loci.tsv is kalmot's own output", tsv == run.stdout)
        with open(f"{where}/kalmot.log", "rb") as f:
            check(f"{name}: kalmot.log is kalmot's own standard error", f.read() == run.stderr)
        with open(f"{where}/status") as f:
            check(f"{name}: status holds kalmot's exit status", f.read() == f"{run.returncode}\n")
        own_stats = None
        if has_stats:
            with open(stats_file, "rb") as mine, open(f"{where}/kalmot_stats.tsv", "rb") as theirs:
                check(f"{name}: kalmot_stats.tsv is kalmot's own statistics table", mine.read() == theirs.read())
            own_stats = parse_kalmot_stats(stats_file)
        if want_status == 0:
            check(f"{name}: loci.tsv opens with its header", tsv.startswith(TSV_HEADER))
        rows = parse_rows(tsv)
        all_rows[name] = rows
        bed_want = b"".join(b"%s\t%d\t%d\t(%s)%d\n" % (r.encode("utf-8", SE), s - 1, t, m.encode(), c)
                            for r, s, t, m, _, c in rows)
        with open(f"{where}/loci.bed", "rb") as f:
            check(f"{name}: loci.bed holds the TSV rows as BED4", f.read() == bed_want)

        row = by_name.get(name)
        if not check(f"{name}: in the summary", row is not None):
            continue
        check(f"{name}: file, format, status, kalmot's version, options and thresholds",
              (row["file"], row["format"], row["status"], row["kalmot_version"], row["options"], row["min_copies"])
              == (path, fmt, str(run.returncode), version, e["options"], e["min_copies"]),
              f"{[row[c] for c in ('file', 'format', 'status', 'kalmot_version', 'options', 'min_copies')]}")
        if want_status != 0:
            error = error_line_of(stderr_of[name])
            check(f"{name}: the summary gives kalmot's error line", row["error"] == error and error.startswith("ERROR:"),
                  f"{row['error']!r} vs {error!r}")
            check(f"{name}: no figures for a failed genome",
                  all(row[c] == "" for c in row if c.startswith(("records", "bases", "acgt", "loci", "per_mbase", "top", "longest"))))
            continue
        letters, acgt, records = independent_counts(path, fmt)
        acgt_of[name] = acgt
        check(f"{name}: records {records}, bases {letters}, a/c/g/t {acgt}",
              (row["records"], row["bases"], row["acgt"]) == (str(records), str(letters), str(acgt)),
              f"summary says {row['records']} records, {row['bases']} bases, {row['acgt']} a/c/g/t")
        if own_stats is not None:
            check(f"{name}: records, bases and a/c/g/t are kalmot's own",
                  (row["records"], row["bases"], row["acgt"]) == tuple(str(own_stats[c]) for c in ("records", "bases", "acgt")))
            check(f"{name}: kalmot's loci per motif class are its rows'",
                  own_stats["classes"] == dict(Counter(class_name(r[3]) for r in rows)))
        check(f"{name}: no error", row["error"] == "")
        scanned = {int(p.split("=")[0]) for p in e["min_copies"].split(",")}
        lengths_of[name] = scanned
        per_k = Counter(r[4] for r in rows)
        want = [str(len(rows))] + [str(per_k[k]) if k in scanned else "NA" for k in lengths]
        check(f"{name}: loci by motif length, NA where not scanned",
              [row["loci"]] + [row[f"loci_k{k}"] for k in lengths] == want, f"{[row[f'loci_k{k}'] for k in lengths]} vs {want[1:]}")

        def near(cell, count):
            if acgt == 0:
                return cell == "NA"
            return re.fullmatch(r"\d+\.\d\d", cell) is not None and abs(float(cell) - count * 1e6 / acgt) <= 0.0051

        check(f"{name}: loci per Mbase of a/c/g/t, all and by motif length",
              near(row["loci_per_mbase"], len(rows))
              and all(near(row[f"per_mbase_k{k}"], per_k[k]) if k in scanned else row[f"per_mbase_k{k}"] == "NA" for k in lengths),
              f"{row['loci_per_mbase']} for {len(rows)} loci in {acgt} a/c/g/t")
        classes = Counter(class_name(r[3]) for r in rows)
        top = sorted(classes.items(), key=lambda kv: (-kv[1], kv[0]))[:10]
        check(f"{name}: the commonest motif classes", row["top_motifs"] == ",".join(f"{c}:{n}" for c, n in top),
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

    failed = sorted((e for e in expected if e["outcome"] != "ok"), key=lambda e: e["name"])
    failures = read_tsv(f"{out}/failures.tsv")
    check("failures.tsv names each failed genome, its file and its error line",
          [(f["genome"], f["file"], f["status"], f["error"]) for f in failures]
          == [(e["name"], e["path"], "255", error_line_of(stderr_of[e["name"]])) for e in failed], f"{failures}")
    skipped = read_tsv(f"{out}/skipped.tsv")
    check("skipped.tsv names each file left aside, with its reason",
          len(skipped) == len(skipped_want)
          and all(s["file"] == w["file"] and w["reason"] in s["reason"] for s, w in zip(skipped, skipped_want)),
          f"{[(s['file'], s['reason']) for s in skipped]}")

    done = sorted(e["name"] for e in expected if e["outcome"] == "ok")
    class_want, copy_want, totals = [], [], Counter()
    for name in done:
        classes = Counter(class_name(r[3]) for r in all_rows[name])
        totals.update(classes)
        class_want += [(name, c, str(len(c)), str(n)) for c, n in classes.items()]
        copies = Counter((r[4], r[5]) for r in all_rows[name])
        copy_want += [(name, str(k), str(c), str(n)) for (k, c), n in copies.items()]
    class_rows = read_tsv(f"{out}/motif_classes.tsv")
    check("motif_classes.tsv: loci per genome and class",
          sorted((r["genome"], r["class"], r["length"], r["loci"]) for r in class_rows) == sorted(class_want))
    check("motif_classes.tsv: loci per Mbase of a/c/g/t",
          all(abs(float(r["per_mbase"]) - int(r["loci"]) * 1e6 / acgt_of[r["genome"]]) <= 0.0051 for r in class_rows))
    check("copy_numbers.tsv: loci per genome, motif length and copies",
          sorted((r["genome"], r["length"], r["copies"], r["loci"]) for r in read_tsv(f"{out}/copy_numbers.tsv")) == sorted(copy_want))

    for name in ("loci_per_mbase", "motif_classes", "copy_numbers"):
        check_png(f"{out}/plots/{name}.png")
    check_plots(out, by_name, done, lengths, lengths_of, all_rows, totals, expected)
    check_report(out, expected, failed, skipped_want, version, stderr_of)
    return 1 if results["failed"] else 0


def check_plots(out, by_name, done, lengths, lengths_of, all_rows, totals, expected):
    # Loci per Mbase: a panel per motif length on a log axis; a bar per
    # genome with loci, a "0" where it has none, "NA" where it was not
    # scanned; heights in proportion to the logarithm of the figure.
    root = ET.parse(f"{out}/plots/loci_per_mbase.svg").getroot()
    texts = svg_texts(root)
    check("loci_per_mbase.svg: its title and a panel per motif length",
          "Loci per Mbase by motif length" in texts and all(f"{k}-base motifs" in texts for k in lengths))
    bars, zeros, nas = svg_groups(root, "bar:"), svg_groups(root, "zero:"), svg_groups(root, "na:")
    want_bars, want_zeros, want_nas = set(), set(), set()
    for g in done:
        for k in lengths:
            if k not in lengths_of[g]:
                want_nas.add(f"na:{g}:{k}")
            elif by_name[g][f"per_mbase_k{k}"] == "0.00":
                want_zeros.add(f"zero:{g}:{k}")
            else:
                want_bars.add(f"bar:{g}:{k}")
    check("loci_per_mbase.svg: a bar per genome and motif length with loci", set(bars) == want_bars,
          f"{sorted(set(bars) ^ want_bars)[:5]}")
    check("loci_per_mbase.svg: '0' where a genome has no loci of a length", set(zeros) == want_zeros,
          f"{sorted(set(zeros) ^ want_zeros)[:5]}")
    check("loci_per_mbase.svg: 'NA' and no bar where a length was not scanned", set(nas) == want_nas,
          f"{sorted(set(nas) ^ want_nas)[:5]}")
    fits = True
    for k in lengths:
        points = []
        for gid in bars:
            _, g, kk = gid.split(":")
            if int(kk) == k and gid in want_bars:
                ys = [y for _, y in path_numbers(bars[gid].find(f"{SVG}path").get("d"))]
                points.append((math.log(float(by_name[g][f"per_mbase_k{k}"])), max(ys) - min(ys), gid))
        points.sort()
        if len(points) >= 2 and points[-1][0] > points[0][0]:
            slope = (points[-1][1] - points[0][1]) / (points[-1][0] - points[0][0])
            for x, h, gid in points:
                if abs(points[0][1] + slope * (x - points[0][0]) - h) > 0.02 + 0.002 * h:
                    fits = False
                    print(f"  {gid}: height {h:.2f} off the log scale")
    check("loci_per_mbase.svg: bar heights follow the logarithm of loci per Mbase", fits and want_bars)
    thresholds = {e["min_copies"] for e in expected if e["outcome"] == "ok"}
    if len(thresholds) > 1:
        check("loci_per_mbase.svg: says the genomes were scanned with different thresholds",
              any(t.startswith("Genomes scanned with different thresholds") for t in texts))
    else:
        check("loci_per_mbase.svg: names the thresholds", f"minimum copies {thresholds.pop()}" in texts)

    root = ET.parse(f"{out}/plots/motif_classes.svg").getroot()
    texts = svg_texts(root)
    check("motif_classes.svg: its two panel titles",
          {"Commonest motif classes, all genomes", "Motif classes per genome (loci per Mbase)"} <= set(texts))
    order = [c for c, _ in sorted(totals.items(), key=lambda kv: (-kv[1], kv[0]))[:20]]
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
        # steps-post: two points per copy number but the last; y grows down
        if len(points) != 2 * n - 1 or any(b < a - 1e-6 for a, b in zip(ys, ys[1:])):
            steps_ok = False
            print(f"  {gid}: {len(points)} points for {n} copy numbers")
    check("copy_numbers.svg: each curve steps at each copy number and only falls", steps_ok)
    with_curves = sorted({gid.split(":")[1] for gid in want_lines})
    check("copy_numbers.svg: the legend names every genome with a curve", set(with_curves) <= set(texts),
          f"{sorted(set(with_curves) - set(texts))}")
    check("copy_numbers.svg: each genome's curves look alike and unlike any other genome's",
          genome_styles_apart(lines, done), "")


def line_style(group):
    path = group.find(f"{SVG}path")
    style = dict(p.split(":", 1) for p in (path.get("style") or "").replace(" ", "").split(";") if ":" in p)
    markers = sorted({u.get(f"{XLINK}href") for u in group.iter(f"{SVG}use")})
    return (style.get("stroke"), style.get("stroke-dasharray", ""), tuple(markers))


def genome_styles_apart(lines, genomes):
    styles = {}
    for gid, group in lines.items():
        _, g, _ = gid.split(":")
        styles.setdefault(g, set()).add(line_style(group))
    one_each = all(len(s) == 1 for s in styles.values())
    seen = [next(iter(s)) for s in styles.values()]
    return one_each and len(set(seen)) == len(seen)


def check_report(out, expected, failed, skipped_want, version, stderr_of):
    page = Page()
    with open(f"{out}/report.html", encoding="utf-8") as f:
        page.feed(f.read())
    text = " ".join(" ".join(page.text).split())
    check("report.html: names every genome", all(e["name"] in text for e in expected))
    check("report.html: gives kalmot's version and the run's thresholds",
          version in text and all(e["min_copies"] in text for e in expected if e["outcome"] == "ok"))
    check("report.html: names each failed genome's file and error line",
          all(shown(e["path"]) in text and shown(error_line_of(stderr_of[e["name"]])) in text for e in failed))
    check("report.html: names each file left aside and why",
          all(shown(s["file"]) in text and s["reason"] in text for s in skipped_want))
    embedded = [base64.b64decode(src.split(",", 1)[1]) for src in page.images if src.startswith("data:image/png;base64,")]
    pngs = []
    for name in ("loci_per_mbase", "motif_classes", "copy_numbers"):
        with open(f"{out}/plots/{name}.png", "rb") as f:
            pngs.append(f.read())
    check("report.html: shows the three plots", embedded == pngs)
    from urllib.parse import unquote_to_bytes

    missing = [h for h in page.links if not os.path.exists(os.path.join(out.encode(), unquote_to_bytes(h)))]
    check("report.html: every link leads to a file", page.links and not missing, f"{missing[:3]}")


sys.exit(main())
