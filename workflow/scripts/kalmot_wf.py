"""Helpers shared by the Snakefile and the workflow's scripts.

Only the standard library: this module is imported by the Snakemake process
itself and by the scripts it runs, all on the interpreter Snakemake runs on.
"""

import bz2
import csv
import gzip
import lzma
import os
import re
import shlex
import subprocess

# Input format by file extension, looked up after any compression suffix.
FORMAT_BY_EXTENSION = {
    ".gb": "genbank",
    ".gbk": "genbank",
    ".gbff": "genbank",
    ".genbank": "genbank",
    ".fa": "fasta",
    ".fasta": "fasta",
    ".fna": "fasta",
    ".fas": "fasta",
}
COMPRESSION_SUFFIXES = (".gz", ".bgz", ".bz2", ".xz", ".zst")

# The words a sample sheet may use in its format column.
FORMAT_WORDS = {
    "genbank": "genbank",
    "gb": "genbank",
    "fasta": "fasta",
    "fa": "fasta",
    "normal": "normal",
}
# What kalmot is told before the file name for each format.
KALMOT_FORMAT_WORD = {"genbank": "-genbank", "fasta": "-fasta", "normal": None}

GENOME_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._+-]*$")


def compression_of(path):
    """The compression of a file, told by its first bytes, not its name."""
    with open(path, "rb") as f:
        head = f.read(6)
    if head.startswith(b"\x1f\x8b"):
        return "gzip"
    if head.startswith(b"BZh"):
        return "bzip2"
    if head.startswith(b"\xfd7zXZ\x00"):
        return "xz"
    if head.startswith(b"\x28\xb5\x2f\xfd"):
        return "zstd"
    return None


def strip_compression_suffix(filename):
    for suffix in COMPRESSION_SUFFIXES:
        if filename.lower().endswith(suffix):
            return filename[: -len(suffix)]
    return filename


def format_from_name(filename):
    """The format a file name says, or None."""
    _, ext = os.path.splitext(strip_compression_suffix(filename))
    return FORMAT_BY_EXTENSION.get(ext.lower())


def name_from_file(filename):
    """A genome's name: its file name without the format and compression suffixes."""
    stem = strip_compression_suffix(os.path.basename(filename))
    base, ext = os.path.splitext(stem)
    if ext.lower() in FORMAT_BY_EXTENSION:
        stem = base
    return re.sub(r"[^A-Za-z0-9._+-]", "_", stem)


def genomes_from_folder(folder):
    """Every genome file of a folder (not its subfolders), by name."""
    if not os.path.isdir(folder):
        raise ValueError(f"genome folder not found: {folder}")
    genomes = {}
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        fmt = format_from_name(entry)
        if fmt is None or not os.path.isfile(path):
            continue
        add_genome(genomes, name_from_file(entry), path, fmt, None, f"{path}")
    if not genomes:
        known = ", ".join(sorted(FORMAT_BY_EXTENSION))
        raise ValueError(
            f"no genome files in {folder}: names must end in one of {known}, "
            "optionally followed by .gz, .bz2, .xz or .zst"
        )
    return genomes


def genomes_from_sheet(sheet):
    """The genomes of a tab-separated sample sheet with the columns name and
    path, and optionally format and options. Relative paths are taken from
    the sheet's own folder, so that a sheet travels with its genomes."""
    if not os.path.isfile(sheet):
        raise ValueError(f"sample sheet not found: {sheet}")
    base = os.path.dirname(sheet)
    genomes = {}
    with open(sheet, newline="") as f:
        rows = [r for r in csv.reader(f, delimiter="\t") if r and not r[0].startswith("#")]
    if not rows:
        raise ValueError(f"{sheet}: empty sample sheet")
    header = [h.strip().lower() for h in rows[0]]
    for column in ("name", "path"):
        if column not in header:
            raise ValueError(f"{sheet}: the header row has no '{column}' column")
    for number, row in enumerate(rows[1:], start=2):
        cells = dict(zip(header, (c.strip() for c in row)))
        where = f"{sheet}, row {number}"
        name, path = cells.get("name", ""), cells.get("path", "")
        if not name or not path:
            raise ValueError(f"{where}: name and path are both needed")
        if not os.path.isabs(path):
            path = os.path.join(base, path)
        word = cells.get("format", "").lower()
        if word:
            if word not in FORMAT_WORDS:
                raise ValueError(
                    f"{where}: unknown format '{cells['format']}' (genbank, fasta or normal)"
                )
            fmt = FORMAT_WORDS[word]
        else:
            fmt = format_from_name(path)
            if fmt is None:
                raise ValueError(f"{where}: cannot tell the format of {path}; give it in the format column")
        options = cells.get("options") or None
        add_genome(genomes, name, path, fmt, options, where)
    return genomes


