"""Across genomes: the summary table, the failures, and the long tables the
plots are drawn from (motif classes and copy numbers per genome)."""

import json


def per_mbase(count, bases):
    return f"{count / bases * 1e6:.2f}" if bases else ""


def longest_text(locus):
    if not locus:
        return ""
    return f"{locus['record']}:{locus['start']}-{locus['end']} ({locus['motif']}){locus['copies']}"


def clean(cell):
    # A message may quote input bytes: keep each cell on one line of its own.
    return " ".join(str(cell).replace("\t", " ").splitlines())


def write_tsv(path, header, rows):
    with open(path, "w") as f:
        f.write("\t".join(header) + "\n")
        for row in rows:
            f.write("\t".join(clean(cell) for cell in row) + "\n")


def main(sm):
    genomes = []
    for path in sm.input.stats:
        with open(path) as f:
            genomes.append(json.load(f))
    top = int(sm.config.get("top_motifs", 10) or 10)
    lengths = {2, 3, 4}
    for g in genomes:
        if g["status"] == 0:
            lengths.update(int(k) for k in g["by_length"])
    lengths = sorted(lengths)

    header = ["genome", "file", "format", "status", "bases", "records", "loci"]
    header += [f"loci_k{k}" for k in lengths]
    header += ["loci_per_mbase"] + [f"per_mbase_k{k}" for k in lengths]
    header += ["top_motifs", "longest_locus", "longest_bases", "error"]
    rows = []
    for g in genomes:
        row = [g["genome"], g["file"], g["format"], g["status"], g["bases"], g["records"]]
        if g["status"] == 0:
            counts = [g["by_length"].get(str(k), 0) for k in lengths]
            classes = list(g["classes"].items())[:top]
            longest = g["longest"]
            row += [g["loci"]] + counts
            row += [per_mbase(g["loci"], g["bases"])]
            row += [per_mbase(c, g["bases"]) for c in counts]
            row += [",".join(f"{cls}:{n}" for cls, n in classes)]
            row += [longest_text(longest), longest["bases"] if longest else ""]
            row += [""]
        else:
            # A failed run's rows stop at its last complete record: its
            # figures would not compare with the others', so none are given.
            row += [""] * (1 + 2 * len(lengths) + 1 + 3)
            row += [g["error"]]
        rows.append(row)
    write_tsv(sm.output.summary, header, rows)

    write_tsv(
        sm.output.failures,
        ["genome", "file", "status", "error"],
        [[g["genome"], g["file"], g["status"], g["error"]] for g in genomes if g["status"] != 0],
    )

    class_rows = []
    copy_rows = []
    for g in genomes:
        if g["status"] != 0:
            continue
        for cls, n in g["classes"].items():
            class_rows.append([g["genome"], cls, len(cls), n, per_mbase(n, g["bases"])])
        for k, histogram in g["copies"].items():
            for copies, n in histogram.items():
                copy_rows.append([g["genome"], k, copies, n])
    write_tsv(sm.output.classes, ["genome", "class", "length", "loci", "per_mbase"], class_rows)
    write_tsv(sm.output.copies, ["genome", "length", "copies", "loci"], copy_rows)


main(snakemake)  # noqa: F821 (set by Snakemake's script directive)
