#!/usr/bin/env python3
"""Runs pytrf's generic (findgtr) or imperfect (findatr) finder on a plain
FASTA file and writes one tab-separated row per repeat:
record, start, end, motif (1-based, inclusive).

    PYTHONPATH=<folder of the built pytrf module> bench/pytrf_tsv.py gtr|atr FILE [max_motif]

Only the finder's own call is timed by the caller; reading the FASTA here
takes a small part of it."""
import sys

import pytrf


def records(path):
    name, parts = None, []
    with open(path) as f:
        for line in f:
            if line.startswith('>'):
                if name is not None:
                    yield name, ''.join(parts)
                name, parts = line[1:].split()[0], []
            else:
                parts.append(line.strip())
    if name is not None:
        yield name, ''.join(parts)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    out = sys.stdout
    for name, seq in records(path):
        if kind == 'gtr':
            max_motif = int(sys.argv[3]) if len(sys.argv) > 3 else 100
            found = pytrf.GTRFinder(name, seq, min_motif=1, max_motif=max_motif, min_repeat=3, min_length=10)
        else:
            found = pytrf.ATRFinder(name, seq)
        for r in found:
            out.write(f'{r.chrom}\t{r.start}\t{r.end}\t{r.motif}\n')


main()