def add_genome(genomes, name, path, fmt, options, where):
    if not GENOME_NAME.match(name):
        raise ValueError(
            f"{where}: genome name '{name}' must be letters, digits, '.', '_', '+' or '-'"
        )
    if name in genomes:
        raise ValueError(f"{where}: genome name '{name}' is also used by {genomes[name]['path']}")
    if not os.path.isfile(path):
        raise ValueError(f"{where}: genome file not found: {path}")
    genomes[name] = {
        "path": path,
        "format": fmt,
        "compression": compression_of(path),
        "options": options,
    }


def kalmot_command(kalmot, genome, options, threads):
    """The shell command that runs kalmot on one genome, rows on stdout.

    kalmot unpacks gzip itself; other compressions go through their own
    tool into kalmot's standard input."""
    args = [kalmot, "--loci", "--format", "tsv", "--threads", str(threads)]
    args += shlex.split(options)
    word = KALMOT_FORMAT_WORD[genome["format"]]
    if word:
        args.append(word)
    unpack = {"bzip2": "bzip2", "xz": "xz", "zstd": "zstd"}.get(genome["compression"])
    if unpack is None:
        return shlex.join(args + [genome["path"]])
    return f"{unpack} -dc {shlex.quote(genome['path'])} | " + shlex.join(args + ["-"])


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


def count_bases(path, fmt):
    """Sequence letters (N and every other letter included) and records of a
    genome file, counted as kalmot reads the three formats: FASTA sequence
    lines after a '>' header, GenBank lines between ORIGIN and //, normal-format
    lines between a SEQUENCE: header and //. Lines holding ';' or '#' are
    comments in FASTA and the normal format."""
    bases = 0
    records = 0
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
                        bases += len(line.translate(None, _NOT_LETTERS))
            if rest.startswith(b">"):
                records += 1
            elif not (b";" in rest or b"#" in rest):
                bases += len(rest.translate(None, _NOT_LETTERS))
        elif fmt == "genbank":
            inside = False
            for line in stream:
                if inside:
                    if line.startswith(b"//"):
                        inside = False
                    else:
                        bases += len(line.translate(None, _NOT_LETTERS))
                elif line.startswith(b"ORIGIN"):
                    inside = True
                    records += 1
        else:
            pending = 0
            for line in stream:
                if b"SEQUENCE" in line:
                    continue
                if b"//" in line:
                    bases += pending
                    pending = 0
                    records += 1
                elif b";" in line or b"#" in line:
                    continue
                else:
                    pending += len(line.translate(None, _NOT_LETTERS))
    return bases, records


_COMPLEMENT = str.maketrans("acgt", "tgca")


def motif_class(motif):
    """The name of a motif's class: the first, in alphabetical order, of its
    rotations and of those of its reverse complement, so that ag, ga, ct and
    tc are all one class, ag."""
    motif = motif.lower()
    reverse = motif.translate(_COMPLEMENT)[::-1]
    return min(s[i:] + s[:i] for s in (motif, reverse) for i in range(len(s)))


def error_line(log_text, status):
    """The line that tells why a run failed: kalmot's ERROR line, else the
    last line of its log (a decompressor's or the shell's), else the status."""
    lines = [l.strip() for l in log_text.splitlines() if l.strip()]
    for line in reversed(lines):
        if line.startswith("ERROR:"):
            return line
    if lines:
        return lines[-1]
    return f"exit status {status}"
