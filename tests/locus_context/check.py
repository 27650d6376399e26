#!/usr/bin/env python3
"""kalmot's locus context, flanks, primer3 records, names and statistics,
checked on the real files of shared/data against tools that are not kalmot:
Biopython's GenBank reader, bedtools, primer3_core and gt.

    check.py KALMOT DATA_DIR CHECK

CHECK is one of: features, annotation, flanks, primer3, getfasta,
gff3validator, stats. A tool it needs that is missing fails the check,
naming its Debian package (scripts/install-deps test installs them); exit
status 77: no data folder (skipped, as every real-data test).
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

TYPES = ["gene", "CDS", "mRNA", "exon", "5'UTR", "3'UTR", "tRNA", "rRNA", "ncRNA", "misc_RNA", "mobile_element"]
SKIP = 77


def skip(why):
    print("SKIPPED:", why)
    sys.exit(SKIP)


PACKAGES = {"bedtools": "bedtools", "primer3_core": "primer3", "gt": "genometools"}


def missing(why):
    print("FAILED:", why)
    sys.exit(1)


def need_tool(name):
    if shutil.which(name) is None:
        missing(name + " is not installed (Debian package " + PACKAGES.get(name, name) + ")")


def need_biopython():
    try:
        import Bio.SeqIO  # noqa: F401
    except ImportError:
        missing("Biopython is not installed (Debian package python3-biopython)")


def run(args, stderr_ok=False, **kw):
    p = subprocess.run(args, capture_output=True, **kw)
    if p.returncode != 0:
        raise SystemExit("failed (%d): %s\n%s" % (p.returncode, " ".join(args), p.stderr.decode(errors="replace")))
    if p.stderr and not stderr_ok:
        raise SystemExit("wrote to standard error: %s\n%s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p.stdout.decode()


def tsv_rows(text):
    lines = text.splitlines()
    header = lines[0].split("\t")
    return header, [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def genbank_files(data):
    folder = os.path.join(data, "genbank")
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder))]


def open_text(path):
    return gzip.open(path, "rt") if path.endswith(".gz") else open(path)


def read_genbank(path):
    from Bio import SeqIO
    with open_text(path) as f:
        return list(SeqIO.parse(f, "genbank"))


def read_fasta(path):
    records, name, parts = [], None, []
    with open_text(path) as f:
        for line in f:
            if line.startswith(">"):
                if name is not None:
                    records.append((name, "".join(parts)))
                name, parts = line[1:].split()[0], []
            else:
                parts.append(line.strip())
    if name is not None:
        records.append((name, "".join(parts)))
    return records


def fail(problems, what):
    if problems:
        for p in problems[:20]:
            print(p)
        raise SystemExit("%d %s" % (len(problems), what))


# ---------------------------------------------------------------- features

def local_parts(location):
    """The parts in this record, in Biopython's order (complement reversed)."""
    return [(int(p.start), int(p.end), p.strand) for p in location.parts if p.ref is None]


def gaps_of(parts):
    """Between consecutive parts on one strand, in that strand's direction."""
    gaps = []
    for (a0, a1, sa), (b0, b1, sb) in zip(parts, parts[1:]):
        if sa != sb:
            continue
        if sa != -1 and a1 < b0:
            gaps.append((a1, b0))
        if sa == -1 and b1 < a0:
            gaps.append((b1, a0))
    return gaps


