"""Derives the first outcome of kalmot on an input from the reading rules
alone, without the program: how lines are cut (pieces of at most 1000 bytes,
255 for GenBank), the line kinds in their order of tests, and base cleaning.
It covers what the junk-input cases need and says so when it reaches a
record that would be scanned or a GenBank keyword, which it does not model.

    python3 first_outcome.py normal|fasta|genbank FILE
"""
import sys

WHITE = b' \t\n\v\f\r'
SKIP = WHITE + b'0123456789'
KEEP = b'ACDGKMNRSTVXacdgkmnrstvx'
# GenBank fixtures may start with these lines, taken as they stand.
GENBANK_HEAD = [b'LOCUS       RND 100 bp\n', b'ACCESSION   RND1\n', b'ORIGIN\n']


def pieces(data, limit):
    i = 0
    while i < len(data):
        j = data.find(b'\n', i, i + limit)
        j = i + limit if j < 0 else j + 1
        yield data[i:j]
        i = j


def clean(line, n):
    out = bytearray()
    for k, c in enumerate(line):
        if c in SKIP:
            continue
        if c in KEEP:
            out.append(c)
            continue
        # The message is printed as a C string: it ends at a NUL.
        shown = line[max(0, k - 3):k + 1].split(b'\0')[0]
        return None, b'Base unknown! Line: %d, Seq: ...' % n + shown
    return bytes(out), None


def token(rest):
    rest = rest.lstrip(WHITE)
    k = 0
    while k < len(rest) and rest[k] not in WHITE:
        k += 1
    return rest[:k]


def store_reader(data, fasta):
    n = nseq = seq_line = 0
    store = b''
    too_long = b'Line %d must not be longer than 999' if fasta else b'Line %d must be not longer than 999'
    for line in pieces(data, 1000):
        n += 1
        if len(line) > 999:
            return b'error', too_long % n
        if fasta and b'>' in line:
            if nseq > 0 and store:
                return b'stop', b'a record with bases is scanned at line %d' % n
            t = token(line[1:]) if line.startswith(b'>') else b''
            if not t:
                return b'error', b'reading sequence name. Line %d' % n
            nseq += 1
            seq_line = 0
            continue
        if not fasta and b'SEQUENCE' in line:
            t = token(line[9:]) if line.startswith(b'SEQUENCE:') else b''
            if not t:
                return b'error', b'reading sequence name. Line %d' % n
            continue
        if not fasta and b'//' in line:
            if store:
                return b'stop', b'a record with bases is scanned at line %d' % n
            seq_line = 0
            continue
        if b';' in line or b'#' in line:
            continue
        bases, err = clean(line, n)
        if err:
            return b'error', err
        seq_line += 1
        store = bases if seq_line == 1 else store + bases
    if fasta and nseq > 0 and store:
        return b'stop', b'the last record, with bases, is scanned'
    return b'end', b'no report lines, status 0 (%d lines)' % n


def genbank(data):
    head = GENBANK_HEAD if data.startswith(b''.join(GENBANK_HEAD)) else []
    n = 0
    in_seq = False
    for line in pieces(data, 255):
        n += 1
        if n <= len(head):
            in_seq = line.startswith(b'ORIGIN')
            continue
        for word in (b'LOCUS', b'ACCESSION'):
            if word in line:
                return b'stop', b'%s on line %d' % (word, n)
        if b'ORIGIN' in line:
            in_seq = True
            continue
        if b'//' in line and b'http' not in line:
            if in_seq:
                return b'stop', b'a record end on line %d' % n
            continue
        if in_seq:
            bases, err = clean(line, n)
            if err:
                return b'error', err
            if bases:
                return b'stop', b'bases stored on line %d' % n
    return b'end', b'no report lines, status 0 (%d pieces)' % n


if __name__ == '__main__':
    mode, path = sys.argv[1], sys.argv[2]
    data = open(path, 'rb').read()
    kind, what = genbank(data) if mode == 'genbank' else store_reader(data, mode == 'fasta')
    sys.stdout.buffer.write(kind + b': ' + what + b'\n')
