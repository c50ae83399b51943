#!/bin/sh
# drive_tests on its two one-episode learning tests, each in a fresh folder:
#   test 10 trains from new networks; test 12 loads the shipped network files and drives the
#   ten-block track until its random actions end the episode.
# Each run must end on its own, leave standard error empty and write exactly one pair of network
# files named with one score, each holding the weight tensors of the layout {3, 24, 24, 3}.
#   drive_learning_short_runs.sh <drive_tests> <neurons_tests> <golden dir>
# Run from the programs' folder, where the shipped network files are.
set -u
drive=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
saved_main=.ff_main_20250508_17h50m56s_26300.txt
saved_target=.ff_target_20250508_17h50m56s_26300.txt
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The one pair of network files in folder $1: names, common score, headers and endings.
check_one_pair() {
  mains=$(ls -A "$1" | grep '^\.ff_main_')
  targets=$(ls -A "$1" | grep '^\.ff_target_')
  [ "$(printf '%s\n' "$mains" | grep -c .)" -eq 1 ] || fail "$2: main files: $mains"
  [ "$(printf '%s\n' "$targets" | grep -c .)" -eq 1 ] || fail "$2: target files: $targets"
  form='_[0-9]\{8\}_[0-9][0-9]h[0-9][0-9]m[0-9][0-9]s_-\{0,1\}[0-9]\{1,\}\.txt$'
  printf '%s\n' "$mains" | grep -q "^\.ff_main$form" || fail "$2: main file name: $mains"
  printf '%s\n' "$targets" | grep -q "^\.ff_target$form" || fail "$2: target file name: $targets"
  score_main=$(printf '%s\n' "$mains" | sed 's/.*s_\(-\{0,1\}[0-9]*\)\.txt$/\1/')
  score_target=$(printf '%s\n' "$targets" | sed 's/.*s_\(-\{0,1\}[0-9]*\)\.txt$/\1/')
  [ "$score_main" = "$score_target" ] || fail "$2: scores differ: $score_main, $score_target"
  for f in $mains $targets; do
    headers=$(grep '^\[' "$1/$f" | tr '\n' '|')
    [ "$headers" = "[ 4, 24,] |[ 25, 24,] |[ 25, 3,] |" ] || fail "$2: $f headers: $headers"
    [ "$(tail -c 4 "$1/$f" | od -An -c | tr -d ' ')" = '))\n\n' ] ||
      fail "$2: $f does not end with a closed tensor and two line breaks"
  done
}

# ---- test 10: one episode from new networks
mkdir "$work/t10"
(cd "$work/t10" && timeout 300 "$drive" --run=10 </dev/null >out 2>err)
status=$?
[ "$status" -eq 0 ] || fail "test 10 exited with $status"
[ -s "$work/t10/err" ] && fail "test 10 standard error: $(head -n 3 "$work/t10/err")"
rm -f "$work/t10/out" "$work/t10/err"
check_one_pair "$work/t10" "test 10"

# ---- test 12: one episode from the shipped networks
mkdir "$work/t12"
for f in "$saved_main" "$saved_target"; do
  if [ -f "$f" ]; then cp "$f" "$work/t12/"; else fail "$f is not in $(pwd)"; fi
done
(cd "$work/t12" && timeout 500 "$drive" --run=12 </dev/null >out 2>err)
status=$?
[ "$status" -eq 0 ] || fail "test 12 exited with $status (124: its episode did not end)"
[ -s "$work/t12/err" ] && fail "test 12 standard error: $(head -n 3 "$work/t12/err")"
for f in "$saved_main" "$saved_target"; do
  cmp -s "$f" "$work/t12/$f" || fail "test 12 changed $f"
  rm -f "$work/t12/$f"
done
rm -f "$work/t12/out" "$work/t12/err"
check_one_pair "$work/t12" "test 12"

[ "$failures" -eq 0 ] && echo "drive learning short runs: all checks passed"
[ "$failures" -eq 0 ]
