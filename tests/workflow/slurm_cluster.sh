#!/usr/bin/env bash
# A real one-node SLURM cluster on this machine, for the workflow's test:
# Debian's slurmctld and slurmd, authenticated by a munged of its own. Every
# file (configuration, key, socket, state, logs) lives in one folder, and the
# daemons listen on ports of their own, so that nothing of the machine's own
# SLURM or munge set-up is used or changed.
#
#   tests/workflow/slurm_cluster.sh start DIR   # prints: export SLURM_CONF=DIR/slurm.conf
#   tests/workflow/slurm_cluster.sh stop DIR
#
# Needs root (slurmd runs jobs as their user) and the Debian packages
# slurm-wlm and munge. Only the daemons this script started are stopped, by
# the process ids they wrote.
set -euo pipefail
if [ $# -ne 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
action=$1
dir=$2

stop_daemon() {
  local pidfile=$1 pid
  [ -s "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$pidfile"
}

if [ "$action" = stop ]; then
  stop_daemon "$dir/slurmd.pid"
  stop_daemon "$dir/slurmctld.pid"
  stop_daemon "$dir/munged.pid"
  echo "slurm: cluster in $dir stopped"
  exit 0
fi

for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$tool" >/dev/null || { echo "slurm: $tool not found (Debian packages slurm-wlm, munge)" >&2; exit 1; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "slurm: the test cluster needs root" >&2
  exit 1
fi
mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
dir=$(cd "$dir" && pwd)
chmod 700 "$dir/munge"
host=$(hostname -s)
cpus=$(nproc)
# Ports of their own, so as not to meet a SLURM already on the machine.
port=$((17000 + $$ % 1000 * 2))

[ -s "$dir/munge/munge.key" ] || dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$dir/munge/munge.key"
munged --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/socket" \
  --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" --seed-file="$dir/munge/seed"

cat > "$dir/slurm.conf" <<EOF
ClusterName=kalmot-test
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
SlurmdParameters=config_overrides
SchedulerType=sched/backfill
MinJobAge=300
NodeName=$host CPUs=$cpus RealMemory=8000 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$dir/slurm.conf
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
for _ in $(seq 100); do
  state=$(sinfo -h -n "$host" -o %T 2>/dev/null | head -n 1 || true)
  case $state in
    idle*|mixed*|allocated*) break ;;
    down*|drain*) scontrol update nodename="$host" state=resume >/dev/null 2>&1 || true ;;
  esac
  sleep 0.2
done
if ! sinfo -h -n "$host" -o %T | grep -q '^idle'; then
  echo "slurm: the node did not come up; its logs:" >&2
  tail -n 20 "$dir/slurmctld.log" "$dir/slurmd.log" >&2 || true
  "$0" stop "$dir" >&2
  exit 1
fi
echo "slurm: cluster kalmot-test up, node $host ($cpus CPUs, idle), controller on port $port" >&2
echo "export SLURM_CONF=$SLURM_CONF"
