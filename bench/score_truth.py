#!/usr/bin/env python3
"""Scores the rows of a repeat finder against a truth table of
bench/make_repeat_truth.py.

    bench/score_truth.py TRUTH.tsv ROWS.tsv LABEL [class]

ROWS: record, start, end, motif (1-based, inclusive; a header row or
lines starting with # are skipped). An inserted repeat is found when a row
overlaps at least half of its range with the same motif up to rotation; a
row is right when it matches an inserted repeat so. class: short (motifs
of 1 to 6 letters), long (7 to 60) or all (default). Prints one line per
kind: found/inserted, and the precision of all rows whose motif length is
in the class."""
import collections
import sys


def canonical(m):
    m = m.lower()
    return min(m[i:] + m[:i] for i in range(len(m)))


def main():
    truth_path, rows_path, label = sys.argv[1:4]
    cls = sys.argv[4] if len(sys.argv) > 4 else 'all'
    truth = collections.defaultdict(list)
    for line in open(truth_path):
        f = line.rstrip('\n').split('\t')
        if f[0] == 'record':
            continue
        if cls != 'all' and f[6] != cls:
            continue
        truth[f[0]].append([int(f[1]), int(f[2]), canonical(f[3]), f[5], False])
    for t in truth.values():
        t.sort()
    in_class = (lambda k: True) if cls == 'all' else (lambda k: k <= 6) if cls == 'short' else (lambda k: k > 6)
    rows = right = 0
    for line in open(rows_path):
        f = line.rstrip('\n').split('\t')
        if len(f) < 4 or f[0] in ('record', '') or f[0].startswith('#') or not f[1].isdigit():
            continue
        if not in_class(len(f[3])):
            continue
        rows += 1
        s, e, m = int(f[1]), int(f[2]), canonical(f[3])
        ok = False
        for t in truth.get(f[0], ()):
            if t[0] > e:
                break
            overlap = min(e, t[1]) - max(s, t[0]) + 1
            if overlap * 2 >= t[1] - t[0] + 1 and t[2] == m:
                t[4] = True
                ok = True
        right += ok
    by_kind = collections.defaultdict(lambda: [0, 0])
    for t in (t for ts in truth.values() for t in ts):
        by_kind[t[3]][0] += 1
        by_kind[t[3]][1] += t[4]
        by_kind['all'][0] += 1
        by_kind['all'][1] += t[4]
    kinds = ('perfect', 'substitution', 'insertion', 'deletion', 'several', 'all')
    cells = ' '.join(f'{k} {by_kind[k][1] / max(1, by_kind[k][0]) * 100:5.1f}' for k in kinds)
    print(f'{label:<28} {cls:<5} found % {cells} | rows {rows} precision % {right / max(1, rows) * 100:5.1f}')


main()
