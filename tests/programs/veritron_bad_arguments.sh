#!/usr/bin/env bash
# A wrong option or a test number out of range: one line on standard error, then the usage,
# exit status 2, and nothing run.
# Run as: script <drive_tests> <neurons_tests> <golden dir>, from the programs' working folder.
set -u
demo="$PWD/../tests/testing/veritron_demo"
[ -x "$demo" ] || { echo "fixture program missing: $demo"; exit 1; }
work=$(mktemp -d) && cd "$work" || exit 1
trap 'rm -rf "$work"' EXIT
fail=0

# argument | text the error line must hold
cases=(
  "--bogus|unknown option '--bogus'"
  "--run=5|test number 5 in '--run=5' is out of range: tests are numbered 0 to 4"
  "--run=0-7|test number 7 in '--run=0-7' is out of range"
  "--run=3-1|runs backwards"
  "--run=|needs test numbers"
  "--run=1,,2|malformed item"
  "--run=x|malformed item"
  "--threads=0|the number of threads must be"
  "--threads=many|the number of threads must be"
  "--log=|needs a file name"
  "extra|unexpected argument 'extra'"
)
for c in "${cases[@]}"; do
  arg=${c%%|*}; want=${c#*|}
  "$demo" --threads=2 "$arg" >out.txt 2>err.txt; rc=$?
  [ "$rc" = 2 ] || { echo "FAIL: $arg exits $rc, not 2"; fail=1; }
  [ -s out.txt ] && { echo "FAIL: $arg printed on standard output:"; cat out.txt; fail=1; }
  first=$(head -n 1 err.txt)
  case "$first" in
    *"veritron_demo: "*"$want"*) ;;
    *) echo "FAIL: $arg: error line '$first' lacks '$want'"; fail=1 ;;
  esac
  [ "$(sed -n 2p err.txt | cut -c1-7)" = "usage: " ] || { echo "FAIL: $arg: no usage after the error"; fail=1; }
  ls veritron_thread_*.log >/dev/null 2>&1 && { echo "FAIL: $arg: a thread file was made"; fail=1; }
done

# --help is no error: usage on standard output, status 0.
out=$("$demo" --help); rc=$?
[ "$rc" = 0 ] || { echo "FAIL: --help exits $rc"; fail=1; }
case "$out" in usage:*) ;; *) echo "FAIL: --help prints no usage"; fail=1 ;; esac
exit $fail
