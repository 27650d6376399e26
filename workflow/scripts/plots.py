"""The plots, each as PNG and SVG, drawn from the summary's tables: loci per
Mbase by motif length and genome, the commonest motif classes, and the
copy-number distributions. Failed genomes are left out. Each fits the
report's width (about 1 400 px): panels wrap into rows rather than widen.

Each bar and line carries an id (gid) naming what it shows, and the SVG keeps
its text as text, so that a test can read the plots without looking at them."""

import math
import os
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import LogNorm  # noqa: E402
from matplotlib.ticker import NullFormatter, ScalarFormatter  # noqa: E402

from kalmot_wf import read_table  # noqa: E402

plt.rcParams.update(
    {
        "svg.fonttype": "none",
        "svg.hashsalt": "kalmot",
        # Every point drawn stays a point of the SVG, as the data has it.
        "path.simplify": False,
        "font.size": 9,
        "axes.spines.top": False,
        "axes.spines.right": False,
    }
)

PLOTS = ["loci_per_mbase", "motif_classes", "copy_numbers"]
DPI = 120
# The report's page is 1 400 px wide: a figure of this many inches at DPI
# is shown at its own size.
WIDTH = 10.8

# Past this many genomes a plot keeps its size and drops their names, which
# would no longer be readable; the tables still name them.
MAX_LABELLED = 150

# Genome styles: 20 colours, then the same colours with other markers and
# dashes, so that 160 genomes are told apart.
COLOURS = [plt.get_cmap("tab20")(i) for i in (0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19)]
MARKERS = ["o", "s", "^", "D", "v", "P", "X", "*"]
DASHES = ["-", "--", "-.", ":"]


