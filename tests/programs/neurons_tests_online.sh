#!/usr/bin/env bash
# neurons_tests, tests 0 and 1, run twice at once from the programs' working folder: both runs end
# with status 0 and print the same text; test 0 dumps the network before and after its step and
# reports its error; test 1 prints the data set and stops after a multiple of 4 repetitions, at
# most 20004, shown both in the loop's closing line and in its report.
set -uo pipefail
neurons_tests=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$neurons_tests" --run=0-1 >"$out/run1.txt" 2>"$out/err1.txt" &
first=$!
"$neurons_tests" --run=0-1 >"$out/run2.txt" 2>"$out/err2.txt" &
second=$!
wait "$first"; status1=$?
wait "$second"; status2=$?
[ "$status1" -eq 0 ] && [ "$status2" -eq 0 ] ||
  { cat "$out/err1.txt" "$out/err2.txt"; fail "statuses $status1 and $status2"; }
cmp -s "$out/run1.txt" "$out/run2.txt" ||
  { diff "$out/run1.txt" "$out/run2.txt" | head -20; fail "two runs printed different text"; }
text=$out/run1.txt

grep -q '^bn init, layer 0 ' "$text" || fail "no dump before the step"
grep -q '^bn after , layer 2 ' "$text" || fail "no dump after the step"
grep -q '^ error : [0-9.]*$' "$text" || fail "test 0 reported no error"
grep -q '^data_set : data$' "$text" || fail "test 1 printed no data set"
[ "$(grep -c '^ (data) - >input\[[0-3]\] $' "$text")" -eq 4 ] || fail "data set inputs"
reps=$(sed -n 's/^reps = \([0-9]*\)$/\1/p' "$text")
[ -n "$reps" ] && [ $((reps % 4)) -eq 0 ] && [ "$reps" -ge 4 ] && [ "$reps" -le 20004 ] ||
  fail "test 1 reported '$reps' repetitions"
grep -q "^ ### reps : $reps $" "$text" || fail "the closing line does not show $reps"
[ "$(grep -c '^retult$' "$text")" -eq 4 ] || fail "test 1 printed no four predictions"
echo "tests 0-1: $reps repetitions; two runs identical"
