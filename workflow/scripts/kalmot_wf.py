"""Helpers shared by the Snakefile and the workflow's scripts.

Only the standard library: this module is imported by the Snakemake process
itself and by the scripts it runs, all on the interpreter Snakemake runs on.

Names (of files, records, genomes) may hold any byte. Text read from files
is decoded as UTF-8 with surrogateescape, so that a byte that is not UTF-8
travels unchanged to every table the workflow writes; tables are split on
tabs and newlines only, never on quotes.
"""

import os
import re
import shlex
import subprocess

# The format of a file, by the suffix before any compression suffix.
FORMAT_BY_EXTENSION = {
    ".gb": "genbank",
    ".gbk": "genbank",
    ".gbff": "genbank",
    ".genbank": "genbank",
    ".fa": "fasta",
    ".fasta": "fasta",
    ".fna": "fasta",
    ".fsa": "fasta",
    ".fas": "fasta",
    ".fastq": "fastq",
    ".fq": "fastq",
}
COMPRESSION_SUFFIXES = (".gz", ".bgz", ".zst", ".xz", ".bz2")

# The words a sample sheet may use in its format column.
FORMAT_WORDS = {
    "genbank": "genbank",
    "gb": "genbank",
    "fasta": "fasta",
    "fa": "fasta",
    "fastq": "fastq",
    "fq": "fastq",
    "normal": "normal",
}
# What kalmot is told before the file name for each format.
KALMOT_FORMAT_WORD = {"genbank": "-genbank", "fasta": "-fasta", "fastq": "-fastq", "normal": None}

# What a genome's name may be: a Snakemake wildcard value, a folder name that
# is neither hidden nor an option, the same in every shell.
GENOME_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9._+-]*$")

# kalmot's own thresholds when no --min-copies is given.
KALMOT_DEFAULT_MIN_COPIES = "2=4,3=4,4=4"

# The options the workflow sets itself, or that would change what kalmot
# writes where the workflow reads it.
WORKFLOW_OPTIONS = {
    "--format": "the workflow reads kalmot's TSV rows and writes the BED rows itself",
    "--loci": None,  # the workflow sets it; given again it changes nothing
    "--threads": "the threads setting gives kalmot its threads",
    "--stats": "the workflow writes kalmot's statistics table itself",
    "--help": "kalmot would write its usage instead of rows",
    "--version": "kalmot would write its version instead of rows",
}

SURROGATE = "surrogateescape"


def read_text(path):
    with open(path, encoding="utf-8", errors=SURROGATE, newline="") as f:
        return f.read()


def write_text(path, text):
    with open(path, "w", encoding="utf-8", errors=SURROGATE, newline="") as f:
        f.write(text)


def table_lines(text):
    """The lines of a tab-separated table, "\\r\\n" or "\\n", without quote handling."""
    return [line[:-1] if line.endswith("\r") else line for line in text.split("\n")]


def read_table(path):
    """A TSV with a header row as a list of dicts, split on tabs only."""
    lines = [l for l in table_lines(read_text(path)) if l != ""]
    if not lines:
        return []
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t") + [""] * (len(header) - line.count("\t") - 1))) for line in lines[1:]]


def cell(value):
    # A message may quote input bytes: keep each cell on one line of its own.
    return " ".join(str(value).replace("\t", " ").splitlines())


def write_table(path, header, rows):
    out = ["\t".join(header)]
    out += ["\t".join(cell(c) for c in row) for row in rows]
    write_text(path, "\n".join(out) + "\n")


def compression_of(path):
    """The compression of a file, told by its first bytes, not its name."""
    try:
        with open(path, "rb") as f:
            head = f.read(6)
    except OSError:
        return None
    if head.startswith(b"\x1f\x8b"):
        return "gzip"
    if head.startswith(b"BZh"):
        return "bzip2"
    if head.startswith(b"\xfd7zXZ\x00"):
        return "xz"
    if head.startswith(b"\x28\xb5\x2f\xfd"):
        return "zstd"
    return None


def split_name(filename):
    """(stem, format) of a file name: the name without its format suffix and
    one compression suffix, and the format that suffix names (or None)."""
    stem = filename
    lower = filename.lower()
    for suffix in COMPRESSION_SUFFIXES:
        if lower.endswith(suffix):
            stem, lower = stem[: -len(suffix)], lower[: -len(suffix)]
            break
    for ext, fmt in FORMAT_BY_EXTENSION.items():
        if lower.endswith(ext):
            return stem[: -len(ext)], fmt
    return filename, None