def style(j):
    return {
        "color": COLOURS[j % 20],
        "marker": MARKERS[j // 20 % len(MARKERS)],
        "linestyle": DASHES[j // 20 % len(DASHES)],
    }


def save(fig, outdir, name):
    for ext in ("png", "svg"):
        fig.savefig(
            os.path.join(outdir, f"{name}.{ext}"),
            dpi=DPI,
            bbox_inches="tight",
            metadata={"Date": None} if ext == "svg" else {"Software": None},
        )
    plt.close(fig)


def empty_note(ax, text="no genome completed"):
    ax.text(0.5, 0.5, text, ha="center", va="center", transform=ax.transAxes)


def threshold_note(summary):
    """A line naming the thresholds, and whether genomes differ in them."""
    groups = defaultdict(list)
    for row in summary:
        groups[row["min_copies"]].append(row["genome"])
    if len(groups) <= 1:
        return f"minimum copies {next(iter(groups), '')}" if groups else ""
    parts = [f"{t} ({len(g)} genomes)" if len(g) > 3 else f"{t} ({', '.join(g)})" for t, g in sorted(groups.items())]
    return "Genomes scanned with different thresholds: " + "; ".join(parts)


def panel_grid(n, columns):
    columns = max(1, min(columns, n))
    rows = math.ceil(n / columns)
    return rows, columns


def genome_axis(ax, genomes):
    if len(genomes) <= MAX_LABELLED:
        ax.set_xticks(range(len(genomes)))
        ax.set_xticklabels(genomes, rotation=60, ha="right", fontsize=8 if len(genomes) < 40 else 6)
    else:
        ax.set_xticks([])
        ax.set_xlabel(f"{len(genomes)} genomes, in the order of summary.tsv")
    ax.set_xlim(-0.6, len(genomes) - 0.4)


def loci_per_mbase(summary, lengths, note, outdir):
    """A panel per motif length, loci per Mbase on a log axis: one AT-rich
    genome does not flatten the others. A length a genome was not scanned
    for has no bar and says so."""
    genomes = [row["genome"] for row in summary]
    columns = 3 if len(genomes) <= 16 else 2 if len(genomes) <= 40 else 1
    rows, columns = panel_grid(len(lengths), columns)
    fig, axes = plt.subplots(rows, columns, figsize=(WIDTH, 3.3 * rows), squeeze=False, layout="constrained")
    for ax in axes.flat[len(lengths):]:
        ax.set_visible(False)
    for i, (ax, k) in enumerate(zip(axes.flat, lengths)):
        values = {}
        for j, row in enumerate(summary):
            cell = row.get(f"per_mbase_k{k}", "NA")
            if cell in ("NA", ""):
                label = ax.text(j, 0.015, "NA", ha="center", va="bottom", fontsize=7, color="0.4",
                                transform=ax.get_xaxis_transform())
                label.set_gid(f"na:{row['genome']}:{k}")
            else:
                values[j] = float(cell)
        positive = [v for v in values.values() if v > 0]
        floor = 10 ** math.floor(math.log10(min(positive))) if positive else 0.1
        for j, v in values.items():
            if v > 0:
                (bar,) = ax.bar(j, v - floor, 0.7, bottom=floor, color=f"C{i % 10}")
                bar.set_gid(f"bar:{summary[j]['genome']}:{k}")
            else:
                mark = ax.text(j, 0.015, "0", ha="center", va="bottom", fontsize=7, transform=ax.get_xaxis_transform())
                mark.set_gid(f"zero:{summary[j]['genome']}:{k}")
        ax.set_yscale("log")
        if positive:
            ax.set_ylim(floor, max(positive) * 1.6)
        ax.set_title(f"{k}-base motifs")
        ax.set_ylabel("loci per Mbase (log)")
        genome_axis(ax, genomes)
        if not genomes:
            empty_note(ax)
    fig.suptitle("Loci per Mbase by motif length")
    if note:
        fig.supxlabel(note, fontsize=8)
    save(fig, outdir, "loci_per_mbase")


def motif_classes(summary, classes, shown, note, outdir):
    genomes = [row["genome"] for row in summary]
    totals = defaultdict(int)
    per_genome = defaultdict(dict)
    for row in classes:
        totals[row["class"]] += int(row["loci"])
        if row["per_mbase"] != "NA":
            per_genome[row["genome"]][row["class"]] = float(row["per_mbase"])
    top = sorted(totals, key=lambda c: (-totals[c], c))[:shown]

    fig, (left, right) = plt.subplots(
        1,
        2,
        figsize=(WIDTH, max(4.5, 1.8 + 0.22 * max(min(len(genomes), MAX_LABELLED), len(top)))),
        gridspec_kw={"width_ratios": [1, 1.7]},
        layout="constrained",
    )
    for i, cls in enumerate(top):
        (bar,) = left.barh(i, totals[cls], color="C0")
        bar.set_gid(f"class:{cls}")
    left.set_yticks(range(len(top)))
    left.set_yticklabels(top, family="monospace")
    left.invert_yaxis()
    left.set_xlabel("loci, all genomes")
    if top:
        left.set_xscale("log")
    left.set_title("Commonest motif classes, all genomes")

    right.set_title("Motif classes per genome (loci per Mbase)")
    if top and genomes:
        grid = [[per_genome[g].get(cls, 0.0) for cls in top] for g in genomes]
        positive = [v for line in grid for v in line if v > 0]
        masked = [[v if v > 0 else float("nan") for v in line] for line in grid]
        image = right.imshow(
            masked,
            aspect="auto",
            cmap="viridis",
            norm=LogNorm(min(positive), max(positive)) if positive else None,
            interpolation="nearest",
        )
        right.set_xticks(range(len(top)))
        right.set_xticklabels(top, rotation=90, family="monospace")
        if len(genomes) <= MAX_LABELLED:
            right.set_yticks(range(len(genomes)))
            right.set_yticklabels(genomes, fontsize=8 if len(genomes) < 40 else 6)
        else:
            right.set_yticks([])
            right.set_ylabel(f"{len(genomes)} genomes, in the order of summary.tsv")
        fig.colorbar(image, ax=right, label="loci per Mbase (blank: none)")
    else:
        empty_note(left)
        empty_note(right)
    if note:
        fig.supxlabel(note, fontsize=8)
    save(fig, outdir, "motif_classes")


def copy_numbers(summary, copies, lengths, note, outdir):
    genomes = [row["genome"] for row in summary]
    histogram = defaultdict(dict)
    for row in copies:
        histogram[(row["genome"], int(row["length"]))][int(row["copies"])] = int(row["loci"])
    rows, columns = panel_grid(len(lengths), 3)
    fig, axes = plt.subplots(rows, columns, figsize=(WIDTH, 3.2 * rows + 0.3), squeeze=False, layout="constrained")
    for ax in axes.flat[len(lengths):]:
        ax.set_visible(False)
    handles = {}
    for ax, k in zip(axes.flat, lengths):
        drawn = False
        for j, genome in enumerate(genomes):
            counts = histogram.get((genome, k))
            if not counts:
                continue
            # The share of loci with at least so many copies: one falling
            # curve per genome, which sparse long tails do not break up.
            total = sum(counts.values())
            xs = sorted(counts)
            ys = []
            remaining = total
            for x in xs:
                ys.append(100 * remaining / total)
                remaining -= counts[x]
            (line,) = ax.plot(xs, ys, drawstyle="steps-post", linewidth=1.1, markersize=3.5, label=genome, **style(j))
            line.set_gid(f"copies:{genome}:{k}")
            handles.setdefault(genome, line)
            drawn = True
        ax.set_title(f"Copy numbers, {k}-base motifs")
        ax.set_xlabel("copies")
        ax.set_ylabel("loci with at least that many copies (%)", fontsize=8)
        if drawn:
            ax.set_yscale("log")
            ax.set_xscale("log")
            ax.xaxis.set_major_formatter(ScalarFormatter())
            ax.xaxis.set_minor_formatter(NullFormatter())
        else:
            empty_note(ax, "no loci")
    if handles and len(handles) <= MAX_LABELLED:
        ordered = [handles[g] for g in genomes if g in handles]
        # matplotlib leaves out a label that begins with "_": a space
        # before it keeps such a genome in the legend.
        labels = [(" " if h.get_label().startswith("_") else "") + h.get_label() for h in ordered]
        # As many columns as the longest name lets fit in the figure's width
        # (about 6 px a letter at this size, and 40 px for the line).
        columns = max(1, min(6, len(ordered), int(WIDTH * DPI * 0.95 / (40 + 6 * max(map(len, labels))))))
        fig.legend(ordered, labels, loc="upper center",
                   bbox_to_anchor=(0.5, 0), ncols=columns, frameon=False, fontsize=8)
    fig.suptitle("Copy-number distributions" + (f"\n{note}" if note else ""), fontsize=10)
    save(fig, outdir, "copy_numbers")


def main(sm):
    all_rows = read_table(sm.input.summary)
    summary = [row for row in all_rows if row["status"] == "0"]
    lengths = sorted(
        int(column[len("per_mbase_k"):])
        for column in (all_rows[0].keys() if all_rows else [])
        if column.startswith("per_mbase_k")
    ) or [2, 3, 4]
    note = threshold_note(summary)
    outdir = os.path.dirname(sm.output[0])
    os.makedirs(outdir, exist_ok=True)
    # The plot of this job, or every plot where no job names one.
    wanted = [sm.wildcards.plot] if getattr(sm, "wildcards", None) is not None else PLOTS
    if "loci_per_mbase" in wanted:
        loci_per_mbase(summary, lengths, note, outdir)
    if "motif_classes" in wanted:
        motif_classes(summary, read_table(sm.input.classes), int(sm.params.classes), note, outdir)
    if "copy_numbers" in wanted:
        copy_numbers(summary, read_table(sm.input.copies), lengths, note, outdir)


if __name__ == "__main__":
    # Run by Snakemake's script directive, which sets `snakemake`.
    with open(snakemake.log[0], "w") as log:  # noqa: F821
        sys.stderr = log
        main(snakemake)  # noqa: F821
