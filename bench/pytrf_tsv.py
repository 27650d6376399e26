#!/usr/bin/env python3
"""Runs pytrf's generic (findgtr) or imperfect (findatr) finder on a plain
FASTA file and writes one tab-separated row per repeat:
record, start, end, motif (1-based, inclusive).

    PYTHONPATH=<folder of the built pytrf module> bench/pytrf_tsv.py gtr|atr FILE [seed_min_length]

findgtr: motifs 1 to 100, at least 3 copies and 10 bases (its defaults);
findatr: its defaults, or the seed length given. The seconds the finders
took (reading the FASTA left out) go to standard error."""
import sys
import time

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
    spent = 0.0
    for name, seq in records(path):
        start = time.perf_counter()
        if kind == 'gtr':
            found = pytrf.GTRFinder(name, seq, min_motif=1, max_motif=100, min_repeat=3, min_length=10).as_list()
        elif len(sys.argv) > 3:
            found = pytrf.ATRFinder(name, seq, min_seedlen=int(sys.argv[3])).as_list()
        else:
            found = pytrf.ATRFinder(name, seq).as_list()
        spent += time.perf_counter() - start
        for r in found:
            out.write(f'{r[0]}\t{r[1]}\t{r[2]}\t{r[3]}\n')
    sys.stderr.write(f'{spent:.3f}\n')


main()
