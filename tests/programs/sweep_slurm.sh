#!/usr/bin/env bash
# scripts/sweep --slurm through a real one-node Slurm cluster started here (sweep_slurm_cluster.bash):
# the grid's job array is submitted with sbatch --wait, every run lands once with its task's
# output, the merged table is the engine-free reference's, and a resubmission holds only the
# unfinished runs.
#   sweep_slurm.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/sweep_common.bash"
. "$(dirname "$0")/sweep_slurm_cluster.bash"

res=$work/slurm
# a cluster that stops taking jobs must not hold the check for ever
timeout 300 "$sweep" "${grid[@]}" --results="$res" --slurm --wait >"$work/slurm.out" 2>&1 ||
  fail "the sweep's job array failed: $(tail -n 3 "$work/slurm.out"); $(tail -n 3 "$res"/slurm/*.out 2>/dev/null)"
landed_once "$res" "slurm"
script=$res/sweep.sbatch
for line in '#SBATCH --array=1,2,3,4' '#SBATCH --cpus-per-task=1' "#SBATCH --output=\"$res/slurm/%A_%a.out\""; do
  grep -qxF -- "$line" "$script" || fail "sweep.sbatch lacks '$line': $(grep SBATCH "$script")"
done
grep -q '^#SBATCH --time=[0-9][0-9]*$' "$script" || fail "sweep.sbatch has no time limit"
[ "$(ls "$res"/slurm/*_[1-4].out 2>/dev/null | wc -l)" -eq 4 ] || fail "not one output per task: $(ls "$res/slurm")"
[ "$(grep -l "^host $host$" "$res"/*/B/seed-*/finished | wc -l)" -eq 4 ] || fail "markers do not name the node $host"
same_as_reference "$res" "slurm"

# a run whose marker is gone is the one task of a resubmission
rm "$res/slow/B/seed-1/finished"
"$sweep" "${grid[@]}" --results="$res" --slurm --dry-run >"$work/again.out" 2>&1 || fail "the dry run failed"
grep -qx '#SBATCH --array=3' "$work/again.out" || fail "the resubmission is not task 3 alone: $(grep array "$work/again.out")"
timeout 300 "$sweep" "${grid[@]}" --results="$res" --slurm --wait >"$work/again.out" 2>&1 || fail "the resubmission failed"
landed_once "$res" "slurm, resubmitted"
same_as_reference "$res" "slurm, resubmitted"
finish
