#!/usr/bin/env bash
# neurons_tests, tests 2 and 3 (the sample-wise loop on a network built from counts and on one
# built from a layout): each ends with status 0 and prints its golden text; each stops at 20001
# repetitions; and the two ways of building give the same closing line and the same predictions.
source "$(dirname "$0")/neurons_tests_common.bash"

run_and_compare 2
cp "$text" "$out/test2.txt"
run_and_compare 3
cat "$out/test2.txt" "$text" >"$out/both.txt"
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
echo "tests 2-3: 20001 repetitions each, equal predictions; golden texts match"