def format_from_name(filename):
    return split_name(os.path.basename(filename))[1]


def wildcard_name(stem):
    """A name that can be a wildcard value and a folder name, for a file stem
    that may hold any byte: other characters become '_', and so does a
    leading '.', '+' or '-'."""
    name = re.sub(r"[^A-Za-z0-9._+-]", "_", stem)
    if not name or not re.match(r"[A-Za-z0-9_]", name):
        name = "_" + name[1:] if name else "_"
    return name


def plain_path(path):
    """Whether Snakemake can take a path as a file of its own."""
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return "{" not in path and "}" not in path


class Inputs:
    """The genomes of a run and the files left aside, with the reason."""

    def __init__(self):
        self.genomes = {}
        self.skipped = []  # (file, reason)


def genomes_from_folder(folder, readable_formats):
    """Every genome file of a folder (not its subfolders), by name. Files not
    taken are listed with the reason; where the same stem has a GenBank file
    and a FASTA file, the GenBank one is taken, for its annotation."""
    if not os.path.isdir(folder):
        raise ValueError(f"genome folder not found: {folder}")
    found = Inputs()
    by_stem = {}
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        stem, fmt = split_name(entry)
        if os.path.isdir(path):
            found.skipped.append((path, "a folder: subfolders are not read"))
        elif not os.path.isfile(path):
            found.skipped.append((path, "not a regular file"))
        elif fmt is None:
            found.skipped.append((path, "not a genome file name (see the genomes setting for the suffixes)"))
        elif fmt not in readable_formats:
            found.skipped.append((path, f"{fmt.upper()}: this kalmot reads no {fmt.upper()}"))
        else:
            by_stem.setdefault(stem, []).append((entry, path, fmt))
    used = set()
    for stem in sorted(by_stem):
        files = by_stem[stem]
        genbank = [f for f in files if f[2] == "genbank"]
        for entry, path, fmt in files:
            if genbank and fmt != "genbank":
                found.skipped.append(
                    (path, f"the GenBank file {genbank[0][1]} of the same genome is analysed (it carries the annotation)")
                )
                continue
            name = base = wildcard_name(stem)
            number = 1
            while name in used:
                number += 1
                name = f"{base}_{number}"
            used.add(name)
            found.genomes[name] = genome_entry(path, fmt, None)
    found.skipped.sort()
    if not found.genomes:
        known = ", ".join(sorted(FORMAT_BY_EXTENSION))
        raise ValueError(
            f"no genome files in {folder}: names must end in one of {known}, "
            "optionally followed by " + ", ".join(COMPRESSION_SUFFIXES)
        )
    return found


def read_sheet(sheet):
    """The rows of a tab-separated sample sheet as (row number, dict), header
    names in lower case; lines starting with '#' and empty lines skipped."""
    if not os.path.isfile(sheet):
        raise ValueError(f"sample sheet not found: {sheet}")
    rows = []
    header = None
    for number, line in enumerate(table_lines(read_text(sheet)), start=1):
        if line.strip() == "" or line.startswith("#"):
            continue
        cells = [c.strip() for c in line.split("\t")]
        if header is None:
            header = [c.lower() for c in cells]
            for column in ("name", "path"):
                if column not in header:
                    raise ValueError(f"{sheet}: the header row has no '{column}' column")
            continue
        if len(cells) > len(header):
            raise ValueError(f"{sheet}, row {number}: {len(cells)} cells under a header of {len(header)}")
        rows.append((number, dict(zip(header, cells + [""] * (len(header) - len(cells))))))
    if header is None:
        raise ValueError(f"{sheet}: empty sample sheet")
    return rows


