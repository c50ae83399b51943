#!/bin/sh
# drive_train as a headless training tool:
# - two runs with the same seed and settings, each in a folder of its own, write the same CSV file
#   (the wall-time column aside), the same SVG plot and the same network files (those of the best
#   episodes and the last pair);
# - the plot parses as XML and holds one point per episode in each of its three series;
# - a headless run, and a run whose standard output is not a terminal (which is then headless by
#   itself), write no escape byte on either stream, and end with the summary;
# - --out makes the network folder, also several levels deep;
# - --eval after training prints the table of the last networks and of the best pair; with
#   --watch the shipped pair, evaluated on test 11's track, completes at least one lap.
#   drive_train_headless.sh <drive_tests> <neurons_tests> <golden dir>
set -u
run_folder=$(pwd)
. "$(dirname "$0")/drive_train_common.bash"
esc=$(printf '\033')

# no_escape folder what: neither stream of the run in folder holds an escape byte
no_escape() {
  for f in out err; do
    grep -q "$esc" "$1/$f" && fail "$2: escape bytes on $f"
  done
  grep -q '^episodes  *[0-9]' "$1/out" || fail "$2: no summary on standard output: $(head -n 3 "$1/out")"
}

for k in 1 2; do
  run "$work/seeded$k" --headless --seed=7 --episodes=300 --csv=run.csv --plot=run.svg --out=nets/a/b C
done
a=$work/seeded1
b=$work/seeded2
[ "$(grep -vc '^#' "$a/run.csv")" -eq 301 ] || fail "run.csv: not a header and 300 lines"
head -n 1 "$a/run.csv" | grep -q '^# .*drive_train --headless --seed=7 --episodes=300' ||
  fail "run.csv: first line is not the command: $(head -n 1 "$a/run.csv")"
cut -d, -f1-10 "$a/run.csv" >"$work/a.cut"
cut -d, -f1-10 "$b/run.csv" >"$work/b.cut"
cmp -s "$work/a.cut" "$work/b.cut" || fail "seeded runs differ: $(diff "$work/a.cut" "$work/b.cut" | head -n 4)"
nets_a=$(cd "$a/nets/a/b" && ls -A | sed 's/_[0-9]*_[0-9]*h[0-9]*m[0-9]*s_/_/' | sort)
nets_b=$(cd "$b/nets/a/b" && ls -A | sed 's/_[0-9]*_[0-9]*h[0-9]*m[0-9]*s_/_/' | sort)
[ -n "$nets_a" ] || fail "no network files in nets/a/b"
[ "$nets_a" = "$nets_b" ] || fail "network files differ: $nets_a / $nets_b"
for f in "$a"/nets/a/b/.ff_main_* "$a"/nets/a/b/.ff_target_*; do
  score=$(basename "$f" | sed 's/.*s_\(-\{0,1\}[0-9]*\.txt\)$/\1/')
  kind=$(basename "$f" | cut -d_ -f2)
  twin=$(ls "$b"/nets/a/b/.ff_"$kind"_*_"$score")
  cmp -s "$f" "$twin" || fail "$(basename "$f") differs from $(basename "$twin")"
done
for f in .ff_last_main.txt .ff_last_target.txt; do
  [ -s "$a/nets/a/b/$f" ] || fail "no $f, the last networks"
  cmp -s "$a/nets/a/b/$f" "$b/nets/a/b/$f" || fail "$f differs between the seeded runs"
done
no_escape "$a" "--headless"
cmp -s "$a/run.svg" "$b/run.svg" || fail "seeded runs drew different plots"
grep -q '^plot  *run.svg$' "$a/out" || fail "the summary does not name the plot"
if command -v python3 >/dev/null; then
  points=$(python3 - "$a/run.svg" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
lines = root.findall("{http://www.w3.org/2000/svg}polyline")
print(" ".join("%s:%d" % (l.get("class"), len(l.get("points").split())) for l in lines))
PY
)
  [ "$points" = "score:300 mean:300 best:300" ] || fail "run.svg: series and points: $points"
else
  echo "no python3: the plot's XML is not checked"
fi
ls -A "$a" | grep -q '\.part\.' && fail "a temporary file was left beside the plot"

# standard output not a terminal: headless all the same, with the seed told on standard error
run "$work/piped" --episodes=20 C
no_escape "$work/piped" "standard output to a file"
grep -q '^drive_train: seed [0-9]* (--seed=[0-9]* repeats this run)$' "$work/piped/err" ||
  fail "unseeded run: no seed line: $(head -n 2 "$work/piped/err")"

# evaluation after training: both columns
run "$work/eval" --headless --seed=3 --episodes=50 --eval=4 --max-steps=3000 A
no_escape "$work/eval" "--eval"
grep -q '^greedy evaluation: 4 episodes from drivable starts of seed 3, each at most 3000 steps$' \
  "$work/eval/out" || fail "--eval: no table head: $(grep greedy "$work/eval/out")"
grep -q '^  *last networks  *best pair (-\{0,1\}[0-9]*)$' "$work/eval/out" ||
  fail "--eval: not the two columns: $(grep -A1 greedy "$work/eval/out")"

# the shipped pair on test 11's track
main=$run_folder/.ff_main_20250508_17h50m56s_26300.txt
target=$run_folder/.ff_target_20250508_17h50m56s_26300.txt
run "$work/watch" --headless --seed=1 --watch="$main,$target" --eval=20 C
laps=$(sed -n 's/^episodes with a lap  *\([0-9]*\) of 20$/\1/p' "$work/watch/out")
[ -n "$laps" ] && [ "$laps" -ge 1 ] || fail "shipped pair: no lap in 20 episodes: $(cat "$work/watch/out")"
grep -q "^ended: crash" "$work/watch/out" || fail "shipped pair: no table of ends"
# the share lapped, its interval and the starts drawn again, of drivable starts
share=$(sed -n 's/^lapped, share  *\([0-9.]*\) %$/\1/p' "$work/watch/out")
[ "$share" = "$(awk -v l="$laps" 'BEGIN { printf "%.1f", 100 * l / 20 }')" ] ||
  fail "--watch --eval: share $share, not $laps of 20: $(cat "$work/watch/out")"
grep -q '^lapped, 95 % interval  *[0-9.]*-[0-9.]* %$' "$work/watch/out" ||
  fail "--watch --eval: no interval row: $(cat "$work/watch/out")"
grep -q '^starts redrawn  *[0-9]*$' "$work/watch/out" || fail "--watch --eval: no redrawn row"
# a pair that is not there
mkdir -p "$work/missing"
(cd "$work/missing" && "$train" --headless --seed=1 --watch=no_main,no_target C >out 2>err)
[ "$?" -eq 1 ] || fail "--watch of missing files: status not 1"
grep -q '^drive_train: cannot read no_main: ' "$work/missing/err" || fail "--watch of missing files: $(cat "$work/missing/err")"

[ "$failures" -eq 0 ] && echo "drive_train headless runs: all checks held"
[ "$failures" -eq 0 ]
