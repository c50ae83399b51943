#!/usr/bin/env bash
# The run's status and summary: 0 when every expectation held, 1 when one failed, and the last
# line "P passed, F failed" counting expectations (or the tests run, when none checked one); a
# failed expectation prints its message.
# Run as: script <drive_tests> <neurons_tests> <golden dir>, from the programs' working folder.
set -u
demo="$PWD/../tests/testing/veritron_demo"
source_file="$3/../testing/veritron_demo.cpp"
[ -x "$demo" ] || { echo "fixture program missing: $demo"; exit 1; }
work=$(mktemp -d) && cd "$work" || exit 1
trap 'rm -rf "$work"' EXIT
fail=0
check() { if [ "$2" != "$3" ]; then echo "FAIL: $1"; echo "  expected: $(printf %q "$3")"; echo "  got:      $(printf %q "$2")"; fail=1; fi; }

# selection | status | summary line
cases=(
  "--run=0-4|1|4 passed, 2 failed"
  "--run=1|0|2 passed, 0 failed"
  "--run=2|1|0 passed, 2 failed"
  "--run=0|0|1 test run, none checked an expectation"
  "--run=1-4 --threads=3|1|4 passed, 2 failed"
  "--run=1,3-4 --threads=2|0|4 passed, 0 failed"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args want_rc want_last <<<"$c"
  # shellcheck disable=SC2086
  out=$("$demo" $args); rc=$?
  check "$args status" "$rc" "$want_rc"
  check "$args summary" "$(printf '%s\n' "$out" | tail -n 1)" "$want_last"
done

# The failure message of each form, with the statement's own line.
line_true=$(grep -n 'REPORT_EXPECT_TRUE(sum == 5)' "$source_file" | cut -d: -f1)
line_false=$(grep -n 'REPORT_EXPECT_FALSE(sum == 4)' "$source_file" | cut -d: -f1)
out=$("$demo" --run=2)
expected="veritron_demo.cpp:$line_true:TEST_deliberate_failure____2(): Failure
Value of: sum == 5
Actual: false
Expected: true"
check "expect-true failure" "$(printf '%s\n' "$out" | grep -A3 ":$line_true:")" "$expected"
expected="veritron_demo.cpp:$line_false:TEST_deliberate_failure____2(): Failure
Value of: sum == 4
Actual: true
Expected: false"
check "expect-false failure" "$(printf '%s\n' "$out" | grep -A3 ":$line_false:")" "$expected"
check "failure lines" "$(printf '%s\n' "$out" | grep -c ' 1 test failed from TEST_deliberate_failure____2 $')" 2
exit $fail