def genomes_from_sheet(sheet, rows, readable_formats, help_text):
    """The genomes of a sample sheet's rows (checked against its schema
    already). Relative paths are taken from the sheet's own folder, so that a
    sheet travels with its genomes."""
    base = os.path.dirname(sheet)
    found = Inputs()
    for number, cells in rows:
        where = f"{sheet}, row {number}"
        name, path = cells["name"], cells["path"]
        if not os.path.isabs(path):
            path = os.path.join(base, path)
        word = cells.get("format", "").lower()
        if word:
            fmt = FORMAT_WORDS[word]
        else:
            fmt = format_from_name(path)
            if fmt is None:
                raise ValueError(f"{where}: cannot tell the format of {path}; give it in the format column")
        if fmt not in readable_formats:
            raise ValueError(f"{where}: this kalmot reads no {fmt.upper()} ({path})")
        options = cells.get("options") or None
        if options is not None:
            try:
                check_options(options, help_text)
            except ValueError as error:
                raise ValueError(f"{where}: options '{options}': {error}")
        if name in found.genomes:
            raise ValueError(f"{where}: genome name '{name}' is also used by {found.genomes[name]['path']}")
        if not os.path.isfile(path):
            raise ValueError(f"{where}: genome file not found: {path}")
        found.genomes[name] = genome_entry(path, fmt, options)
    return found


def genome_entry(path, fmt, options):
    return {"path": path, "format": fmt, "compression": compression_of(path), "options": options}


def kalmot_option_table(help_text):
    """kalmot's long options, from its --help: {option: takes a value}."""
    table = {}
    for match in re.finditer(r"^\s+(--[a-z][a-z-]*)( [A-Z]+)?", help_text, re.M):
        table[match.group(1)] = bool(match.group(2))
    return table


def check_options(text, help_text):
    """The words of an options setting, or ValueError saying why the workflow
    cannot pass them to kalmot."""
    try:
        words = shlex.split(text)
    except ValueError:
        raise ValueError("a quote is left open")
    known = kalmot_option_table(help_text) if help_text else {}
    at = 0
    while at < len(words):
        word = words[at]
        option = word.split("=", 1)[0]
        if not word.startswith("--") or word == "--":
            raise ValueError(
                f"'{word}' is not a kalmot option: the file and its format are the workflow's to give"
            )
        if option in WORKFLOW_OPTIONS and WORKFLOW_OPTIONS[option]:
            raise ValueError(f"{option} cannot be given here: {WORKFLOW_OPTIONS[option]}")
        if "=" in word:
            raise ValueError(f"'{word}': give the option and its value as two words")
        if known and option not in known:
            raise ValueError(f"{option} is not an option of this kalmot")
        if known.get(option, option == "--min-copies"):
            if at + 1 >= len(words):
                raise ValueError(f"{option} needs a value")
            at += 1
        at += 1
    return words


def min_copies_of(words, default):
    """The thresholds in force for an option list: its last --min-copies
    (kalmot takes the last), else the default."""
    value = default
    for at, word in enumerate(words[:-1]):
        if word == "--min-copies":
            value = words[at + 1]
    return value


def scanned_lengths(min_copies):
    """The motif lengths a --min-copies list scans, e.g. '2=6,3=5' -> [2, 3]."""
    return sorted({int(pair.split("=")[0]) for pair in min_copies.split(",") if "=" in pair})


def kalmot_arguments(kalmot, genome, options_words, threads, stats_path=None):
    """kalmot's command line for one genome: rows on standard output. Every
    compressed form is kalmot's own to unpack."""
    args = [kalmot, "--loci", "--format", "tsv", "--threads", str(threads)]
    if stats_path:
        args += ["--stats", stats_path]
    args += options_words
    word = KALMOT_FORMAT_WORD[genome["format"]]
    if word:
        args.append(word)
    return args + [genome["path"]]


def kalmot_help(kalmot):
    """kalmot's --help, which tells what it can do; '' where it cannot run."""
    try:
        run = subprocess.run([kalmot, "--help"], capture_output=True, timeout=60)
    except (OSError, subprocess.SubprocessError):
        return ""
    return run.stdout.decode("utf-8", SURROGATE) if run.returncode == 0 else ""


def readable_formats(help_text):
    formats = {"genbank", "fasta", "normal"}
    if re.search(r"^\s+-fastq\b", help_text, re.M):
        formats.add("fastq")
    return formats


def has_stats(help_text):
    return re.search(r"^\s+--stats\b", help_text, re.M) is not None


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
    last line of its log, else the status."""
    lines = [l.strip() for l in log_text.splitlines() if l.strip()]
    for line in reversed(lines):
        if line.startswith("ERROR:"):
            return line
    if lines:
        return lines[-1]
    if status > 128:
        return f"kalmot was killed (signal {status - 128})"
    return f"exit status {status}"
