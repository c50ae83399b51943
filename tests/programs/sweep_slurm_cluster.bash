# Sourced by the Slurm checks (bash, after sweep_common.bash): starts a real one-node Slurm cluster
# here — a generated munge key and munged, a slurm.conf for this host alone (on the loopback
# address, so no name needs to resolve; private state, spool, pid and log files; ports that are
# free), slurmctld and slurmd — and waits until its node is idle. SLURM_CONF names its
# configuration; host is the node's name. The daemons are stopped at the end by the pids in
# their pid files.
for p in munged slurmctld slurmd sbatch sinfo; do
  command -v "$p" >/dev/null || PATH=$PATH:/usr/sbin:/sbin
  command -v "$p" >/dev/null ||
    { echo "FAIL: $p is not installed (scripts/ensure-packages.sh slurm-wlm munge)"; exit 1; }
done

# listening PORT: some socket of this machine listens on PORT
listening() {
  local hex
  hex=$(printf ':%04X ' "$1")
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk -v p="$hex" '$4 == "0A" && index($2 " ", p)' | grep -q .
}
port=0
for _ in $(seq 1 50); do
  p=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  if ! listening "$p" && ! listening $((p + 1)); then port=$p; break; fi
done
[ "$port" -gt 0 ] || { echo "FAIL: no two free ports found"; exit 1; }

c=$work/cluster
mkdir -p "$c/munge" "$c/state" "$c/spool"
chmod 700 "$c/munge"
head -c 1024 /dev/urandom >"$c/munge/key"
chmod 400 "$c/munge/key"
host=$(hostname -s)
user=$(id -un)
cat >"$c/slurm.conf" <<CONF
ClusterName=sweepcheck
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$user
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$c/munge/socket
StateSaveLocation=$c/state
SlurmdSpoolDir=$c/spool
SlurmctldPidFile=$c/slurmctld.pid
SlurmdPidFile=$c/slurmd.pid
SlurmctldLogFile=$c/slurmctld.log
SlurmdLogFile=$c/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
MpiDefault=none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=sweep Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$c/slurm.conf

# stop PIDFILE: ends the daemon of PIDFILE and waits (at most 10 s) until it is gone
stop() {
  local pid
  [ -s "$1" ] || return 0
  pid=$(cat "$1")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
}
cleanup_steps+=('stop "$c/slurmd.pid"; stop "$c/slurmctld.pid"; stop "$c/munge/pid"')

# the daemon logs, shown when the cluster does not come up
logs() { tail -n 5 "$c"/munge/log "$c"/slurmctld.log "$c"/slurmd.log 2>&1 | sed 's/^/    /'; }

munged -f --key-file="$c/munge/key" --socket="$c/munge/socket" --pid-file="$c/munge/pid" \
  --log-file="$c/munge/log" --seed-file="$c/munge/seed" || { echo "FAIL: munged did not start"; logs; exit 1; }
slurmctld || { echo "FAIL: slurmctld did not start"; logs; exit 1; }
slurmd || { echo "FAIL: slurmd did not start"; logs; exit 1; }
state=
for _ in $(seq 1 300); do
  state=$(sinfo -h -n "$host" -o %t 2>/dev/null | head -n 1)
  [ "$state" = idle ] && break
  sleep 0.1
done
[ "$state" = idle ] || { echo "FAIL: the node is not idle within 30 s (state '$state')"; logs; exit 1; }

