"""Bases counted from a genome file in Python: the stand-in for kalmot's own
statistics table (--stats) where the kalmot in use does not write one. It
reads the genome a second time; a kalmot with --stats makes it unneeded.

Counted as kalmot reads the three formats: FASTA sequence lines after a '>'
header, GenBank lines between ORIGIN and //, FASTQ sequence lines between
the '@' header and the '+' line, normal-format lines between a SEQUENCE:
header and //; lines holding ';' or '#' are comments in FASTA and
the normal format. A file that cannot be read to its end raises OSError or
EOFError, which the caller records."""

import bz2
import gzip
import lzma
import subprocess

from kalmot_wf import compression_of

def open_binary(path):
    """A binary stream of a genome file's unpacked bytes."""
    compression = compression_of(path)
    if compression == "gzip":
        return gzip.open(path, "rb")
    if compression == "bzip2":
        return bz2.open(path, "rb")
    if compression == "xz":
        return lzma.open(path, "rb")
    if compression == "zstd":
        return _ZstdStream(path)
    return open(path, "rb", buffering=1 << 20)


class _ZstdStream:
    """The output of `zstd -dc`, closed as a file is (the stdlib reads no zstd)."""

    def __init__(self, path):
        self._process = subprocess.Popen(["zstd", "-dcq", path], stdout=subprocess.PIPE)
        self._stream = self._process.stdout

    def __iter__(self):
        return iter(self._stream)

    def read(self, size=-1):
        return self._stream.read(size)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._stream.close()
        if self._process.wait() != 0 and exc[0] is None:
            raise OSError(f"zstd -dc failed with status {self._process.returncode}")


# Everything that is not a letter, to count the letters of a line in one
# C-level call.
_NOT_LETTERS = bytes(b for b in range(256) if not (65 <= b <= 90 or 97 <= b <= 122))
_NOT_ACGT = bytes(b for b in range(256) if b not in b"acgtACGT")


def _letters(line):
    return len(line.translate(None, _NOT_LETTERS)), len(line.translate(None, _NOT_ACGT))


def count_bases(path, fmt):
    """(letters, a/c/g/t letters, records) of a genome file."""
    bases = acgt = 0
    records = 0
    pending = pending_acgt = 0
    with open_binary(path) as stream:
        if fmt == "fasta":
            # Whole blocks of sequence lines at a time: a genome's headers are
            # few, and a block without one is counted in one call.
            rest = b""
            while True:
                block = stream.read(1 << 22)
                if not block:
                    break
                block = rest + block
                cut = block.rfind(b"\n") + 1
                rest = block[cut:]
                block = block[:cut]
                if b">" in block or b";" in block or b"#" in block:
                    lines = block.splitlines()
                else:
                    lines = (block,)
                for line in lines:
                    if line.startswith(b">"):
                        records += 1
                    elif b";" in line or b"#" in line:
                        continue
                    else:
                        n, a = _letters(line)
                        bases += n
                        acgt += a
            if rest.startswith(b">"):
                records += 1
            elif not (b";" in rest or b"#" in rest):
                n, a = _letters(rest)
                bases += n
                acgt += a
        elif fmt == "genbank":
            inside = False
            for line in stream:
                if inside:
                    if line.startswith(b"//"):
                        inside = False
                    else:
                        n, a = _letters(line)
                        bases += n
                        acgt += a
                elif line.startswith(b"ORIGIN"):
                    inside = True
                    records += 1
        elif fmt == "fastq":
            # '@' header, sequence lines up to the '+' line, then as many
            # quality letters as there were bases, on one line or more.
            state, length, owed = "header", 0, 0
            for line in stream:
                line = line.rstrip(b"\r\n")
                if state == "header":
                    if line.startswith(b"@"):
                        records += 1
                        state, length = "sequence", 0
                elif state == "sequence":
                    if line.startswith(b"+"):
                        state, owed = "quality", length
                    else:
                        n, a = _letters(line)
                        bases += n
                        acgt += a
                        length += len(line)
                else:
                    owed -= len(line)
                    if owed <= 0:
                        state = "header"
        else:
            for line in stream:
                if b"SEQUENCE" in line:
                    continue
                if b"//" in line:
                    bases += pending
                    acgt += pending_acgt
                    pending = pending_acgt = 0
                    records += 1
                elif b";" in line or b"#" in line:
                    continue
                else:
                    n, a = _letters(line)
                    pending += n
                    pending_acgt += a
    return bases, acgt, records


