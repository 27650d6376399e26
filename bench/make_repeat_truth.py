#!/usr/bin/env python3
"""Writes a synthetic genome with tandem repeats inserted at known places,
and the truth table of what was inserted.

    bench/make_repeat_truth.py OUT.fa OUT.truth.tsv [records] [bases] [seed]

The genome: records (default 4) of random bases (default 1 000 000 each,
a, c, g, t at 30/20/20/30 %). Every 1 500 bases on average one repeat is
inserted, of one of five kinds (perfect, one substitution, one insertion,
one deletion, several errors: one error per 12 bases), with a primitive
motif (no whole repeat of a shorter one) of 1 to 6 letters or of 7 to 60,
half each, and 24 to 120 bases of copies (at least 3 copies) before its
errors. The truth table: record, start, end (1-based, inclusive, after
the errors), motif, motif length, kind, motif class (short or long)."""
import random
import sys

KINDS = ('perfect', 'substitution', 'insertion', 'deletion', 'several')


def primitive(m):
    k = len(m)
    return all(k % d != 0 or m != m[:d] * (k // d) for d in range(1, k))


def random_bases(rng, n):
    return ''.join(rng.choices('acgt', weights=(3, 2, 2, 3), k=n))


def motif(rng, long_motif):
    while True:
        k = rng.randint(7, 60) if long_motif else rng.randint(1, 6)
        m = random_bases(rng, k)
        if primitive(m):
            return m


def other(rng, base):
    return rng.choice([b for b in 'acgt' if b != base])


def with_errors(rng, r, kind):
    r = list(r)
    if kind == 'perfect':
        n = 0
    elif kind == 'several':
        n = max(2, len(r) // 12)
    else:
        n = 1
    for _ in range(n):
        what = kind if kind in ('substitution', 'insertion', 'deletion') else rng.choice(
            ('substitution', 'insertion', 'deletion'))
        # Errors away from the ends, which would only shorten the repeat.
        at = rng.randint(len(r) // 5, len(r) - 1 - len(r) // 5)
        if what == 'substitution':
            r[at] = other(rng, r[at])
        elif what == 'insertion':
            r.insert(at, other(rng, r[at]))
        else:
            del r[at]
    return ''.join(r)


def main():
    out_fa, out_truth = sys.argv[1], sys.argv[2]
    records = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    bases = int(sys.argv[4]) if len(sys.argv) > 4 else 1_000_000
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 20)
    with open(out_fa, 'w') as fa, open(out_truth, 'w') as truth:
        truth.write('record\tstart\tend\tmotif\tlength\tkind\tclass\n')
        for r in range(records):
            name = f'syn{r + 1}'
            parts, pos = [], 0
            while pos < bases:
                gap = random_bases(rng, rng.randint(500, 2500))
                parts.append(gap)
                pos += len(gap)
                long_motif = rng.random() < 0.5
                m = motif(rng, long_motif)
                total = rng.randint(24, 120)
                copies = max(3, total // len(m))
                kind = rng.choice(KINDS)
                rep = with_errors(rng, m * copies, kind)
                truth.write(f'{name}\t{pos + 1}\t{pos + len(rep)}\t{m}\t{len(m)}\t{kind}\t'
                            f'{"long" if long_motif else "short"}\n')
                parts.append(rep)
                pos += len(rep)
            seq = ''.join(parts)
            fa.write(f'>{name}\n')
            for i in range(0, len(seq), 60):
                fa.write(seq[i:i + 60] + '\n')


main()
