#!/bin/sh
# Shows a training run of drive_tests in a detached tmux terminal of a given size and prints the
# screen as a person would see it, so the live display can be checked without watching it.
#   scripts/drive_view_tmux.sh [COLSxROWS, default 80x24] [drive test, default 13] [seconds, default 8]
# The run starts in the programs' working folder of the build (BUILD, default build/release,
# relative to the repository; build it first with `make build`). Test 8 waits for a key before it
# trains: the script sends Enter. COLOURS=1 keeps the colour sequences (the vehicle's patch is
# red) in the capture. The session is killed after the capture.
set -eu
size=${1:-80x24}
test_number=${2:-13}
wait=${3:-8}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build/release}
case $build in
/*) ;;
*) build="$root/$build" ;;
esac
run_dir="$build/run"
program="$build/drive/drive_tests"
cols=${size%x*}
rows=${size#*x}
case "$cols$rows" in
*[!0-9]* | '') echo "size must read COLSxROWS, e.g. 80x24: $size" >&2; exit 2 ;;
esac
if [ ! -x "$program" ] || [ ! -d "$run_dir" ]; then
  echo "no $program or $run_dir: build first (make build, or BUILD=<build folder>)" >&2
  exit 2
fi
session="drive_view_$$"
# the pane stays open after the run ends, so a short run can still be captured
tmux new-session -d -s "$session" -x "$cols" -y "$rows" -c "$run_dir" \
  "$program --run=$test_number; sleep 3600"
trap 'tmux kill-session -t "$session" 2>/dev/null || true' EXIT
if [ "$test_number" = 8 ]; then
  sleep 1
  tmux send-keys -t "$session" Enter
fi
sleep "$wait"
if [ "${COLOURS:-0}" = 1 ]; then
  tmux capture-pane -p -e -t "$session"
else
  tmux capture-pane -p -t "$session"
fi
