#!/usr/bin/env bash
# neurons_tests, tests 4 and 5 (batch learning over three clones, without and with a step
# schedule): each ends with status 0 and prints its golden text whatever the timing of the clone
# workers; each stops at 20001 repetitions and prints four predictions.
source "$(dirname "$0")/neurons_tests_common.bash"

for k in 4 5; do
  run_and_compare $k
  grep -qx 'reps batch learning : 20001' "$text" || fail "test $k: no batch closing line with 20001"
  grep -qx 'reps = 20001' "$text" || fail "test $k did not stop at 20001"
  [ "$(grep -c '^retult$' "$text")" -eq 4 ] || fail "test $k printed no four predictions"
done
echo "tests 4-5: 20001 repetitions; golden texts match"
