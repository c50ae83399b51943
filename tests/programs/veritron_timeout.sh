#!/usr/bin/env bash
# The per-test time limit: a test still running after --timeout=S ends the process with status
# 124 and one line naming the test; tests within the limit run as usual; a bad limit is an error.
# Run as: script <drive_tests> <neurons_tests> <golden dir>, from the programs' working folder.
set -u
demo="$PWD/../tests/testing/veritron_demo"
[ -x "$demo" ] || { echo "fixture program missing: $demo"; exit 1; }
work=$(mktemp -d) && cd "$work" || exit 1
trap 'rm -rf "$work"' EXIT
fail=0
check() { if [ "$2" != "$3" ]; then echo "FAIL: $1: expected '$3', got '$2'"; fail=1; fi; }

for threads in "" "--threads=2"; do
  # shellcheck disable=SC2086
  VERITRON_DEMO_SLEEP=30 "$demo" --run=1,4 --timeout=1 $threads >out.txt 2>err.txt
  check "slow test $threads: status" "$?" 124
  check "slow test $threads: message" "$(grep -c 'test 4 (TEST(last_one): test N° 4|) still running after 1 s' err.txt)" 1
done

VERITRON_DEMO_SLEEP=1 "$demo" --run=1,4 --timeout=20 >out.txt 2>err.txt
check "within the limit: status" "$?" 0
check "within the limit: summary" "$(tail -n 1 out.txt)" "3 passed, 0 failed"

for bad in --timeout=0 --timeout=x --timeout=; do
  "$demo" "$bad" >out.txt 2>err.txt
  check "$bad: status" "$?" 2
done
exit $fail
