"""The plots, each as PNG and SVG, drawn from the summary's tables: loci per
Mbase by motif length and genome, the commonest motif classes, and the
copy-number distributions. Failed genomes are left out.

Each bar and line carries an id (gid) naming what it shows, and the SVG keeps
its text as text, so that a test can read the plots without looking at them."""

import csv
import os
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import LogNorm  # noqa: E402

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


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def save(fig, outdir, name):
    for ext in ("png", "svg"):
        fig.savefig(
            os.path.join(outdir, f"{name}.{ext}"),
            dpi=120,
            bbox_inches="tight",
            metadata={"Date": None} if ext == "svg" else {"Software": None},
        )
    plt.close(fig)


# Past this many genomes a plot keeps its size and drops their names, which
# would no longer be readable; the tables still name them.
MAX_LABELLED = 150


def empty_note(ax, text="no genome completed"):
    ax.text(0.5, 0.5, text, ha="center", va="center", transform=ax.transAxes)


def loci_per_mbase(summary, lengths, outdir):
    genomes = [row["genome"] for row in summary]
    width = 0.8 / len(lengths)
    shown = min(len(genomes), MAX_LABELLED)
    fig, ax = plt.subplots(figsize=(min(40, max(6, 1.5 + 0.25 * shown * len(lengths))), 4.5))
    for i, k in enumerate(lengths):
        bars = ax.bar(
            [j + (i - (len(lengths) - 1) / 2) * width for j in range(len(genomes))],
            [float(row[f"per_mbase_k{k}"] or 0) for row in summary],
            width,
            color=f"C{i}",
            label=f"{k}-base motifs",
        )
        for bar, genome in zip(bars, genomes):
            bar.set_gid(f"bar:{genome}:{k}")
    ax.set_title("Loci per Mbase by motif length")
    ax.set_ylabel("loci per Mbase")
    if len(genomes) <= MAX_LABELLED:
        ax.set_xticks(range(len(genomes)))
        ax.set_xticklabels(genomes, rotation=45, ha="right")
    else:
        ax.set_xticks([])
        ax.set_xlabel(f"{len(genomes)} genomes, in the order of summary.tsv")
    ax.set_xlim(-0.6, len(genomes) - 0.4)
    if genomes:
        ax.legend(frameon=False)
    else:
        empty_note(ax)
    save(fig, outdir, "loci_per_mbase")


def motif_classes(summary, classes, shown, outdir):
    genomes = [row["genome"] for row in summary]
    totals = defaultdict(int)
    per_genome = defaultdict(dict)
    for row in classes:
        totals[row["class"]] += int(row["loci"])
        per_genome[row["genome"]][row["class"]] = float(row["per_mbase"] or 0)
    top = sorted(totals, key=lambda c: (-totals[c], c))[:shown]

    fig, (left, right) = plt.subplots(
        1,
        2,
        figsize=(max(11, 8 + 0.3 * len(top)), max(4.5, 1.5 + 0.28 * max(min(len(genomes), MAX_LABELLED), len(top)))),
        gridspec_kw={"width_ratios": [1, 1.6]},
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
            right.set_yticklabels(genomes)
        else:
            right.set_yticks([])
            right.set_ylabel(f"{len(genomes)} genomes, in the order of summary.tsv")
        fig.colorbar(image, ax=right, label="loci per Mbase (blank: none)")
    else:
        empty_note(left)
        empty_note(right)
    save(fig, outdir, "motif_classes")


def copy_numbers(summary, copies, lengths, outdir):
    genomes = [row["genome"] for row in summary]
    histogram = defaultdict(dict)
    for row in copies:
        histogram[(row["genome"], int(row["length"]))][int(row["copies"])] = int(row["loci"])
    fig, axes = plt.subplots(1, len(lengths), figsize=(4.2 * len(lengths), 4), squeeze=False)
    for ax, k in zip(axes[0], lengths):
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
            (line,) = ax.plot(
                xs,
                ys,
                drawstyle="steps-post",
                linewidth=1.2,
                color=f"C{j % 10}",
                linestyle=("-", "--", ":", "-.")[j // 10 % 4],
                label=genome,
            )
            line.set_gid(f"copies:{genome}:{k}")
            drawn = True
        ax.set_title(f"Copy numbers, {k}-base motifs")
        ax.set_xlabel("copies")
        ax.set_ylabel("loci with at least that many copies (%)")
        if drawn:
            ax.set_yscale("log")
        else:
            empty_note(ax, "no loci")
    if genomes and len(genomes) <= 40:
        handles, labels = axes[0][0].get_legend_handles_labels()
        for ax in axes[0][1:]:
            for h, l in zip(*ax.get_legend_handles_labels()):
                if l not in labels:
                    handles.append(h)
                    labels.append(l)
        fig.legend(handles, labels, loc="center left", bbox_to_anchor=(1.0, 0.5), frameon=False)
    fig.tight_layout()
    save(fig, outdir, "copy_numbers")


def main(sm):
    summary = [row for row in read_tsv(sm.input.summary) if row["status"] == "0"]
    all_rows = read_tsv(sm.input.summary)
    lengths = sorted(
        int(column[len("per_mbase_k"):])
        for column in (all_rows[0].keys() if all_rows else [])
        if column.startswith("per_mbase_k")
    ) or [2, 3, 4]
    outdir = sm.params.outdir
    os.makedirs(outdir, exist_ok=True)
    loci_per_mbase(summary, lengths, outdir)
    motif_classes(summary, read_tsv(sm.input.classes), int(sm.params.classes), outdir)
    copy_numbers(summary, read_tsv(sm.input.copies), lengths, outdir)


main(snakemake)  # noqa: F821 (set by Snakemake's script directive)
