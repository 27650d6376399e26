"""The HTML report: the run's parameters and kalmot's version, the failed
genomes and the files left aside, then the plots and the summary table. The
PNGs are embedded, so that the page can be mailed on its own; the SVGs and
each genome's files are linked, relative to the page. Wide tables scroll in
their own box rather than widen the page."""

import base64
import html
import json
import os
import sys
from urllib.parse import quote

from kalmot_wf import SURROGATE, read_table

PLOTS = [
    ("loci_per_mbase", "Loci per Mbase of a, c, g, t bases, by motif length and genome (log axis)"),
    ("motif_classes", "The commonest motif classes (rotations and reverse complements together)"),
    ("copy_numbers", "Copy-number distributions"),
]

STYLE = (
    "body{font-family:sans-serif;margin:1.5em;line-height:1.35}"
    "main{max-width:84em}"
    ".scroll{overflow-x:auto;max-width:100%;margin:.5em 0 1em}"
    "table{border-collapse:collapse;font-size:85%}"
    "td,th{border:1px solid #ccc;padding:.2em .45em;vertical-align:top}"
    "th{background:#eee;position:sticky;top:0}td.num{text-align:right;white-space:nowrap}"
    "td.wrap{max-width:28em;overflow-wrap:anywhere}"
    ".failed{color:#a00}img{max-width:100%;height:auto;border:1px solid #ddd}"
    "dl.facts{display:grid;grid-template-columns:max-content auto;gap:.15em 1em}"
    "dl.facts dt{font-weight:bold}dl.facts dd{margin:0;overflow-wrap:anywhere}"
    ".note{background:#fff6d5;padding:.4em .6em;border-left:4px solid #e0b000}"
)

TEXT_COLUMNS = {"genome", "file", "format", "kalmot_version", "options", "min_copies", "top_motifs",
                "longest_locus", "error", "reason"}


def shown(text):
    """Text for the page: a byte that is not UTF-8 is shown as \\xNN."""
    return html.escape(str(text).encode("utf-8", SURROGATE).decode("utf-8", "backslashreplace"))


def href(path):
    return html.escape(quote(path.encode("utf-8", SURROGATE)))


def table(rows, columns, link_genome, here="."):
    out = ['<div class="scroll"><table>',
           "<tr>" + "".join(f"<th>{shown(c)}</th>" for c in columns) + "</tr>"]
    for row in rows:
        cells = []
        for c in columns:
            value = shown(row.get(c, ""))
            if c == "genome" and link_genome:
                folder = f"genomes/{row[c]}"
                files = [("loci.tsv", "tsv"), ("loci.bed", "bed"), ("kalmot.log", "log")]
                if os.path.exists(os.path.join(here, folder, "primers.p3")):
                    files.append(("primers.p3", "primers"))
                links = " ".join(f'<a href="{href(folder)}/{name}">{label}</a>' for name, label in files)
                value = f"{value}<br><small>{links}</small>"
            css = ' class="wrap"' if c in TEXT_COLUMNS else ' class="num"'
            cells.append(f"<td{css}>{value}</td>")
        out.append("<tr>" + "".join(cells) + "</tr>")
    out.append("</table></div>")
    return "\n".join(out)


def main(sm):
    summary = read_table(sm.input.summary)
    failures = read_table(sm.input.failures)
    skipped = read_table(sm.input.skipped)
    settings = json.loads(sm.params.settings)
    here = os.path.dirname(sm.output[0])
    done = [r for r in summary if r["status"] == "0"]
    versions = sorted({r["kalmot_version"] for r in summary if r["kalmot_version"]})
    thresholds = sorted({r["min_copies"] for r in done})
    option_sets = sorted({r["options"] for r in done})

    facts = [
        ("kalmot", ", ".join(versions) or "(did not run)"),
        ("genomes from", settings["source"]),
        ("options", settings["options"] or "(none)"),
        ("minimum copies", settings["min_copies"]),
        ("threads per genome", settings["threads"]),
        ("bases counted by", ", ".join(sorted({settings["counted_by"]}))),
        ("genomes", f"{len(summary)}: {len(done)} completed, {len(failures)} failed; "
                    f"{len(skipped)} files left aside"),
    ]
    parts = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        "<title>kalmot: short tandem repeats of many genomes</title>",
        f"<style>{STYLE}</style>",
        "</head><body><main>",
        "<h1>Short tandem repeats of many genomes</h1>",
        '<h2 id="parameters">The run</h2>',
        '<dl class="facts">' + "".join(f"<dt>{shown(k)}</dt><dd>{shown(v)}</dd>" for k, v in facts) + "</dl>",
        '<p>Tables: <a href="summary.tsv">summary.tsv</a>, <a href="failures.tsv">failures.tsv</a>, '
        '<a href="skipped.tsv">skipped.tsv</a>, <a href="motif_classes.tsv">motif_classes.tsv</a>, '
        '<a href="copy_numbers.tsv">copy_numbers.tsv</a>.</p>',
    ]
    if len(thresholds) > 1 or len(option_sets) > 1 or len(versions) > 1:
        parts.append(
            '<p class="note" id="differences">The genomes were not all scanned alike: '
            + "; ".join(
                f"{label} {', '.join(shown(v) for v in values)}"
                for label, values in (("thresholds", thresholds), ("options", option_sets), ("kalmot", versions))
                if len(values) > 1
            )
            + ". Compare their figures with care; the summary gives each genome's own.</p>"
        )
    if failures:
        parts.append(f'<h2 class="failed" id="failures">Failed genomes ({len(failures)})</h2>')
        parts.append(
            "<p>kalmot stopped on these files (or its output could not be read); "
            "their rows up to the last complete record are in their own folders, "
            "and they are left out of the plots.</p>"
        )
        parts.append(table(failures, ["genome", "file", "status", "error"], True, here))
    if skipped:
        parts.append(f'<h2 id="skipped">Files left aside ({len(skipped)})</h2>')
        parts.append(table(skipped, ["file", "reason"], False))
    for name, caption in PLOTS:
        png = next(p for p in sm.input.plots if p.endswith(f"{name}.png"))
        svg = next(p for p in sm.input.plots if p.endswith(f"{name}.svg"))
        with open(png, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        parts.append(f'<h2 id="{name}">{html.escape(caption)}</h2>')
        parts.append(f'<p><img alt="{html.escape(caption)}" src="data:image/png;base64,{data}"></p>')
        parts.append(f'<p><a href="plots/{href(os.path.basename(svg))}">SVG</a></p>')
    parts.append('<h2 id="summary">Summary</h2>')
    parts.append(
        "<p>Loci per Mbase count a, c, g and t bases only (the acgt column), not N "
        "nor the other IUPAC letters. NA: the genome was not scanned for motifs "
        "of that length. A motif class is named by the first, in alphabetical "
        "order, of the rotations of its motif and of its reverse complement.</p>"
    )
    columns = list(summary[0].keys()) if summary else []
    parts.append(table(summary, columns, True, here))
    parts.append("</main></body></html>")
    with open(sm.output[0], "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    # Run by Snakemake's script directive, which sets `snakemake`.
    with open(snakemake.log[0], "w") as log:  # noqa: F821
        sys.stderr = log
        main(snakemake)  # noqa: F821
