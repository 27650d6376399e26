# The run's genomes and settings, checked before any job runs: the config
# against its schema, the sample sheet row by row, each genome's options.
# Helper functions live here, the rules in the other files.

import json
import os
import shlex
import shutil
import sys

from snakemake.exceptions import WorkflowError
from snakemake.utils import validate

sys.path.insert(0, os.path.join(workflow.basedir, "scripts"))
import kalmot_wf  # noqa: E402


validate(config, "../schemas/config.schema.yaml")

KALMOT = str(config["kalmot"])
OUT = os.path.normpath(str(config["outdir"]))
THREADS = int(config["threads"])
MIN_COPIES = str(config["min_copies"])

# A kalmot given as a path is an input, so that a new build runs again.
KALMOT_INPUT = [KALMOT] if os.sep in KALMOT else []
KALMOT_FOUND = os.path.exists(KALMOT) if KALMOT_INPUT else shutil.which(KALMOT) is not None
# What this kalmot can do, from its own --help: FASTQ, the statistics table.
KALMOT_HELP = kalmot_wf.kalmot_help(KALMOT) if KALMOT_FOUND else ""
KALMOT_STATS = kalmot_wf.has_stats(KALMOT_HELP)
READABLE = kalmot_wf.readable_formats(KALMOT_HELP)


def _options_words(text, where):
    try:
        return kalmot_wf.check_options(text or "", KALMOT_HELP)
    except ValueError as error:
        raise WorkflowError(f"{where}: options '{text}': {error}")


DEFAULT_OPTIONS = _options_words(config["options"], "the options setting")


def _sheet_genomes(sheet):
    rows = kalmot_wf.read_sheet(sheet)
    for number, cells in rows:
        cells["format"] = cells.get("format", "").lower()
        try:
            validate(cells, "../schemas/samples.schema.yaml")
        except WorkflowError as error:
            lines = [l for l in str(error).splitlines() if l.startswith("ValidationError: ")]
            detail = lines[0][len("ValidationError: "):] if lines else str(error)
            raise WorkflowError(f"{sheet}, row {number}: {detail}")
    return kalmot_wf.genomes_from_sheet(sheet, rows, READABLE, KALMOT_HELP)


try:
    if str(config.get("samples") or "").strip():
        SOURCE = f"sample sheet {config['samples']}"
        INPUTS = _sheet_genomes(str(config["samples"]))
    else:
        SOURCE = f"folder {config['genomes']}"
        INPUTS = kalmot_wf.genomes_from_folder(str(config["genomes"]), READABLE)
except (ValueError, OSError) as error:
    raise WorkflowError(str(error))
GENOMES = INPUTS.genomes

for _name, _genome in GENOMES.items():
    _words = DEFAULT_OPTIONS if _genome["options"] is None else shlex.split(_genome["options"])
    # The config's thresholds first: a --min-copies of the genome's own comes
    # later and wins, as kalmot takes the last.
    _genome["words"] = ["--min-copies", MIN_COPIES] + _words
    _genome["options_text"] = shlex.join(_words)
    _genome["min_copies"] = kalmot_wf.min_copies_of(_genome["words"], kalmot_wf.KALMOT_DEFAULT_MIN_COPIES)
    _genome["lengths"] = kalmot_wf.scanned_lengths(_genome["min_copies"])

PLANNED = json.dumps(
    {
        name: {k: g[k] for k in ("path", "format", "options_text", "min_copies", "lengths")}
        for name, g in GENOMES.items()
    }
)
PLOTS = ["loci_per_mbase", "motif_classes", "copy_numbers"]
SETTINGS = json.dumps(
    {
        "source": SOURCE,
        "options": shlex.join(DEFAULT_OPTIONS),
        "min_copies": MIN_COPIES,
        "threads": THREADS,
        "counted_by": "kalmot --stats" if KALMOT_STATS else "the workflow (this kalmot writes no --stats table)",
    }
)


def genome_file(wildcards):
    """The genome's file as an input, so that a changed file runs again. A
    path with a brace cannot be one (Snakemake reads every input as a
    pattern, with no escape), nor one that is not UTF-8 (Snakemake writes
    its inputs to its lock files as UTF-8): kalmot is given it all the same,
    and its presence was checked above."""
    path = GENOMES[wildcards.genome]["path"]
    return path if kalmot_wf.plain_path(path) else []


