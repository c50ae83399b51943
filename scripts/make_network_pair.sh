#!/bin/sh
# Makes a new pair of the network files that drive tests 11 and 12 load, by real training runs of
# drive_train (or of a learning test of drive_tests), and installs it under the two names those
# tests read.
#
#   scripts/make_network_pair.sh [build folder] [minutes] [training] [runs]
#     build folder  a configured and built tree (default build/release); drive_train,
#                   drive_tests and test_learn_to_drive are taken from it
#     minutes       length of each training run at most (default 10)
#     training      a track letter A to E: `drive_train --headless --rate=0.001 --seed=K TRACK`
#                   (exploration from 0.99) on that track, run K with seed K + 1; or a
#                   learning test's number (8, 13): that test of drive_tests. Default C, the track
#                   of test 11.
#     runs          training runs side by side (default: one per processor)
#
# 1. Training: `runs` training runs, each in a scratch folder of its own. drive_train runs differ
#    by their seeds; drive_tests runs are started a few seconds apart (their random generator is
#    seeded from the clock's seconds). Every episode that beats all earlier ones writes a pair of
#    network files named with its score; a drive_train run also writes its last pair. When the
#    script runs as root, each run runs as user nobody under a process limit of 1, so no worker
#    thread can start and all work runs on the calling thread (the same bits; set WORKERS=1 to
#    allow the worker threads).
# 2. Choice: a best score is not a good driver (a lap followed by a crash scores less than a
#    short episode that never crashed). Every pair written is evaluated on test 11's track by
#    drive_train's greedy evaluation (`--watch=MAIN,TARGET --eval=EVAL`, default 100 episodes from
#    the starts of seed 1); the pairs that lap in at least one episode are checked, the most
#    lapping first, twice, and the first pair that passes both is copied to drive/data/, from
#    where the build puts it into the programs' run folder:
#    - it drives a lap of test 11's track: placed in the build's run folder under the two names,
#      the unit test SavedNetworks.DriveALapOfTheirTrack must pass (a greedy lap from at
#      least one of 300 starts drawn like a reset's);
#    - test 12's single episode ends on its own: 20 runs of test 12 with the pair, each in a folder
#      of its own and started a second apart (so each draws other starts and random actions), must
#      all end within T12_SECONDS (default 120) seconds.
# SCREEN=folder skips the training and checks the pairs already written in folder/*/.
# The scratch folder is left in place (its path is printed) for a look at the other pairs.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
minutes=${2:-10}
training=${3:-C}
runs=${4:-$(nproc)}
drive=$build/drive/drive_tests
train=$build/drive/drive_train
check=$build/tests/test_learn_to_drive
main_name=.ff_main_20250508_17h50m56s_26300.txt
target_name=.ff_target_20250508_17h50m56s_26300.txt
[ -x "$drive" ] && [ -x "$train" ] || { echo "no $drive or $train: build first"; exit 1; }
case $training in
[A-E]) training_command="$train --headless --rate=0.001 $training" ;;
*[!0-9]* | '') echo "training must be a track letter A to E or a test number: $training"; exit 2 ;;
*) training_command="$drive --run=$training" ;;
esac
[ -x "$check" ] || { echo "no $check: build the unit tests first"; exit 1; }

scratch=$(mktemp -d /tmp/network_pair_XXXXXX)
chmod 755 "$scratch"
if [ -n "${SCREEN:-}" ]; then
  echo "checking the pairs written under $SCREEN; scratch folder $scratch"
else
  echo "training: $runs runs of '$training_command' for $minutes minutes each, in $scratch"
fi
# as_fast: the command prefix described under 1 (user nobody under a process limit of 1) when the
# script runs as root, else nothing. It goes after `timeout`, which itself starts a process.
as_fast=""
if [ "$(id -u)" = 0 ] && [ "${WORKERS:-0}" != 1 ]; then
  as_fast="setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=1"
fi

# run_in folder seconds command...: runs the command in the folder, standard input empty
run_in() {
  dir=$1
  seconds=$2
  shift 2
  chmod 777 "$dir"
  # shellcheck disable=SC2086
  (cd "$dir" && exec timeout "$seconds" $as_fast "$@" </dev/null >/dev/null 2>err)
}

