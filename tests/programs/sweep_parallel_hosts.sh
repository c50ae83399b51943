#!/usr/bin/env bash
# scripts/sweep spread over two machines through GNU parallel's ssh path: -S with two host names
# and --ssh pointing at a wrapper that runs the command here (no ssh server needed). Every run of
# the grid lands once (one job-log line each, on one of the two hosts, both hosts used), and the
# merged table is the engine-free reference's.
#   sweep_parallel_hosts.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/sweep_common.bash"

# the wrapper takes ssh's form, "ssh [options] HOST [--] COMMAND", and runs COMMAND here. Like
# sshd it gives the command the login shell in SHELL: parallel's remote worker runs each job with
# $SHELL, and a caller's environment (CI's, say) may have none.
cat >"$work/fake-ssh" <<'WRAPPER'
#!/bin/sh
SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
export SHELL=${SHELL:-/bin/sh}
while [ $# -gt 0 ]; do case $1 in -*) shift ;; *) break ;; esac; done
host=$1
shift
[ "${1-}" = -- ] && shift
echo "$host" >>"$(dirname "$0")/fake-ssh.log"
exec sh -c "$*"
WRAPPER
chmod +x "$work/fake-ssh"

"$sweep" "${grid[@]}" --results="$work/hosts" -j 1 -S alpha,beta --ssh="$work/fake-ssh" \
  >"$work/hosts.out" 2>&1 || fail "the sweep failed: $(tail -n 3 "$work/hosts.out")"
landed_once "$work/hosts" "two hosts"
log=$work/hosts/joblog
[ "$(tail -n +2 "$log" | wc -l)" -eq 4 ] || fail "the job log holds $(tail -n +2 "$log" | wc -l) runs, not 4"
dups=$(tail -n +2 "$log" | cut -f9 | sort | uniq -d)
[ -z "$dups" ] || fail "runs started twice: $dups"
bad=$(tail -n +2 "$log" | awk -F'\t' '($2 != "alpha" && $2 != "beta") || $7 != 0')
[ -z "$bad" ] || fail "runs not finished on alpha or beta: $bad"
for h in alpha beta; do
  grep -q "^$h$" "$work/fake-ssh.log" || fail "parallel never reached host $h"
  [ "$(grep -l "^host $h$" "$work"/hosts/*/B/seed-*/finished | wc -l)" -ge 1 ] ||
    fail "no run's marker names the host $h"
done
same_as_reference "$work/hosts" "two hosts"
finish
