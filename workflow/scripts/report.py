"""The HTML report: failures first, then the plots and the summary table.
The PNGs are embedded, so that the page can be mailed on its own; the SVGs
and each genome's files are linked, relative to the page."""

import base64
import csv
import html
import os

PLOTS = [
    ("loci_per_mbase", "Loci per Mbase by motif length and genome"),
    ("motif_classes", "The commonest motif classes (rotations and reverse complements together)"),
    ("copy_numbers", "Copy-number distributions"),
]


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def table(rows, columns, link_genome, here):
    out = ["<table>", "<tr>" + "".join(f"<th>{html.escape(c)}</th>" for c in columns) + "</tr>"]
    for row in rows:
        cells = []
        for c in columns:
            value = html.escape(row[c])
            if c == "genome" and link_genome:
                folder = os.path.relpath(os.path.join(here, "genomes", row[c]), here)
                links = " ".join(
                    f'<a href="{html.escape(folder)}/{name}">{label}</a>'
                    for name, label in (("loci.tsv", "tsv"), ("loci.bed", "bed"), ("kalmot.log", "log"))
                )
                value = f"{value}<br><small>{links}</small>"
            css = ' class="num"' if c not in ("genome", "file", "format", "top_motifs", "longest_locus", "error") else ""
            cells.append(f"<td{css}>{value}</td>")
        out.append("<tr>" + "".join(cells) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def main(sm):
    summary = read_tsv(sm.input.summary)
    failures = read_tsv(sm.input.failures)
    here = os.path.dirname(sm.output[0])
    done = [r for r in summary if r["status"] == "0"]
    parts = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        "<title>kalmot: short tandem repeats of many genomes</title>",
        "<style>body{font-family:sans-serif;margin:2em;max-width:110em}"
        "table{border-collapse:collapse;font-size:90%}"
        "td,th{border:1px solid #ccc;padding:.25em .5em;vertical-align:top}"
        "th{background:#eee}td.num{text-align:right}"
        ".failed{color:#a00}img{max-width:100%;border:1px solid #ddd}</style>",
        "</head><body>",
        "<h1>Short tandem repeats of many genomes</h1>",
        f"<p>{len(summary)} genomes, {len(done)} completed, {len(failures)} failed. "
        'Tables: <a href="summary.tsv">summary.tsv</a>, <a href="failures.tsv">failures.tsv</a>, '
        '<a href="motif_classes.tsv">motif_classes.tsv</a>, <a href="copy_numbers.tsv">copy_numbers.tsv</a>.</p>',
    ]
    if failures:
        parts.append(f'<h2 class="failed" id="failures">Failed genomes ({len(failures)})</h2>')
        parts.append(
            "<p>kalmot stopped on these files; their rows up to the last complete "
            "record are in their own folders, and they are left out of the plots.</p>"
        )
        parts.append(table(failures, ["genome", "file", "status", "error"], True, here))
    for name, caption in PLOTS:
        png = next(p for p in sm.input.plots if p.endswith(f"{name}.png"))
        svg = next(p for p in sm.input.plots if p.endswith(f"{name}.svg"))
        with open(png, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        parts.append(f'<h2 id="{name}">{html.escape(caption)}</h2>')
        parts.append(f'<p><img alt="{html.escape(caption)}" src="data:image/png;base64,{data}"></p>')
        parts.append(f'<p><a href="{html.escape(os.path.relpath(svg, here))}">SVG</a></p>')
    parts.append('<h2 id="summary">Summary</h2>')
    parts.append(
        "<p>Loci per Mbase count all letters of the sequence, N included. A motif "
        "class is named by the first, in alphabetical order, of the rotations of "
        "its motif and of its reverse complement.</p>"
    )
    columns = list(summary[0].keys()) if summary else []
    parts.append(table(summary, columns, True, here))
    parts.append("</body></html>")
    with open(sm.output[0], "w") as f:
        f.write("\n".join(parts) + "\n")


main(snakemake)  # noqa: F821 (set by Snakemake's script directive)
