"""One genome: BED rows from kalmot's TSV rows, and the figures the summary
needs (stats.json). The bases and the loci per motif class come from
kalmot's own statistics table where kalmot writes one (--stats); the copy
numbers and the longest locus from its rows.

Whatever kalmot left behind, this step writes its two outputs: a genome the
workflow cannot read is recorded as failed, with the reason, so that the
summary and the report are written for the others."""

import json
import sys
import traceback
from collections import Counter, defaultdict

import kalmot_wf

TSV_HEADER = b"record\tstart\tend\tmotif\tlength\tcopies"
STATS_HEADER = "record\tbases\tacgt\tclass\tk\tloci\tbases_in_loci"


def read_status(path):
    text = open(path).read().strip()
    return int(text) if text.lstrip("-").isdigit() else -1


def read_kalmot_stats(path):
    """kalmot's statistics table as (records, totals): records is a list of
    {record, bases, acgt}, totals {bases, acgt, classes: {class: (k, loci)}}.

    A record's rows share its name and lengths and name each class once; the
    rows over all records, named '*', come last. A record may itself be
    named '*', so the last group of rows is the totals, whatever the names."""
    groups = []
    for number, line in enumerate(kalmot_wf.table_lines(kalmot_wf.read_text(path)), start=1):
        if line == "" or (number == 1 and line == STATS_HEADER):
            continue
        cells = line.split("\t")
        if len(cells) < 7:
            raise ValueError(f"{path}, line {number}: {len(cells)} cells where kalmot writes 7")
        # A record name may hold tabs: the six numbers and words are the last cells.
        record = "\t".join(cells[:-6])
        bases, acgt, cls, k, loci, _ = cells[-6:]
        key = (record, int(bases), int(acgt))
        if not groups or groups[-1]["key"] != key or cls in groups[-1]["classes"]:
            groups.append({"key": key, "classes": {}})
        groups[-1]["classes"][cls] = (k, int(loci))
    if not groups or groups[-1]["key"][0] != "*":
        raise ValueError(f"{path}: no rows over all records ('*')")
    totals = groups.pop()
    records = [{"record": g["key"][0], "bases": g["key"][1], "acgt": g["key"][2]} for g in groups]
    return records, {"bases": totals["key"][1], "acgt": totals["key"][2], "classes": totals["classes"]}


def rows_to_bed(tsv_path, bed_path):
    """kalmot's rows, read as bytes, written as BED4; and their figures."""
    by_length = Counter()
    classes = Counter()
    copies = defaultdict(Counter)
    class_of = {}
    longest = None
    with open(tsv_path, "rb") as tsv, open(bed_path, "wb") as bed:
        first = tsv.readline().rstrip(b"\n")
        if first and first != TSV_HEADER:
            raise ValueError(
                f"kalmot wrote '{first[:80].decode('utf-8', 'replace')}' where the header "
                f"'{TSV_HEADER.decode()}' belongs: does this kalmot know --loci --format tsv?"
            )
        for line in tsv:
            if not line.endswith(b"\n"):
                break  # cut short by a kalmot that was killed
            cells = line[:-1].split(b"\t")
            record = b"\t".join(cells[:-5])
            start, end, motif, length, n = cells[-5:]
            start, end, n = int(start), int(end), int(n)
            bed.write(b"%s\t%d\t%d\t(%s)%d\n" % (record, start - 1, end, motif, n))
            k = int(length)
            by_length[k] += 1
            copies[k][n] += 1
            cls = class_of.get(motif)
            if cls is None:
                cls = class_of[motif] = kalmot_wf.motif_class(motif.decode("ascii"))
            classes[cls] += 1
            span = end - start + 1
            if longest is None or span > longest["bases"]:
                longest = {
                    "record": record.decode("utf-8", kalmot_wf.SURROGATE),
                    "start": start,
                    "end": end,
                    "motif": motif.decode("ascii"),
                    "copies": n,
                    "bases": span,
                }
    return by_length, classes, copies, longest


def figures(sm, stats):
    status = stats["status"]
    by_length, row_classes, copies, longest = rows_to_bed(sm.input.tsv, sm.output.bed)
    if sm.params.kalmot_stats:
        records, totals = read_kalmot_stats(sm.input.counts)
        stats["counted_by"] = "kalmot --stats"
        stats["bases"], stats["acgt"], stats["records"] = totals["bases"], totals["acgt"], len(records)
        classes = {c: loci for c, (k, loci) in totals["classes"].items() if c != "all" and loci > 0}
        if status == 0 and classes != dict(row_classes):
            raise ValueError("kalmot's statistics table and its rows give different loci per motif class")
    elif status == 0:
        # Only a complete run is counted: a failed one has no figures.
        import base_count

        stats["counted_by"] = "the workflow (this kalmot writes no --stats table)"
        stats["bases"], stats["acgt"], stats["records"] = base_count.count_bases(sm.params.genome["path"], sm.params.format)
        classes = dict(row_classes)
    else:
        classes = dict(row_classes)
    stats["loci"] = sum(by_length.values())
    stats["by_length"] = {str(k): by_length[k] for k in stats["lengths"]}
    stats["unscanned_rows"] = sorted(k for k in by_length if k not in stats["lengths"])
    stats["classes"] = dict(sorted(classes.items(), key=lambda kv: (-kv[1], kv[0])))
    stats["copies"] = {str(k): {str(c): copies[k][c] for c in sorted(copies[k])} for k in sorted(copies)}
    stats["longest"] = longest


def main(sm):
    genome = sm.params.genome
    stats = {
        "genome": sm.wildcards.genome,
        "file": genome["path"],
        "format": genome["format"],
        "options": sm.params.options,
        "min_copies": sm.params.min_copies,
        "lengths": list(sm.params.lengths),
        "status": -1,
        "error": "",
        "version": "",
        "bases": None,
        "acgt": None,
        "records": None,
        "counted_by": "",
    }
    try:
        stats["status"] = read_status(sm.input.status)
        stats["version"] = kalmot_wf.read_text(sm.input.version).strip()
        if stats["status"] != 0:
            stats["error"] = kalmot_wf.error_line(kalmot_wf.read_text(sm.input.log), stats["status"])
        figures(sm, stats)
    except Exception as error:  # noqa: BLE001: any fault is this genome's alone
        traceback.print_exc()
        if stats["status"] == 0:
            stats["status"] = -1
        reason = f"the workflow could not read kalmot's output: {error}"
        stats["error"] = f"{stats['error']}; {reason}" if stats["error"] else reason
        stats["bases"] = stats["acgt"] = stats["records"] = None
        open(sm.output.bed, "ab").close()
    with open(sm.output.stats, "w") as f:
        json.dump(stats, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    # Run by Snakemake's script directive, which sets `snakemake`.
    with open(snakemake.log[0], "w") as log:  # noqa: F821
        sys.stderr = log
        main(snakemake)  # noqa: F821