# ends_test12 main target: 0 when all 20 runs of test 12 with the pair end on their own
ends_test12() {
  pids=""
  j=0
  while [ "$j" -lt 20 ]; do
    dir=$scratch/test12_$j
    rm -rf "$dir" && mkdir "$dir"
    cp "$1" "$dir/$main_name"
    cp "$2" "$dir/$target_name"
    run_in "$dir" "${T12_SECONDS:-120}" "$drive" --run=12 &
    pids="$pids $!"
    j=$((j + 1))
    sleep 1.1
  done
  ended=0
  for pid in $pids; do
    if wait "$pid"; then ended=$((ended + 1)); fi
  done
  echo "  test 12 ended on its own in $ended of 20 runs"
  [ "$ended" = 20 ]
}

k=0
[ -n "${SCREEN:-}" ] && runs=0  # only check the pairs already written under $SCREEN/*/
while [ "$k" -lt "$runs" ]; do
  mkdir "$scratch/run$k"
  case $training in
  [A-E])
    # shellcheck disable=SC2086
    # seeds from 1: the C library's generator takes seed 0 as seed 1
    run_in "$scratch/run$k" "$((minutes * 60))" $training_command --seed="$((k + 1))" &
    ;;
  *)
    # shellcheck disable=SC2086
    run_in "$scratch/run$k" "$((minutes * 60))" $training_command &
    sleep 2
    ;;
  esac
  k=$((k + 1))
done
wait || true

# the run folder gets the installed pair back however the script ends
restore_run_folder() {
  for name in "$main_name" "$target_name"; do
    if [ -f "$here/drive/data/$name" ]; then cp "$here/drive/data/$name" "$build/run/$name"; else rm -f "$build/run/$name"; fi
  done
}
trap restore_run_folder EXIT

# laps_of main target: the episodes with a lap of the pair's greedy evaluation on test 11's track
laps_of() {
  # shellcheck disable=SC2086
  $as_fast "$train" --track=C --headless --seed=1 --eval="${EVAL:-100}" --watch="$1,$2" </dev/null \
    2>/dev/null | sed -n 's/^episodes with a lap  *\([0-9]*\) of .*/\1/p'
}

# every pair written that laps, the most lapping first: "laps score main target"
candidates=$scratch/candidates
: >"$candidates"
pairs=0
for dir in "${SCREEN:-$scratch}"/*/; do
  for main in "$dir"/.ff_main_*.txt "$dir"/.ff_last_main.txt; do
    [ -f "$main" ] || continue
    case $main in
    */.ff_last_main.txt) score=last target=$dir/.ff_last_target.txt ;;
    *)
      score=$(basename "$main" | sed 's/.*s_\(-\{0,1\}[0-9]*\)\.txt$/\1/')
      target=$(ls "$dir"/.ff_target_*_"$score".txt 2>/dev/null | head -n 1)
      ;;
    esac
    [ -n "$target" ] && [ -f "$target" ] || continue
    pairs=$((pairs + 1))
    laps=$(laps_of "$main" "$target")
    [ -n "$laps" ] && [ "$laps" -gt 0 ] && echo "$laps $score $main $target" >>"$candidates"
  done
done
sort -n -r -o "$candidates" "$candidates"
echo "$pairs pairs written, $(wc -l <"$candidates") lap in the evaluation; checking those, the most lapping first"

while read -r laps score main target; do
  cp "$main" "$build/run/$main_name"
  cp "$target" "$build/run/$target_name"
  # shellcheck disable=SC2086
  if ! $as_fast "$check" --gtest_filter=SavedNetworks.DriveALapOfTheirTrack >/dev/null 2>&1; then
    echo "score $score ($laps laps in the evaluation): the lap test fails"
    continue
  fi
  echo "score $score: laps test 11's track"
  if ends_test12 "$main" "$target" </dev/null; then
    cp "$main" "$here/drive/data/$main_name"
    cp "$target" "$here/drive/data/$target_name"
    echo "chose the pair of score $score: $main"
    echo "installed as drive/data/$main_name and drive/data/$target_name"
    exit 0
  fi
done <"$candidates"
echo "no pair both laps test 11's track and ends test 12; train longer or with more runs"
exit 1
