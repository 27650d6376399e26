#!/bin/sh
# Snakemake's cluster-status command for SLURM: prints running, success or
# failed for one job id (as sbatch --parsable printed it, "id" or "id;cluster").
job=${1%%;*}
state=$(sacct -j "$job" -X -n -P -o State 2>/dev/null | head -n 1)
if [ -z "$state" ]; then
  # Not (yet) in the accounting database: ask the controller.
  state=$(scontrol show job "$job" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1)
fi
case $state in
  COMPLETED*) echo success ;;
  ""|PENDING*|RUNNING*|CONFIGURING*|COMPLETING*|REQUEUED*|RESIZING*|SUSPENDED*|STAGE_OUT*|SIGNALING*) echo running ;;
  *) echo failed ;;
esac
