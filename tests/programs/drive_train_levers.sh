#!/bin/sh
# drive_train's levers of the replay learner and members side by side:
# - each of --tau, --n-step, --reward-scale, --clip-norm, --rate-schedule, --epsilon-schedule,
#   --optimizer and --hidden changes the networks a seeded run writes; at their off values (--n-step=1,
#   --reward-scale=1) the run writes what it writes without them;
# - a run with --optimizer=adam stopped and resumed writes the bits of the one that went on;
# - a --hidden pair is driven by --watch with the same --hidden, and refused without it;
# - --members=2 trains member 0 exactly as the run alone, and the pair it recommends is one of its
#   members' best-evaluation pairs;
# - bad values and combinations are refused with their reason and status 2.
#   drive_train_levers.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/drive_train_common.bash"

sums() { (cd "$1" && cksum best_eval_main.txt best_eval_target.txt last_main.txt last_target.txt); }

base="--headless --seed=5 --replay=2000 --batch=8 --rate=0.001 --max-steps=4000 --eval-every=2000 --eval-episodes=2 --eval-max-steps=300 --out=nets --csv=run.csv B"
# shellcheck disable=SC2086
run "$work/plain" $base
for f in best_eval_main.txt best_eval_target.txt last_main.txt last_target.txt; do
  [ -s "$work/plain/nets/$f" ] || fail "no nets/$f"
done
for opts in --n-step=1 --reward-scale=1; do
  # shellcheck disable=SC2086
  run "$work/off" $base $opts
  [ "$(sums "$work/off/nets")" = "$(sums "$work/plain/nets")" ] || fail "$opts changed the networks"
  cut -d, -f1-10 "$work/off/run.csv" | tail -n +2 >"$work/off.cut"
  cut -d, -f1-10 "$work/plain/run.csv" | tail -n +2 >"$work/plain.cut"
  cmp -s "$work/off.cut" "$work/plain.cut" || fail "$opts changed run.csv"
  rm -rf "$work/off"
done
for opts in --tau=0.01 --n-step=3 --reward-scale=0.01 --clip-norm=1 "--rate-schedule=linear" \
  "--epsilon-schedule=cosine --epsilon-final=0" --optimizer=adam "--optimizer=rmsprop --beta2=0.9" \
  --hidden=16,8; do
  # shellcheck disable=SC2086
  run "$work/lever" $base $opts
  [ "$(sums "$work/lever/nets")" = "$(sums "$work/plain/nets")" ] && fail "$opts changed nothing"
  rm -rf "$work/lever"
done

# a pair of other hidden widths: watched with them, or without --hidden (the widths read from the
# file) alike; refused with other widths
# shellcheck disable=SC2086
run "$work/wide" $base --hidden=16,8
run "$work/wide" --headless --seed=9 --eval=2 --max-steps=200 --hidden=16,8 \
  --watch=nets/best_eval_main.txt,nets/best_eval_target.txt B
grep -q 'episodes with a lap' "$work/wide/out" || fail "--hidden watch: no table: $(cat "$work/wide/out")"
cp "$work/wide/out" "$work/wide/out.given"
run "$work/wide" --headless --seed=9 --eval=2 --max-steps=200 \
  --watch=nets/best_eval_main.txt,nets/best_eval_target.txt B
cmp -s "$work/wide/out" "$work/wide/out.given" || fail "a 16,8 pair watched without --hidden drives otherwise"
(cd "$work/wide" && timeout 60 "$train" --headless --seed=9 --eval=2 --max-steps=200 --hidden=24,24 \
  --watch=nets/best_eval_main.txt,nets/best_eval_target.txt B </dev/null >out 2>err)
[ $? -eq 1 ] || fail "a 16,8 pair watched with --hidden=24,24: not refused"
grep -q '^drive_train: cannot read' "$work/wide/err" || fail "--hidden watch: $(cat "$work/wide/err")"

# members side by side: member 0 is the run alone, and the chosen pair is a member's
# shellcheck disable=SC2086
run "$work/members" $base --members=2
m=$work/members/nets
[ "$(sums "$m/member-0")" = "$(sums "$work/plain/nets")" ] || fail "--members: member 0 is not the run alone"
[ "$(sums "$m/member-1")" = "$(sums "$work/plain/nets")" ] && fail "--members: member 1 is member 0"
chosen=$(grep '(chosen)$' "$work/members/out" | sed 's/^member \([0-9]*\) .*/\1/')
[ -n "$chosen" ] || fail "--members: no chosen member: $(cat "$work/members/out")"
cmp -s "$m/best_eval_main.txt" "$m/member-$chosen/best_eval_main.txt" ||
  fail "--members: the recommended pair is not member $chosen's"
