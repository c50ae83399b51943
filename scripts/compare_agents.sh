#!/bin/sh
# Compares drive_train's default agent with one or more sets of its options on one track: a thin
# caller of scripts/sweep, which runs the grid on GNU parallel, evaluates every run's last
# networks, best-episode pair and (with --eval-every) best-evaluation pair greedily and prints
# the merged table (scripts/sweep --help tells more).
#
#   scripts/compare_agents.sh [-b BUILD] [-s SEEDS] [-n STEPS] [-e EPISODES] [-m STEPS]
#                             [-j JOBS] [-o FOLDER] TRACK [NAME='OPTIONS' ...]
#
#   TRACK      A to E, as drive_train takes it
#   NAME=OPTS  a set of drive_train options under a name of its own; the default agent (no
#              options) is always the first set, named "default"
#   -b BUILD   the build folder holding drive/drive_train (default build/release)
#   -s SEEDS   runs per set, seeds 1 to SEEDS (default 5)
#   -n STEPS   training steps of each run (default 200000)
#   -e EPISODES greedy evaluation episodes of each pair (default 10)
#   -m STEPS   bound of each evaluation episode (default 20000)
#   -j JOBS    runs side by side (default: one per core)
#   -o FOLDER  the results folder (default compare-TRACK in the working folder)
set -eu

# shellcheck disable=SC2034 # used by the eval at the end
here=$(cd "$(dirname "$0")" && pwd)
refuse() {
  echo "compare_agents.sh: $*" >&2
  exit 2
}
seeds=5
sweep_args=
add() { sweep_args="$sweep_args $(printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")")"; }
out=
while getopts b:s:n:e:m:j:o:t:c:h flag; do
  case $flag in
    b) add "--build=$OPTARG" ;;
    s) seeds=$OPTARG ;;
    n) add "--steps=$OPTARG" ;;
    e) add "--eval=$OPTARG" ;;
    m) add "--eval-steps=$OPTARG" ;;
    j) add "--jobs=$OPTARG" ;;
    o) out=$OPTARG ;;
    t | c) refuse "-$flag is gone: runs are bounded by steps (-n), and GNU parallel places them (-j)" ;;
    *) sed -n '2,/^set -eu/p' "$0" | sed -e '/^set -eu/d' -e 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || refuse "no TRACK given (A to E)"
track=$1
shift
case $seeds in '' | *[!0-9]* | 0) refuse "-s: not a number of seeds: $seeds" ;; esac
add "--tracks=$track"
add "--seeds=1-$seeds"
add "--results=${out:-compare-$track}"
add "default="
for set in "$@"; do
  case $set in default=*) refuse "the set default is the agent without options" ;; esac
  add "$set"
done
eval "exec \"\$here/sweep\" $sweep_args"
