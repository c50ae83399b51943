#!/usr/bin/env bash
# Output that does not reach its file is told: drive_tests and neurons_tests end with status 1 and
# one line on standard error naming the file and the cause when standard output is full (--list,
# --help, a run), when the --log file is on a full device or past the file size limit, and when a
# runner thread's file cannot grow.
# Run as: script <drive_tests> <neurons_tests> <golden dir>, from the programs' working folder.
set -u
drive=$(realpath "$1")
neurons=$(realpath "$2")
work=$(mktemp -d) && cd "$work" || exit 1
trap 'rm -rf "$work"' EXIT
fail=0

# expect_lost what cause program args... (the streams as the caller set them up in $redirect)
expect_lost() {
  local what=$1 cause=$2 program=$3
  shift 3
  local status lines
  eval "\"$program\" \"\$@\" $redirect" 2>err
  status=$?
  lines=$(wc -l <err)
  if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -qF "cannot write $what: $cause" err; then
    echo "FAIL: $(basename "$program") $* $redirect: status $status, $lines lines: $(head -n 3 err)"
    fail=1
  fi
}

for program in "$drive" "$neurons"; do
  for args in "--list" "--help" "--run=0"; do
    redirect=">/dev/full"
    expect_lost "the standard output" "No space left on device" "$program" $args
  done
  redirect=">/dev/null"
  expect_lost /dev/full "No space left on device" "$program" --run=0 --log=/dev/full
  # a log already at the size limit (its signal ignored, as a full disk gives no signal)
  head -c 4096 /dev/zero >big.log
  redirect=">/dev/null"
  (trap '' XFSZ && ulimit -f 2 && expect_lost big.log "File too large" "$program" --run=0 \
    --log=big.log && exit $fail)
  [ $? -eq 0 ] || fail=1
  # the same run with room to write ends well
  "$program" --run=0 --log=ok.log >/dev/null 2>err || { echo "FAIL: a run with room failed: $(cat err)"; fail=1; }
  [ -s ok.log ] || { echo "FAIL: $(basename "$program") wrote no log"; fail=1; }
  rm -f big.log ok.log
done
exit $fail
