# Across genomes: the summary tables, the plots and the report. They run
# where snakemake runs.


rule summary:
    input:
        stats=expand(f"{OUT}/genomes/{{genome}}/stats.json", genome=sorted(GENOMES)),
    output:
        summary=f"{OUT}/summary.tsv",
        failures=f"{OUT}/failures.tsv",
        skipped=f"{OUT}/skipped.tsv",
        classes=f"{OUT}/motif_classes.tsv",
        copies=f"{OUT}/copy_numbers.tsv",
    log:
        f"{OUT}/logs/summary.log",
    params:
        top=config["top_motifs"],
        skipped=lambda w: json.dumps(INPUTS.skipped),
        genomes=lambda w: PLANNED,
    conda:
        "../envs/python.yaml"
    script:
        "../scripts/summary.py"


# One job per plot, so that they are drawn side by side.
rule plot:
    input:
        summary=rules.summary.output.summary,
        classes=rules.summary.output.classes,
        copies=rules.summary.output.copies,
    output:
        png=f"{OUT}/plots/{{plot}}.png",
        svg=f"{OUT}/plots/{{plot}}.svg",
    log:
        f"{OUT}/logs/plots/{{plot}}.log",
    params:
        classes=config["plot_motif_classes"],
    wildcard_constraints:
        plot="|".join(PLOTS),
    conda:
        "../envs/python.yaml"
    script:
        "../scripts/plots.py"


rule report:
    input:
        summary=rules.summary.output.summary,
        failures=rules.summary.output.failures,
        skipped=rules.summary.output.skipped,
        plots=expand(f"{OUT}/plots/{{plot}}.{{ext}}", plot=PLOTS, ext=["png", "svg"]),
        # Only so that the page can link them.
        primers=expand(f"{OUT}/genomes/{{genome}}/primers.p3", genome=sorted(GENOMES) if PRIMERS else []),
    output:
        f"{OUT}/report.html",
    log:
        f"{OUT}/logs/report.log",
    params:
        settings=lambda w: SETTINGS,
    conda:
        "../envs/python.yaml"
    script:
        "../scripts/report.py"
