#!/bin/sh
# drive_train with the replay learner:
# - two runs with the same seed and learner options write the same CSV file (the wall-time
#   column aside), whose first line is the whole command, options included;
# - that CSV's columns and the last main network are bit for bit those of the golden files (made
#   when the learner computed its estimates one state at a time, so its batched passes change
#   nothing);
# - the learner's options change the run: the same seed without them gives another CSV;
# - the summary names the settings in force;
# - a combination that makes no sense is refused with its reason and status 2.
#   drive_train_replay.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/drive_train_common.bash"

learner="--rate=0.001 --replay=2000 --batch=16 --learn-start=100 --train-every=2 --target-sync=300 --huber=10 --double --epsilon-decay=0.999 --rate-decay=1"
for k in 1 2; do
  # shellcheck disable=SC2086
  run "$work/replay$k" --headless --seed=5 --max-steps=6000 --csv=run.csv $learner B
done
run "$work/online" --headless --seed=5 --max-steps=6000 --csv=run.csv B
a=$work/replay1
head -n 1 "$a/run.csv" | grep -q "^# .*drive_train --headless --seed=5 --max-steps=6000 --csv=run.csv $learner B\$" ||
  fail "run.csv: first line is not the whole command: $(head -n 1 "$a/run.csv")"
[ "$(grep -vc '^#' "$a/run.csv")" -gt 2 ] || fail "run.csv: fewer than two episodes"
for d in replay1 replay2 online; do cut -d, -f1-10 "$work/$d/run.csv" | tail -n +2 >"$work/$d.cut"; done
cmp -s "$work/replay1.cut" "$work/replay2.cut" ||
  fail "seeded replay runs differ: $(diff "$work/replay1.cut" "$work/replay2.cut" | head -n 4)"
cmp -s "$work/replay1.cut" "$work/online.cut" && fail "the learner's options changed nothing"
golden=$3
cmp -s "$work/replay1.cut" "$golden/drive_train_replay_B_seed5.csv" ||
  fail "seeded replay run differs from its golden CSV: $(diff "$work/replay1.cut" "$golden/drive_train_replay_B_seed5.csv" | head -n 4)"
cmp -s "$a/.ff_last_main.txt" "$golden/drive_train_replay_B_seed5_main.txt" ||
  fail "seeded replay run: the last main network differs from its golden file"
grep -q '^learner: replay=2000 batch=16 learn-start=100 train-every=2 target-sync=300 huber=10 double epsilon-decay=0.999 epsilon-min=0.01 rate-decay=1$' "$a/out" ||
  fail "summary: no learner line: $(grep learner "$a/out")"
grep -q '^learner:' "$work/online/out" && fail "online run: a learner line in its summary"

mkdir -p "$work/refused"
(cd "$work/refused" && "$train" --replay=10 --batch=20 B </dev/null >out 2>err)
status=$?
[ "$status" -eq 2 ] || fail "--batch larger than --replay: status $status, not 2"
head -n 1 "$work/refused/err" | grep -q '^drive_train: --batch=20 is larger than the memory (--replay=10)$' ||
  fail "--batch larger than --replay: $(head -n 1 "$work/refused/err")"

[ "$failures" -eq 0 ] && echo "drive_train replay runs: all checks held"
[ "$failures" -eq 0 ]
