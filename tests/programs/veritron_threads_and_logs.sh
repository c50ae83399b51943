#!/usr/bin/env bash
# Runs on runner threads: one file per thread holding the reports of the tests it ran, each test
# on exactly one thread; --log-parallel prints them on standard output too; --log=FILE appends
# the reports of a sequential run to FILE.
# Run as: script <drive_tests> <neurons_tests> <golden dir>, from the programs' working folder.
set -u
demo="$PWD/../tests/testing/veritron_demo"
[ -x "$demo" ] || { echo "fixture program missing: $demo"; exit 1; }
work=$(mktemp -d) && cd "$work" || exit 1
trap 'rm -rf "$work"' EXIT
fail=0
check() { if [ "$2" != "$3" ]; then echo "FAIL: $1"; echo "  expected: $(printf %q "$3")"; echo "  got:      $(printf %q "$2")"; fail=1; fi; }

out=$("$demo" --run=0,1,3,4 --threads=3); rc=$?
check "threaded status" "$rc" 0
for t in 0 1 2; do
  [ -f "veritron_thread_$t.log" ] || { echo "FAIL: veritron_thread_$t.log missing"; fail=1; }
done
[ -e veritron_thread_3.log ] && { echo "FAIL: a fourth thread file"; fail=1; }
for k in 0 1 3 4; do
  check "test $k on one thread" "$(cat veritron_thread_*.log | grep -c "test N"$'\xc2\xb0'" $k| on thread\[")" 1
done
# Reports go to the threads' files only; the index a test sees names its own file.
check "reports kept off standard output" "$(printf '%s\n' "$out" | grep -c 'hello from greeting')" 0
check "greeting in a file" "$(cat veritron_thread_*.log | grep -c '^hello from greeting$')" 1
check "raw text in a file" "$(cat veritron_thread_*.log | grep -c '^a finished text keeps 100% and %d as they are$')" 1
where=$(grep -l '^running on thread index' veritron_thread_*.log)
index=$(grep -h '^running on thread index' veritron_thread_*.log | awk '{print $5}')
check "index names its file" "$where" "veritron_thread_$index.log"
check "pass line names the thread" "$(grep -c "from TEST_where_am_i____3, on thread\[$index\]$" "$where")" 1

rm -f veritron_thread_*.log
out=$("$demo" --run=0,1 --threads=2 --log-parallel)
check "log-parallel stdout" "$(printf '%s\n' "$out" | grep -c '^hello from greeting$')" 1
check "log-parallel file" "$(cat veritron_thread_*.log | grep -c '^hello from greeting$')" 1
check "log-parallel pass lines" "$(printf '%s\n' "$out" | grep -c 'passed from TEST_arithmetic____1, on thread\[')" 2

printf 'earlier\n' >run.log
out=$("$demo" --run=0 --log=run.log); rc=$?
check "log status" "$rc" 0
check "log keeps earlier text" "$(head -n 1 run.log)" "earlier"
check "log holds the report" "$(grep -c '^hello from greeting$' run.log)" 1
check "report still printed" "$(printf '%s\n' "$out" | grep -c '^hello from greeting$')" 1

out=$("$demo" --run=0 --log=no/such/dir/run.log 2>err.txt); rc=$?
check "unwritable log status" "$rc" 0
check "unwritable log still prints" "$(printf '%s\n' "$out" | grep -c '^hello from greeting$')" 1
grep -q 'no/such/dir/run.log' err.txt || { echo "FAIL: no warning for the unwritable log"; fail=1; }
exit $fail
