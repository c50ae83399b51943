#!/usr/bin/env bash
# neurons_tests, tests 0 and 1, from the programs' working folder: each ends with status 0 and
# prints its golden text; test 0 dumps the network before and after its step and reports its error;
# test 1 prints the data set and stops after a multiple of 4 repetitions, at most 20004, shown both
# in the loop's closing line and in its report.
source "$(dirname "$0")/neurons_tests_common.bash"

run_and_compare 0
grep -q '^bn init, layer 0 ' "$text" || fail "no dump before the step"
grep -q '^bn after , layer 2 ' "$text" || fail "no dump after the step"
grep -q '^ error : [0-9.]*$' "$text" || fail "test 0 reported no error"

run_and_compare 1
grep -q '^data_set : data$' "$text" || fail "test 1 printed no data set"
[ "$(grep -c '^ (data) - >input\[[0-3]\] $' "$text")" -eq 4 ] || fail "data set inputs"
reps=$(sed -n 's/^reps = \([0-9]*\)$/\1/p' "$text")
[ -n "$reps" ] && [ $((reps % 4)) -eq 0 ] && [ "$reps" -ge 4 ] && [ "$reps" -le 20004 ] ||
  fail "test 1 reported '$reps' repetitions"
grep -q "^ ### reps : $reps $" "$text" || fail "the closing line does not show $reps"
[ "$(grep -c '^retult$' "$text")" -eq 4 ] || fail "test 1 printed no four predictions"
echo "tests 0-1: $reps repetitions; golden texts match"
