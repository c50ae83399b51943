#!/bin/sh
# Trains drive_train's preset learner (--preset=drive) and the PyTorch DQN of bench/peers beside
# it on the same tracks, seeds and step budget, each run on GNU parallel, and prints one table:
# episodes lapped on the same held-out starts (drive_train's held-out set of the seed), steps per
# second (the run's steps over its whole wall time, evaluations included) and peak memory (the
# process's largest resident size), then the learning curves (the evaluations every 50000 steps).
#
#   scripts/compare_dqn.sh [-b BUILD] [-t TRACKS] [-s SEEDS] [-n STEPS] [-j JOBS] [-o FOLDER]
#                          [-e EVERY] [-p OPTIMIZER]
#
#   -b BUILD     the build folder holding drive/drive_train and libdrive (default build/release)
#   -t TRACKS    tracks, e.g. "B E" (default "B E")
#   -s SEEDS     runs per track and learner, seeds 1 to SEEDS (default 10)
#   -n STEPS     training steps of every run (default 1000000, the preset's)
#   -e EVERY     steps between evaluations (default 50000, the preset's)
#   -j JOBS      runs side by side (default 4); every run uses one thread
#   -o FOLDER    the results folder (default compare-dqn in the working folder)
#   -p OPTIMIZER adam (default) or sgd, the PyTorch DQN's optimizer
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
refuse() {
  echo "compare_dqn.sh: $*" >&2
  exit 2
}
build=$here/build/release
tracks="B E"
seeds=10
steps=1000000
jobs=4
out=compare-dqn
optimizer=adam
every=50000
while getopts b:t:s:n:e:j:o:p: flag; do
  case $flag in
    b) build=$OPTARG ;;
    t) tracks=$OPTARG ;;
    s) seeds=$OPTARG ;;
    n) steps=$OPTARG ;;
    e) every=$OPTARG ;;
    j) jobs=$OPTARG ;;
    o) out=$OPTARG ;;
    p) optimizer=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || refuse "unexpected argument: $1"
for t in $tracks; do
  case $t in A | B | C | D | E) ;; *) refuse "-t: not a track: $t (A to E)" ;; esac
done
case $seeds in '' | *[!0-9]* | 0) refuse "-s: not a number of seeds: $seeds" ;; esac
case $steps in '' | *[!0-9]* | 0) refuse "-n: not a number of steps: $steps" ;; esac
case $every in '' | *[!0-9]* | 0) refuse "-e: not a number of steps: $every" ;; esac
case $jobs in '' | *[!0-9]* | 0) refuse "-j: not a number of jobs: $jobs" ;; esac
case $optimizer in adam | sgd) ;; *) refuse "-p: adam or sgd, not $optimizer" ;; esac
[ -x "$build/drive/drive_train" ] || refuse "no drive_train in $build/drive (build it first)"
[ -f "$build/drive/env/libdrive.so" ] || refuse "no libdrive in $build/drive/env (build drive_env)"
/usr/bin/python3 -c 'import torch, numpy' 2>/dev/null ||
  refuse "the PyTorch DQN needs Debian's python3-torch and python3-numpy"
command -v parallel >/dev/null || refuse "GNU parallel is needed (Debian's parallel)"

mkdir -p "$out"
out=$(cd "$out" && pwd)
export NEURONS_DRIVE_LIB="$build/drive/env/libdrive.so"
# The DQN drives neurons.drive.Env when the build tree has the Python module, else the ctypes
# binding of libdrive (both step the same library, so a run gives the same bits through either).
if [ -d "$build/python/neurons" ]; then
  PYTHONPATH=$build/python${PYTHONPATH:+:$PYTHONPATH}
  export PYTHONPATH
fi
# One line per run: learner, track, seed. Each run has a folder of its own; /usr/bin/time writes
# its wall time and peak resident size, in kilobytes, to time.txt.
for t in $tracks; do
  s=1
  while [ "$s" -le "$seeds" ]; do
    printf 'ours %s %s\ntorch %s %s\n' "$t" "$s" "$t" "$s"
    s=$((s + 1))
  done
done >"$out/runs.txt"
export out build steps every optimizer here
parallel -j "$jobs" --colsep ' ' --halt never "$here/bench/peers/compare_dqn_run.sh" {1} {2} {3} \
  <"$out/runs.txt" ||
  echo "compare_dqn.sh: some runs failed (their folders hold err.txt); the table shows the rest" >&2
/usr/bin/python3 "$here/bench/peers/compare_dqn_table.py" "$out" $tracks
