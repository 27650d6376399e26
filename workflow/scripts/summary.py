"""Across genomes: the summary table, the failures, the files left aside, and
the long tables the plots are drawn from (motif classes and copy numbers per
genome). Loci per Mbase count a, c, g and t bases only: N and the other IUPAC
letters are no sequence a repeat could be found in. A motif length a genome
was not scanned for is NA, not 0."""

import json
import os
import sys

from kalmot_wf import write_table


def unfinished(name, planned):
    """A genome whose job did not end (killed by the cluster for its time or
    memory, or its output not written): named as failed, not left out."""
    g = planned[name]
    return {
        "genome": name,
        "file": g["path"],
        "format": g["format"],
        "options": g["options_text"],
        "min_copies": g["min_copies"],
        "lengths": g["lengths"],
        "status": "",
        "version": "",
        "error": "no result: the genome's job did not finish (see the Snakemake log and logs/)",
    }


def per_mbase(count, acgt):
    return f"{count / acgt * 1e6:.2f}" if acgt else "NA"


def longest_text(locus):
    if not locus:
        return ""
    return f"{locus['record']}:{locus['start']}-{locus['end']} ({locus['motif']}){locus['copies']}"


def main(sm):
    genomes = []
    planned = json.loads(sm.params.genomes)
    for path in sm.input.stats:
        if os.path.exists(path):
            with open(path) as f:
                genomes.append(json.load(f))
        else:
            genomes.append(unfinished(os.path.basename(os.path.dirname(path)), planned))
    top = int(sm.params.top)
    lengths = sorted({int(k) for g in genomes for k in g["lengths"]})

    header = ["genome", "file", "format", "status", "kalmot_version", "options", "min_copies"]
    header += ["records", "bases", "acgt", "loci"] + [f"loci_k{k}" for k in lengths]
    header += ["loci_per_mbase"] + [f"per_mbase_k{k}" for k in lengths]
    header += ["top_motifs", "longest_locus", "longest_bases", "error"]
    rows = []
    for g in genomes:
        row = [g["genome"], g["file"], g["format"], g["status"], g["version"], g["options"], g["min_copies"]]
        if g["status"] == 0:
            scanned = {int(k) for k in g["lengths"]}
            counts = [g["by_length"].get(str(k), 0) if k in scanned else None for k in lengths]
            longest = g["longest"]
            row += [g["records"], g["bases"], g["acgt"], g["loci"]]
            row += ["NA" if c is None else c for c in counts]
            row += [per_mbase(g["loci"], g["acgt"])]
            row += ["NA" if c is None else per_mbase(c, g["acgt"]) for c in counts]
            row += [",".join(f"{cls}:{n}" for cls, n in list(g["classes"].items())[:top])]
            row += [longest_text(longest), longest["bases"] if longest else ""]
            row += [""]
        else:
            # A failed run's rows stop at its last complete record: its
            # figures would not compare with the others', so none are given.
            row += [""] * (4 + 2 * len(lengths) + 1 + 3)
            row += [g["error"]]
        rows.append(row)
    write_table(sm.output.summary, header, rows)

    write_table(
        sm.output.failures,
        ["genome", "file", "status", "error"],
        [[g["genome"], g["file"], g["status"], g["error"]] for g in genomes if g["status"] != 0],
    )
    write_table(sm.output.skipped, ["file", "reason"], json.loads(sm.params.skipped))

    class_rows = []
    copy_rows = []
    for g in genomes:
        if g["status"] != 0:
            continue
        for cls, n in g["classes"].items():
            class_rows.append([g["genome"], cls, len(cls), n, per_mbase(n, g["acgt"])])
        for k, histogram in g["copies"].items():
            for copies, n in histogram.items():
                copy_rows.append([g["genome"], k, copies, n])
    write_table(sm.output.classes, ["genome", "class", "length", "loci", "per_mbase"], class_rows)
    write_table(sm.output.copies, ["genome", "length", "copies", "loci"], copy_rows)


if __name__ == "__main__":
    # Run by Snakemake's script directive, which sets `snakemake`.
    with open(snakemake.log[0], "w") as log:  # noqa: F821
        sys.stderr = log
        main(snakemake)  # noqa: F821
