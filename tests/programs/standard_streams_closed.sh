#!/usr/bin/env bash
# Started with standard output closed (alone, or with input and error), a program must not let
# its output into the files it opens: run on one runner thread, the thread's report file must
# hold the same text as when the standard streams are open.
# Run as: script <drive_tests> <neurons_tests> <golden dir>, from the programs' working folder.
set -u
drive=$(realpath "$1")
neurons=$(realpath "$2")
work=$(mktemp -d) && cp xor.txt "$work/" && cd "$work" || exit 1
trap 'rm -rf "$work"' EXIT
fail=0

# $1 name, then the command line; each run on one runner thread, whose file is compared
compare_runs() {
  local name=$1
  shift
  "$@" --threads=1 >/dev/null 2>/dev/null </dev/null
  local open_rc=$?
  cp veritron_thread_0.log open.log
  local closed
  for closed in 1 012; do
    if [ "$closed" = 1 ]; then
      "$@" --threads=1 </dev/null >&- 2>/dev/null
    else
      "$@" --threads=1 <&- >&- 2>&-
    fi
    local closed_rc=$?
    [ "$open_rc" -eq "$closed_rc" ] ||
      { echo "FAIL: $name, descriptors $closed closed: status $closed_rc, not $open_rc"; fail=1; }
    if ! cmp -s open.log veritron_thread_0.log; then
      echo "FAIL: $name, descriptors $closed closed: the report file holds other text"
      echo "  bytes: $(wc -c < open.log) open, $(wc -c < veritron_thread_0.log) closed"
      fail=1
    fi
  done
}

compare_runs "drive_tests test 3" "$drive" --run=3
compare_runs "neurons_tests test 0" "$neurons" --run=0
exit $fail
