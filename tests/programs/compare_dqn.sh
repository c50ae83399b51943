#!/bin/sh
# scripts/compare_dqn.sh: bad values are refused with one line and status 2; a tiny comparison
# (one seed, a few thousand steps) trains both learners and prints the table with a row for each
# and the learning-curve head, and its runs are kept so that a second call reuses them.
#   compare_dqn.sh <drive_tests> <neurons_tests> <golden dir>
set -u
build=$(cd "$(dirname "$(realpath "$1")")/.." && pwd)
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/compare_dqn.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

refused() {
  expected=$1
  shift
  "$script" -b "$build" -o "$work/refused" "$@" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "$*: status $status, not 2"
  [ "$(wc -l <"$work/err")" -eq 1 ] && [ "$(cat "$work/err")" = "compare_dqn.sh: $expected" ] ||
    fail "$*: $(cat "$work/err")"
}
refused "-t: not a track: F (A to E)" -t "B F"
refused "-s: not a number of seeds: 0" -s 0
refused "-n: not a number of steps: 1e6" -n 1e6
refused "-j: not a number of jobs: " -j ""
refused "-e: not a number of steps: x" -e x
refused "-p: adam or sgd, not rmsprop" -p rmsprop
refused "unexpected argument: B" B

# The PyTorch DQN loads libdrive into the system's python3, which an instrumented build's library
# cannot be loaded into: under a sanitizer only the refusals above are checked.
if [ -n "${NEURONS_SANITIZED:-}" ]; then
  echo "a ${NEURONS_SANITIZED} build: the comparison run is left to the uninstrumented build"
elif /usr/bin/python3 -c 'import torch, numpy' 2>/dev/null && command -v parallel >/dev/null; then
  "$script" -b "$build" -t B -s 1 -n 3000 -e 1500 -j 2 -o "$work/runs" >"$work/table" 2>"$work/err" ||
    fail "the comparison failed: $(cat "$work/err")"
  grep -q '^B      drive_train --preset=drive     1  ' "$work/table" ||
    fail "no row of ours: $(cat "$work/table")"
  grep -q '^B      PyTorch DQN                    1  ' "$work/table" ||
    fail "no row of the PyTorch DQN: $(cat "$work/table")"
  grep -q '^B      ours / PyTorch ' "$work/table" || fail "no ratio row: $(cat "$work/table")"
  # the DQN is scored on drive_train's 50 held-out drivable starts, its redrawn ones counted
  grep -q '"held_out": {"episodes": 50, "lapped": [0-9]*, .*"redrawn": [0-9]*, ' \
    "$work/runs/torch_B_1/out.txt" ||
    fail "the DQN's result line: $(cat "$work/runs/torch_B_1/out.txt")"
  touch "$work/runs/torch_B_1/kept"
  "$script" -b "$build" -t B -s 1 -n 3000 -e 1500 -j 2 -o "$work/runs" >"$work/again" 2>&1
  [ -f "$work/runs/torch_B_1/kept" ] || fail "a finished run was run again"
else
  echo "no python3-torch or GNU parallel: the comparison run is left out"
fi
[ "$failures" -eq 0 ] && echo "compare_dqn.sh: all checks held"
[ "$failures" -eq 0 ]
