#!/usr/bin/env bash
# Runs neurons_tests twice from the programs' working folder and checks what it prints: every run
# ends with status 0, both runs print the same text, the epoch-wise test reports a multiple of 4 of
# at most 20004, the sample-wise and batch tests stop at 20001, and the sample-wise tests built two
# ways (counts and layout) print the same predictions.
set -uo pipefail
neurons_tests=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for run in 1 2; do
  "$neurons_tests" >"$out/run$run.txt" 2>"$out/err$run.txt"
  status=$?
  [ "$status" -eq 0 ] || { cat "$out/err$run.txt"; fail "run $run ended with status $status"; }
done
cmp -s "$out/run1.txt" "$out/run2.txt" || {
  diff "$out/run1.txt" "$out/run2.txt" | head -20
  fail "two runs printed different text"
}
text=$out/run1.txt

grep -q '^ error : ' "$text" || fail "test 0 printed no error line"
mapfile -t reps < <(sed -n 's/^reps = \([0-9]*\)$/\1/p' "$text")
[ "${#reps[@]}" -eq 5 ] || fail "expected 5 'reps = ' reports, found ${#reps[@]}"
first=${reps[0]}
{ [ $((first % 4)) -eq 0 ] && [ "$first" -le 20004 ] && [ "$first" -ge 4 ]; } ||
  fail "test 1 reported $first repetitions"
grep -q "^ ### reps : $first $" "$text" || fail "test 1's closing line does not show $first"
for k in 1 2 3 4; do
  [ "${reps[$k]}" -eq 20001 ] || fail "test $((k + 1)) reported ${reps[$k]} repetitions"
done
[ "$(grep -c '^reps batch learning : 20001$' "$text")" -eq 2 ] || fail "batch closing lines"

# The predictions of a sample-wise test: from its closing line to its report.
block() {
  awk -v want="$1" '/^ ### reps : [0-9]+, err:/ { n++; if (n == want) on = 1 }
                    on { print } on && /^reps = / { exit }' "$text"
}
block 1 >"$out/test2.txt"
block 2 >"$out/test3.txt"
[ "$(grep -c retult "$out/test2.txt")" -eq 4 ] || fail "test 2 printed no four predictions"
cmp -s "$out/test2.txt" "$out/test3.txt" || {
  diff "$out/test2.txt" "$out/test3.txt" | head -20
  fail "tests 2 and 3 printed different predictions"
}
echo "neurons_tests: reps ${reps[*]}; two runs identical"
