#!/bin/sh
# Runs drive_tests inside a detached tmux terminal and prints the screen as a person would see it,
# so a drawing can be checked without watching it live.
#   scripts/drive_view_tmux.sh <drive_tests> [run list, default 4-6] [seconds before capture, default 1.5]
# Add COLOURS=1 to keep the colour sequences (the vehicle's patch is red) in the capture.
set -eu
program=$(realpath "$1")
list=${2:-4-6}
wait=${3:-1.5}
session="drive_view_$$"
tmux new-session -d -s "$session" -x 120 -y 50 "$program --run=$list; sleep 60"
trap 'tmux kill-session -t "$session" 2>/dev/null || true' EXIT
sleep "$wait"
if [ "${COLOURS:-0}" = 1 ]; then
  tmux capture-pane -p -e -t "$session"
else
  tmux capture-pane -p -t "$session"
fi