class biopython_features:
    def __init__(self, rec):
        self.items = []
        for f in rec.features:
            if f.type not in TYPES:
                continue
            parts = local_parts(f.location)
            if not parts:
                continue
            joined = getattr(f.location, "operator", None) == "join"
            gaps = gaps_of(parts) if joined and f.type in ("CDS", "mRNA") else []
            q = f.qualifiers
            name = q["gene"][0] if "gene" in q else q["locus_tag"][0] if "locus_tag" in q else ""
            self.items.append((f.type, parts, gaps, name))
        # Each feature in every 10 kb bin its parts and gaps reach into, so
        # that a locus looks at a few features only (still in file order).
        self.bins = {}
        for i, (_, parts, gaps, _) in enumerate(self.items):
            for a, b in [(a, b) for a, b, _ in parts] + gaps:
                for k in range(a // 10000, (b - 1) // 10000 + 1):
                    self.bins.setdefault(k, set()).add(i)

    def place(self, s, e):
        types, intron, gene = set(), False, ""
        near = set()
        for k in range(s // 10000, (e - 1) // 10000 + 1):
            near |= self.bins.get(k, set())
        for i in sorted(near):
            ftype, parts, gaps, name = self.items[i]
            holds = any(a < e and s < b for a, b, _ in parts)
            if holds:
                types.add(ftype)
                if not gene and name:
                    gene = name
            elif any(a <= s and e <= b for a, b in gaps):
                intron = True
        words = [t for t in TYPES if t in types] + (["intron"] if intron else [])
        return ",".join(words) or "intergenic", gene or "."


def check_features(kalmot, data):
    need_biopython()
    found = {}
    for path in genbank_files(data):
        records = {}
        for rec in read_genbank(path):
            records[rec.id] = biopython_features(rec)
        for mode in (["--loci"], []):
            _, rows = tsv_rows(run([kalmot, "--format", "tsv", "--features", *mode, "-genbank", path]))
            problems = []
            for r in rows:
                want = records[r["record"]].place(int(r["start"]) - 1, int(r["end"]))
                if (r["feature"], r["gene"]) != want:
                    problems.append("%s %s %s-%s: kalmot %s %s, Biopython %s %s" % (
                        os.path.basename(path), r["record"], r["start"], r["end"], r["feature"], r["gene"], *want))
                if mode:
                    for t in r["feature"].split(","):
                        found.setdefault(os.path.basename(path), {}).setdefault(t, 0)
                        found[os.path.basename(path)][t] += 1
            fail(problems, "rows placed differently from Biopython's reading in " + path)
            print("%s %s: %d rows agree" % (os.path.basename(path), " ".join(mode) or "frames", len(rows)))
    for name, counts in found.items():
        print("loci per feature type, %s: %s" % (name, ", ".join("%s %d" % kv for kv in sorted(counts.items()))))


# ---------------------------------------------------------------- annotation

def write_gff3(records, path):
    """The GenBank features as GFF3, by Biopython's reading: a joined CDS as
    lines sharing one ID, an mRNA as its span with exon children."""
    gff_type = {"5'UTR": "five_prime_UTR", "3'UTR": "three_prime_UTR", "mobile_element": "mobile_genetic_element"}
    n = 0
    with open(path, "w") as out:
        out.write("##gff-version 3\n")
        for rec in records:
            for f in rec.features:
                if f.type not in TYPES:
                    continue
                parts = local_parts(f.location)
                if not parts:
                    continue
                n += 1
                q = f.qualifiers
                attrs = "ID=f%d" % n
                for key in ("gene", "locus_tag"):
                    if key in q:
                        attrs += ";%s=%s" % (key, q[key][0].replace(";", "%3B").replace("=", "%3D"))
                joined = getattr(f.location, "operator", None) == "join"
                strand = "-" if parts[0][2] == -1 else "+"
                t = gff_type.get(f.type, f.type)
                if f.type == "mRNA" and joined:
                    lo, hi = min(a for a, _, _ in parts), max(b for _, b, _ in parts)
                    out.write("%s\tgb\tmRNA\t%d\t%d\t.\t%s\t.\t%s\n" % (rec.id, lo + 1, hi, strand, attrs))
                    for a, b, _ in parts:
                        out.write("%s\tgb\texon\t%d\t%d\t.\t%s\t.\tParent=f%d\n" % (rec.id, a + 1, b, strand, n))
                    continue
                if not joined:
                    # order() or a single part: each part a feature of its own.
                    for i, (a, b, s) in enumerate(parts):
                        out.write("%s\tgb\t%s\t%d\t%d\t.\t%s\t.\t%s%s\n" % (
                            rec.id, t, a + 1, b, "-" if s == -1 else "+", t, attrs + ("_%d" % i if i else "")))
                    continue
                for a, b, s in parts:
                    out.write("%s\tgb\t%s\t%d\t%d\t.\t%s\t.\t%s\n" % (rec.id, t, a + 1, b, "-" if s == -1 else "+", attrs))


def check_annotation(kalmot, data):
    need_biopython()
    need_tool("bedtools")
    gbff = os.path.join(data, "genbank", "ecoli_K12_MG1655_GCF_000005845.2.gbff.gz")
    fna = os.path.join(data, "assembly", "ecoli_K12_MG1655_GCF_000005845.2.fna.gz")
    with tempfile.TemporaryDirectory() as tmp:
        gff = os.path.join(tmp, "ecoli.gff3")
        write_gff3(read_genbank(gbff), gff)
        with open(gff, "rb") as f, gzip.open(gff + ".gz", "wb") as g:
            g.write(f.read())
        by_file = run([kalmot, "--loci", "--format", "tsv", "--annotation", gff, "--ignore-case", "-fasta", fna])
        packed = run([kalmot, "--loci", "--format", "tsv", "--annotation", gff + ".gz", "--ignore-case", "-fasta", fna])
        if by_file != packed:
            raise SystemExit("--annotation of the gzip-compressed GFF3 gives other rows than of the plain one")
        # The same features read from the GenBank file itself.
        own = run([kalmot, "--loci", "--format", "tsv", "--features", "-genbank", gbff])
        if by_file != own:
            raise SystemExit("--annotation with the GFF3 of the GenBank features differs from --features")
        _, rows = tsv_rows(by_file)
        # bedtools: which feature types overlap each locus, and the first
        # named feature in file order (its line number as the BED name).
        bed = os.path.join(tmp, "loci.bed")
        with open(bed, "w") as out:
            for r in rows:
                out.write("%s\t%d\t%s\n" % (r["record"], int(r["start"]) - 1, r["end"]))
        hits = run(["bedtools", "intersect", "-a", bed, "-b", gff, "-wa", "-wb"])
        line_of = {}
        with open(gff) as f:
            for no, line in enumerate(f):
                line_of.setdefault(line.rstrip("\n"), no)
        gff_names = {"five_prime_UTR": "5'UTR", "three_prime_UTR": "3'UTR", "mobile_genetic_element": "mobile_element"}
        types, first = {}, {}
        for line in hits.splitlines():
            c = line.split("\t")
            key = (c[0], c[1], c[2])
            gff_line = "\t".join(c[3:])
            t = gff_names.get(c[5], c[5])
            types.setdefault(key, set()).add(t)
            attrs = dict(a.split("=", 1) for a in c[11].split(";"))
            name = attrs.get("gene") or attrs.get("locus_tag")
            if name:
                no = line_of[gff_line]
                if key not in first or no < first[key][0]:
                    first[key] = (no, name.replace("%3B", ";").replace("%3D", "="))
        problems = []
        for r in rows:
            key = (r["record"], str(int(r["start"]) - 1), r["end"])
            want = [t for t in TYPES if t in types.get(key, set())]
            got = [t for t in r["feature"].split(",") if t not in ("intron", "intergenic")]
            gene = first[key][1] if key in first else "."
            if got != want or r["gene"] != gene:
                problems.append("%s: kalmot %s %s, bedtools %s %s" % (key, r["feature"], r["gene"], ",".join(want), gene))
        fail(problems, "loci placed differently from bedtools intersect")
        print("%d loci of the E. coli FASTA agree with bedtools intersect on the GFF3, and with --features" % len(rows))


# ---------------------------------------------------------------- flanks and primer3

def sequences_of_genbank(path):
    return {rec.id: str(rec.seq).lower() for rec in read_genbank(path)}


def check_flanks(kalmot, data):
    need_biopython()
    for path in genbank_files(data):
        seqs = sequences_of_genbank(path)
        for flank in ("0", "7", "100", "300"):  # 300: longer than one straight copy
            _, rows = tsv_rows(run([kalmot, "--format", "tsv", "--flank", flank, "-genbank", path]))
            problems = []
            n = int(flank)
            for r in rows:
                s, e, sq = int(r["start"]) - 1, int(r["end"]), seqs[r["record"]]
                left, right = sq[max(0, s - n):s] or "-", sq[e:e + n] or "-"
                if (r["left"], r["right"]) != (left, right):
                    problems.append("%s %s-%s: %s %s, sequence %s %s" % (r["record"], r["start"], r["end"], r["left"], r["right"], left, right))
            fail(problems, "flanks differ from the sequence in " + path)
            print("%s --flank %s: %d rows agree with the sequence" % (os.path.basename(path), flank, len(rows)))


def boulder_records(text):
    records, cur = [], {}
    for line in text.splitlines():
        if line == "=":
            records.append(cur)
            cur = {}
        elif "=" in line:
            k, v = line.split("=", 1)
            cur[k] = v
    if cur:
        raise SystemExit("Boulder-IO text does not end with a line =")
    return records


def check_primer3(kalmot, data):
    need_biopython()
    need_tool("primer3_core")
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    settings = os.path.join(root, "examples", "primer3_settings.txt")
    gbff = os.path.join(data, "genbank", "ecoli_K12_MG1655_GCF_000005845.2.gbff.gz")
    seqs = sequences_of_genbank(gbff)
    text = run([kalmot, "--format", "primer3", "-genbank", gbff])
    _, loci = tsv_rows(run([kalmot, "--loci", "--format", "tsv", "-genbank", gbff]))
    records = boulder_records(text)
    if len(records) != len(loci):
        raise SystemExit("%d primer3 records for %d loci" % (len(records), len(loci)))
    problems = []
    for rec, locus in zip(records, loci):
        s, e, sq = int(locus["start"]) - 1, int(locus["end"]), seqs[locus["record"]]
        want = sq[max(0, s - 150):e + 150]
        if rec["SEQUENCE_ID"] != "%s:%s-%s" % (locus["record"], locus["start"], locus["end"]):
            problems.append("id %s for %s" % (rec["SEQUENCE_ID"], locus))
        if rec["SEQUENCE_TEMPLATE"] != want:
            problems.append("template of %s is not the sequence around it" % rec["SEQUENCE_ID"])
        if rec["SEQUENCE_TARGET"] != "%d,%d" % (s - max(0, s - 150) + 1, e - s):
            problems.append("target %s of %s" % (rec["SEQUENCE_TARGET"], rec["SEQUENCE_ID"]))
    fail(problems, "primer3 records differ from the sequence")
    out = run(["primer3_core", "--strict_tags", "--p3_settings_file=" + settings], input=text.encode())
    answers = boulder_records(out)
    if len(answers) != len(records):
        raise SystemExit("primer3_core answered %d records of %d" % (len(answers), len(records)))
    with_pairs = 0
    for rec, ans in zip(records, answers):
        if "PRIMER_ERROR" in ans:
            problems.append("%s: PRIMER_ERROR=%s" % (rec["SEQUENCE_ID"], ans["PRIMER_ERROR"]))
            continue
        t0, tlen = map(int, rec["SEQUENCE_TARGET"].split(","))
        pairs = int(ans.get("PRIMER_PAIR_NUM_RETURNED", "0"))
        with_pairs += pairs > 0
        for i in range(pairs):
            lpos, llen = map(int, ans["PRIMER_LEFT_%d" % i].split(","))
            rpos, rlen = map(int, ans["PRIMER_RIGHT_%d" % i].split(","))
            # 1-based, as the settings ask; the right primer's position is its 5' end.
            if not (lpos + llen <= t0 and rpos - rlen + 1 >= t0 + tlen):
                problems.append("%s: pair %d does not lie around the repeat" % (rec["SEQUENCE_ID"], i))
            size = int(ans["PRIMER_PAIR_%d_PRODUCT_SIZE" % i])
            if not 100 <= size <= 300:
                problems.append("%s: product size %d" % (rec["SEQUENCE_ID"], size))
    fail(problems, "primer3 answers wrong")
    if with_pairs < len(records) // 2:
        raise SystemExit("primer3 found pairs for only %d of %d loci" % (with_pairs, len(records)))
    print("primer3_core accepted all %d records of the E. coli genome; %d have primer pairs, all around their repeat" % (len(records), with_pairs))


# ---------------------------------------------------------------- names

def check_getfasta(kalmot, data):
    need_tool("bedtools")
    gbff = os.path.join(data, "genbank", "ecoli_K12_MG1655_GCF_000005845.2.gbff.gz")
    fna = os.path.join(data, "assembly", "ecoli_K12_MG1655_GCF_000005845.2.fna.gz")
    with tempfile.TemporaryDirectory() as tmp:
        fasta = os.path.join(tmp, "ecoli.fna")
        with gzip.open(fna, "rb") as f, open(fasta, "wb") as g:
            g.write(f.read())
        bed = os.path.join(tmp, "loci.bed")
        with open(bed, "w") as out:
            out.write(run([kalmot, "--loci", "--format", "bed", "-genbank", gbff]))
        # (bedtools says on standard error that it makes the index)
        got = run(["bedtools", "getfasta", "-fi", fasta, "-bed", bed, "-name", "-tab"], stderr_ok=True)
        with open(bed) as f:
            n = sum(1 for _ in f)
    rows = got.splitlines()
    if len(rows) != n or n == 0:
        raise SystemExit("bedtools getfasta found %d sequences for %d BED rows" % (len(rows), n))
    problems = []
    for row in rows:
        name, seq = row.split("\t")
        motif, copies = name.split("::")[0][1:].split(")")
        if seq.lower() != motif * int(copies):
            problems.append("%s: %s" % (name, seq))
    fail(problems, "BED rows of the GenBank file that are not their repeat in the assembly's FASTA")
    print("all %d BED rows of the .gbff found their repeat in the assembly's FASTA" % n)


def check_gff3validator(kalmot, data):
    need_tool("gt")
    path = os.path.join(data, "fasta", "bioperl_dbfa_1.fa")
    with tempfile.TemporaryDirectory() as tmp:
        gff = os.path.join(tmp, "ests.gff3")
        with open(gff, "w") as out:
            # Shorter repeats too, so that most of the 135 records have rows.
            out.write(run([kalmot, "--format", "gff3", "--min-copies", "2=3,3=3,4=3", "-fasta", path]))
        with open(gff) as f:
            text = f.read()
        seqids = {l.split("\t")[0] for l in text.splitlines() if not l.startswith("#")}
        regions = [l for l in text.splitlines() if l.startswith("##sequence-region")]
        if len(seqids) < 60 or len(regions) != len(seqids):
            raise SystemExit("%d records with rows, %d ##sequence-region lines" % (len(seqids), len(regions)))
        p = subprocess.run(["gt", "gff3validator", gff], capture_output=True)
    if p.returncode != 0 or p.stderr or b"warning" in p.stdout:
        raise SystemExit("gt gff3validator: status %d\n%s%s" % (p.returncode, p.stdout.decode(), p.stderr.decode()))
    print("gt gff3validator: no warning on %d records" % len(seqids))


# ---------------------------------------------------------------- stats

COMPLEMENT = {"a": "t", "c": "g", "g": "c", "t": "a"}


def motif_class(m):
    rc = "".join(COMPLEMENT[c] for c in reversed(m))
    return min(s[i:] + s[:i] for s in (m, rc) for i in range(len(m)))


def genbank_bases_as_written(path):
    """Record names and bases in the case of the file (Biopython may change it)."""
    names = [rec.id for rec in read_genbank(path)]
    seqs, parts, inside = [], [], False
    with open_text(path) as f:
        for line in f:
            if line.startswith("ORIGIN"):
                inside, parts = True, []
            elif line.startswith("//"):
                if inside:
                    seqs.append("".join(parts))
                inside = False
            elif inside:
                parts.append("".join(c for c in line if c.isalpha()))
    return list(zip(names, seqs))


def expected_stats(loci_tsv, sequences):
    _, rows = tsv_rows(loci_tsv)
    per = {}
    for r in rows:
        key = (r["record"], motif_class(r["motif"]), int(r["length"]))
        c = per.setdefault(key, [0, 0])
        c[0] += 1
        c[1] += int(r["end"]) - int(r["start"]) + 1
    lines = ["record\tbases\tacgt\tclass\tk\tloci\tbases_in_loci"]
    total, tb, ta = {}, 0, 0
    for name, sq in sequences:
        bases, acgt = len(sq), sum(sq.count(b) for b in "acgt")
        tb, ta = tb + bases, ta + acgt
        mine = sorted((k, cls, c) for (rec, cls, k), c in per.items() if rec == name)
        for k, cls, c in mine:
            lines.append("%s\t%d\t%d\t%s\t%d\t%d\t%d" % (name, bases, acgt, cls, k, c[0], c[1]))
            t = total.setdefault((k, cls), [0, 0])
            t[0] += c[0]
            t[1] += c[1]
        lines.append("%s\t%d\t%d\tall\t.\t%d\t%d" % (name, bases, acgt, sum(c[0] for *_, c in mine), sum(c[1] for *_, c in mine)))
    for (k, cls), c in sorted(total.items()):
        lines.append("*\t%d\t%d\t%s\t%d\t%d\t%d" % (tb, ta, cls, k, c[0], c[1]))
    lines.append("*\t%d\t%d\tall\t.\t%d\t%d" % (tb, ta, sum(c[0] for c in total.values()), sum(c[1] for c in total.values())))
    return "\n".join(lines) + "\n"


def check_stats(kalmot, data):
    need_biopython()
    cases = [(p, "-genbank", None) for p in genbank_files(data) if not p.endswith(".gz")]
    cases.append((os.path.join(data, "fasta", "bioperl_dbfa_1.fa"), "-fasta", None))
    cases.append((os.path.join(data, "fasta", "emboss_z83307.fa"), "-fasta", "1=10,2=6,3=5,4=5,5=5,6=5"))
    cases.append((os.path.join(data, "genbank", "bioperl_NC_001284.gbk"), "-genbank", "1=10,2=6,3=5,4=5,5=5,6=5"))
    with tempfile.TemporaryDirectory() as tmp:
        stats = os.path.join(tmp, "stats.tsv")
        for path, word, copies in cases:
            extra = ["--min-copies", copies] if copies else []
            if word == "-genbank":
                seqs = genbank_bases_as_written(path)
            else:
                seqs = read_fasta(path)
            want = expected_stats(run([kalmot, "--loci", "--format", "tsv", *extra, word, path]), seqs)
            # A frame-by-frame run in text and a --loci run in BED: the same table.
            for mode in (["--format", "text"], ["--loci", "--format", "bed"]):
                run([kalmot, "--stats", stats, *mode, *extra, word, path])
                with open(stats) as f:
                    got = f.read()
                if got != want:
                    sys.stdout.writelines(l + "\n" for l in set(got.splitlines()) ^ set(want.splitlines()))
                    raise SystemExit("--stats of %s %s differs from the counts of its --loci rows" % (path, " ".join(mode)))
            print("%s%s: --stats agrees with its --loci rows (%d lines)" % (os.path.basename(path), " " + copies if copies else "", want.count("\n")))


CHECKS = {
    "features": check_features,
    "annotation": check_annotation,
    "flanks": check_flanks,
    "primer3": check_primer3,
    "getfasta": check_getfasta,
    "gff3validator": check_gff3validator,
    "stats": check_stats,
}

if __name__ == "__main__":
    kalmot, data, check = sys.argv[1:4]
    if not os.path.isdir(data):
        skip("no data folder at " + data)
    CHECKS[check](kalmot, data)
