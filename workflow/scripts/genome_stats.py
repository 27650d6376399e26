"""One genome: BED rows from kalmot's TSV rows, the bases of the input file,
and the figures the summary needs, in one pass over each file."""

import json
from collections import Counter, defaultdict

import kalmot_wf

TSV_HEADER = "record\tstart\tend\tmotif\tlength\tcopies"


def read_status(path):
    text = open(path).read().strip()
    return int(text) if text else -1


def main(sm):
    status = read_status(sm.input.status)
    log_text = open(sm.input.log, errors="replace").read()
    by_length = Counter()
    classes = Counter()
    copies = defaultdict(Counter)
    class_of = {}
    longest = None
    loci = 0
    with open(sm.input.tsv) as tsv, open(sm.output.bed, "w") as bed:
        first = tsv.readline().rstrip("\n")
        if first and first != TSV_HEADER:
            raise ValueError(
                f"{sm.input.tsv}: kalmot wrote '{first[:80]}' where the header "
                f"'{TSV_HEADER}' belongs: does this kalmot know --loci --format tsv?"
            )
        write = bed.write
        for line in tsv:
            record, start, end, motif, length, n = line.rstrip("\n").split("\t")
            start, end, n = int(start), int(end), int(n)
            write(f"{record}\t{start - 1}\t{end}\t({motif}){n}\n")
            loci += 1
            by_length[length] += 1
            copies[length][n] += 1
            cls = class_of.get(motif)
            if cls is None:
                cls = class_of[motif] = kalmot_wf.motif_class(motif)
            classes[cls] += 1
            span = end - start + 1
            if longest is None or span > longest["bases"]:
                longest = {
                    "record": record,
                    "start": start,
                    "end": end,
                    "motif": motif,
                    "copies": n,
                    "bases": span,
                }
    bases, records = kalmot_wf.count_bases(sm.input.genome, sm.params.format)
    stats = {
        "genome": sm.wildcards.genome,
        "file": sm.input.genome,
        "format": sm.params.format,
        "status": status,
        "error": "" if status == 0 else kalmot_wf.error_line(log_text, status),
        "bases": bases,
        "records": records,
        "loci": loci,
        "by_length": {k: by_length[k] for k in sorted(by_length, key=int)},
        "classes": dict(sorted(classes.items(), key=lambda kv: (-kv[1], kv[0]))),
        "copies": {
            k: {str(c): copies[k][c] for c in sorted(copies[k])} for k in sorted(copies, key=int)
        },
        "longest": longest,
    }
    with open(sm.output.stats, "w") as f:
        json.dump(stats, f, indent=1)
        f.write("\n")


main(snakemake)  # noqa: F821 (set by Snakemake's script directive)
