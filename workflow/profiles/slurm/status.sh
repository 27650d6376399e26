#!/bin/sh
# Snakemake's cluster-status command for SLURM: prints running, success or
# failed for one job id (as sbatch --parsable printed it, "id" or "id;cluster").
#
# The accounting database (sacct) is asked first, then the controller
# (scontrol). A job that neither knows was submitted and has since been
# purged: it is failed, else snakemake would wait for it forever. Only a
# controller that cannot be reached leaves the job running, to be asked again.
job=${1%%;*}
state=$(sacct -j "$job" -X -n -P -o State 2>/dev/null | head -n 1)
if [ -z "$state" ]; then
  answer=$(scontrol show job "$job" 2>&1)
  state=$(printf '%s\n' "$answer" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1)
  if [ -z "$state" ]; then
    case $answer in
      *"Invalid job id"*|*"invalid job id"*) state=GONE ;;
      *) command -v scontrol >/dev/null || state=GONE ;;
    esac
    case $state in
      GONE) ;;
      *) state=UNREACHABLE ;;
    esac
  fi
fi
case $state in
  COMPLETED*) echo success ;;
  PENDING*|RUNNING*|CONFIGURING*|COMPLETING*|REQUEUED*|RESIZING*|SUSPENDED*|STAGE_OUT*|SIGNALING*|UNREACHABLE) echo running ;;
  *) echo failed ;;
esac
