# Per genome: kalmot itself, then its figures. Both are one job group, one
# cluster submission per genome.


# kalmot's exit status is the job's result, not its success: a genome kalmot
# refuses is recorded (status, its standard error) and the others go on.
# kalmot is handed the file as it is, compressed or not.
rule kalmot:
    input:
        genome=genome_file,
        kalmot=KALMOT_INPUT,
    output:
        tsv=f"{OUT}/genomes/{{genome}}/loci.tsv",
        counts=f"{OUT}/genomes/{{genome}}/kalmot_stats.tsv",
        stderr=f"{OUT}/genomes/{{genome}}/kalmot.log",
        status=f"{OUT}/genomes/{{genome}}/status",
        version=f"{OUT}/genomes/{{genome}}/version",
    log:
        f"{OUT}/logs/kalmot/{{genome}}.log",
    params:
        command=kalmot_command,
        version=lambda w: shlex.join([KALMOT, "--version"]),
    threads: THREADS
    resources:
        mem_mb=kalmot_memory,
    group:
        "genome"
    shell:
        "( {params.command} ) > {output.tsv:q} 2> {output.stderr:q} && status=0 || status=$?; "
        "echo $status > {output.status:q}; "
        "[ -e {output.counts:q} ] || : > {output.counts:q}; "
        "{params.version} > {output.version:q} 2> {log:q} || :"


# BED rows and the genome's figures, from kalmot's rows and its statistics
# table. Where this kalmot writes none, the bases are counted from the file.
rule genome:
    input:
        genome=lambda w: [] if KALMOT_STATS else genome_file(w),
        tsv=rules.kalmot.output.tsv,
        counts=rules.kalmot.output.counts,
        log=rules.kalmot.output.stderr,
        status=rules.kalmot.output.status,
        version=rules.kalmot.output.version,
    output:
        bed=f"{OUT}/genomes/{{genome}}/loci.bed",
        stats=f"{OUT}/genomes/{{genome}}/stats.json",
    log:
        f"{OUT}/logs/genome/{{genome}}.log",
    params:
        genome=lambda w: {k: GENOMES[w.genome][k] for k in ("path", "format")},
        format=lambda w: GENOMES[w.genome]["format"],
        options=lambda w: GENOMES[w.genome]["options_text"],
        min_copies=lambda w: GENOMES[w.genome]["min_copies"],
        lengths=lambda w: GENOMES[w.genome]["lengths"],
        kalmot_stats=KALMOT_STATS,
    group:
        "genome"
    conda:
        "../envs/python.yaml"
    script:
        "../scripts/genome_stats.py"


# Primers around each locus (off by default: config primers). A genome whose
# kalmot or primer3_core fails leaves its status in the log, not a failed run.
rule primers:
    input:
        genome=genome_file,
        kalmot=KALMOT_INPUT,
        settings=PRIMER3_SETTINGS,
    output:
        f"{OUT}/genomes/{{genome}}/primers.p3",
    log:
        f"{OUT}/logs/primers/{{genome}}.log",
    params:
        command=primers_command,
    threads: THREADS
    group:
        "genome"
    conda:
        "../envs/primer3.yaml"
    shell:
        "( {params.command} | primer3_core --p3_settings_file={input.settings:q} > {output:q} ) 2> {log:q} "
        "|| echo \"primers: exit status $?\" >> {log:q}"
