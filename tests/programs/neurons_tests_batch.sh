#!/usr/bin/env bash
# neurons_tests, test 4 (batch learning over three clones, no schedule), run twice
# at once: both runs end with status 0 and print the same text, whatever the timing of the clone
# workers; the test stops at 20001 repetitions and prints four predictions.
set -uo pipefail
neurons_tests=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$neurons_tests" --run=4 >"$out/run1.txt" 2>"$out/err1.txt" &
first=$!
"$neurons_tests" --run=4 >"$out/run2.txt" 2>"$out/err2.txt" &
second=$!
wait "$first"; status1=$?
wait "$second"; status2=$?
[ "$status1" -eq 0 ] && [ "$status2" -eq 0 ] ||
  { cat "$out/err1.txt" "$out/err2.txt"; fail "statuses $status1 and $status2"; }
cmp -s "$out/run1.txt" "$out/run2.txt" ||
  { diff "$out/run1.txt" "$out/run2.txt" | head -20; fail "two runs printed different text"; }
text=$out/run1.txt

grep -qx 'reps batch learning : 20001' "$text" || fail "no batch closing line with 20001"
grep -qx 'reps = 20001' "$text" || fail "test 4 did not stop at 20001"
[ "$(grep -c '^retult$' "$text")" -eq 4 ] || fail "test 4 printed no four predictions"
echo "test 4: 20001 repetitions; two runs identical"