def kalmot_command(wildcards, output, threads):
    genome = GENOMES[wildcards.genome]
    stats = output.counts if KALMOT_STATS else None
    return shlex.join(kalmot_wf.kalmot_arguments(KALMOT, genome, genome["words"], threads, stats))


PRIMERS = str(config.get("primers")).lower() in ("true", "yes")
PRIMER3_SETTINGS = str(config.get("primer3_settings") or "") or os.path.normpath(
    os.path.join(workflow.basedir, "..", "examples", "primer3_settings.txt")
)


def primers_command(wildcards, threads):
    """kalmot's loci as primer3 records, for primer3_core on standard input."""
    genome = GENOMES[wildcards.genome]
    args = kalmot_wf.kalmot_arguments(KALMOT, genome, genome["words"], threads)
    # The same run, each locus as a primer3 record in place of a TSV row.
    at = args.index("tsv")
    return shlex.join(args[:at] + ["primer3"] + args[at + 1 :])


def kalmot_memory(wildcards):
    """kalmot holds one record at a time, about 1.1 bytes per base: 256 MB and
    1.5 bytes per byte of the file once unpacked, guessed from its size."""
    genome = GENOMES[wildcards.genome]
    size = os.path.getsize(genome["path"])
    return 256 + int(1.5 * (size * 4 if genome["compression"] else size) / 1e6)


class _Named(list):
    """A list with names, as Snakemake hands a script its input and output."""

    def __init__(self, items=(), **named):
        super().__init__(items)
        for key, value in named.items():
            setattr(self, key, value)


def report_after_failure():
    """When a job failed anyway (a cluster job killed for its time or memory,
    a full disk), the summary, plots and report are written for the genomes
    that finished, and the others are named as failed: nothing is lost."""
    import importlib
    import types

    stats = [f"{OUT}/genomes/{g}/stats.json" for g in sorted(GENOMES)]
    tables = {k: f"{OUT}/{k}.tsv" for k in ("summary", "failures", "skipped")}
    tables.update(classes=f"{OUT}/motif_classes.tsv", copies=f"{OUT}/copy_numbers.tsv")
    plots = [f"{OUT}/plots/{p}.{e}" for p in PLOTS for e in ("png", "svg")]
    steps = [
        ("summary", _Named(stats, stats=stats), _Named(**tables),
         dict(top=config["top_motifs"], skipped=json.dumps(INPUTS.skipped), genomes=PLANNED)),
        ("plots", _Named(**tables), _Named(plots), dict(classes=config["plot_motif_classes"])),
        ("report", _Named(plots=plots, **tables), _Named([f"{OUT}/report.html"]), dict(settings=SETTINGS)),
    ]
    os.makedirs(f"{OUT}/plots", exist_ok=True)
    try:
        # Genomes whose kalmot ended but whose figures were not made before
        # the run stopped.
        import genome_stats

        for name, g in sorted(GENOMES.items()):
            folder = f"{OUT}/genomes/{name}"
            if os.path.exists(f"{folder}/version") and not os.path.exists(f"{folder}/stats.json"):
                genome_stats.main(types.SimpleNamespace(
                    input=_Named(**{k: f"{folder}/{f}" for k, f in (("tsv", "loci.tsv"), ("counts", "kalmot_stats.tsv"),
                                   ("log", "kalmot.log"), ("status", "status"), ("version", "version"))}),
                    output=_Named(bed=f"{folder}/loci.bed", stats=f"{folder}/stats.json"),
                    params=types.SimpleNamespace(genome={"path": g["path"], "format": g["format"]}, format=g["format"],
                                                 options=g["options_text"], min_copies=g["min_copies"],
                                                 lengths=g["lengths"], kalmot_stats=KALMOT_STATS),
                    wildcards=types.SimpleNamespace(genome=name)))
        for script, inputs, outputs, params in steps:
            step = importlib.import_module(script)
            step.main(types.SimpleNamespace(input=inputs, output=outputs, params=types.SimpleNamespace(**params)))
        print(f"A job failed: {OUT}/summary.tsv and {OUT}/report.html name the genomes it left without a result.",
              file=sys.stderr)
    except Exception as error:  # noqa: BLE001: the failure that brought us here is the one to report
        print(f"A job failed, and the report could not be written for the rest: {error}", file=sys.stderr)
