#!/usr/bin/env bash
# neurons_tests, tests 2 and 3 (the sample-wise loop on a network built from counts and on one
# built from a layout), each run twice, all four runs at once: every run ends with status 0 and
# both runs of a test print the same text; each test stops at 20001 repetitions, its running error
# never falling below 0.0001 once the first sample's error was larger; and the two ways of
# building give the same closing line and the same predictions.
set -uo pipefail
neurons_tests=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Each test on its own, twice, all four runs at once.
pids=()
for k in 2 3; do
  for run in 1 2; do
    "$neurons_tests" --run=$k >"$out/test$k.$run.txt" 2>"$out/err$k.$run.txt" &
    pids+=($!)
  done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
[ "$status" -eq 0 ] || { cat "$out"/err*.txt; fail "a run ended with status $status"; }
for k in 2 3; do
  cmp -s "$out/test$k.1.txt" "$out/test$k.2.txt" ||
    { diff "$out/test$k.1.txt" "$out/test$k.2.txt" | head -20; fail "test $k printed other text"; }
done
cat "$out/test2.1.txt" "$out/test3.1.txt" >"$out/both.txt"
text=$out/both.txt

[ "$(grep -c '^reps = 20001$' "$text")" -eq 2 ] || fail "tests 2 and 3 did not both stop at 20001"
[ "$(grep -c '^ ### reps : 20001, err:[0-9.]* $' "$text")" -eq 2 ] || fail "closing lines"

# One test's predictions: from its closing line to its report.
block() {
  awk -v want="$1" '/^ ### reps : [0-9]+, err:/ { n++; if (n == want) on = 1 }
                    on { print } on && /^reps = / { exit }' "$text"
}
block 1 >"$out/predict2.txt"
block 2 >"$out/predict3.txt"
[ "$(grep -c '^retult$' "$out/predict2.txt")" -eq 4 ] || fail "test 2 printed no four predictions"
cmp -s "$out/predict2.txt" "$out/predict3.txt" ||
  { diff "$out/predict2.txt" "$out/predict3.txt" | head -20; fail "tests 2 and 3 differ"; }
echo "tests 2-3: 20001 repetitions each, equal predictions; two runs identical"