[ -s "$m/member-1/run.csv" ] || fail "--members: member 1 wrote no run.csv in its folder"
grep -q '^chosen pair  nets/best_eval_main.txt$' "$work/members/out" ||
  fail "--members: no chosen pair line: $(cat "$work/members/out")"

# members of a run bounded before any evaluation (as the sweep's check of a setting runs it):
# nothing to choose between, and not a failure
# shellcheck disable=SC2086
run "$work/unevaluated" $base --members=2 --episodes=0
grep -q '^chosen pair  none: no member was evaluated$' "$work/unevaluated/out" ||
  fail "--members --episodes=0: $(cat "$work/unevaluated/out" "$work/unevaluated/err")"

# a run with the levers stopped by its step bound mid-episode and resumed writes the bits of the
# run that went on without a stop (the n-step steps pending in the checkpoint included)
lev="--headless --seed=6 --replay=2000 --batch=8 --rate=0.001 --eval-every=2000 --eval-episodes=2 --eval-max-steps=300 --out=nets --csv=run.csv --n-step=3 --tau=0.05 --clip-norm=5 --reward-scale=0.1 B"
# shellcheck disable=SC2086
run "$work/lwhole" $lev --max-steps=6000
# shellcheck disable=SC2086
run "$work/lbound" $lev --max-steps=2345
run "$work/lbound" --resume=nets --max-steps=6000
[ "$(sums "$work/lbound/nets")" = "$(sums "$work/lwhole/nets")" ] || fail "levers: the resumed run's networks differ"
tail -n +2 "$work/lwhole/run.csv" | cut -d, -f1-10 >"$work/lw.cut"
tail -n +2 "$work/lbound/run.csv" | cut -d, -f1-10 >"$work/lb.cut"
cmp -s "$work/lw.cut" "$work/lb.cut" || fail "levers: the resumed run.csv differs: $(diff "$work/lw.cut" "$work/lb.cut" | head -n 3)"

# the optimizer's moments and step count go into the checkpoint: stopped twice and resumed, an
# Adam run with its clipping writes the bits of the one that went on
opt="--headless --seed=7 --replay=2000 --batch=8 --rate=0.0005 --eval-every=2000 --eval-episodes=2 --eval-max-steps=300 --out=nets --csv=run.csv --optimizer=adam --beta1=0.8 --clip-norm=5 B"
# shellcheck disable=SC2086
run "$work/owhole" $opt --max-steps=6000
# shellcheck disable=SC2086
run "$work/obound" $opt --max-steps=1500
run "$work/obound" --resume=nets --max-steps=4321
run "$work/obound" --resume=nets --max-steps=6000
[ "$(sums "$work/obound/nets")" = "$(sums "$work/owhole/nets")" ] || fail "--optimizer: the resumed run's networks differ"
tail -n +2 "$work/owhole/run.csv" | cut -d, -f1-10 >"$work/ow.cut"
tail -n +2 "$work/obound/run.csv" | cut -d, -f1-10 >"$work/ob.cut"
cmp -s "$work/ow.cut" "$work/ob.cut" || fail "--optimizer: the resumed run.csv differs: $(diff "$work/ow.cut" "$work/ob.cut" | head -n 3)"

refused() {
  (cd "$work" && timeout 30 "$train" "$@" </dev/null >out 2>err)
  status=$?
  [ "$status" -eq 2 ] || fail "$*: status $status, not 2"
  [ "$(wc -l <"$work/err")" -eq 2 ] || fail "$*: not one line and the pointer: $(cat "$work/err")"
}
refused --tau=0.5 B
refused --replay=100 --tau=2 B
refused --replay=100 --n-step=0 B
refused --replay=100 --rate-schedule=linear B
refused --replay=100 --rate-schedule=step --max-steps=10 B
refused --optimizer=adam B
refused --replay=100 --optimizer=nadam B
refused --replay=100 --optimizer=adam --beta2=1 B
refused --replay=100 --optimizer=sgd --beta1=0.5 B
refused --hidden=0,4 B
refused --members=0 B
refused --members=2 B
refused --members=2 --eval-every=10 --watch=a,b B

[ "$failures" -eq 0 ] && echo "drive_train levers: all checks held"
[ "$failures" -eq 0 ]
