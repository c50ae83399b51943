#!/bin/sh
# drive_train's evaluation during training, capped episodes, discount, held actions and presets:
# - --eval-every writes a row of eval.csv at every multiple of the interval, the best
#   evaluation's pair as best_eval_main.txt and best_eval_target.txt, points on the plot, and the
#   summary's lines about the best evaluation and its held-out score;
# - the same seeded run without it writes the same run.csv (the wall time aside) and networks;
# - --episode-steps ends episodes as cap in the CSV; --gamma and --action-repeat change the run;
# - --preset runs, the values given beside it overriding its own;
# - a bad value is refused with its reason and status 2.
#   drive_train_schedule.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/drive_train_common.bash"

# the network files of a folder without their time stamps, with their checksums
networks() { (cd "$1" && for f in .ff_*; do printf '%s %s\n' "$(echo "$f" | sed 's/_[0-9]*_[0-9]*h[0-9]*m[0-9]*s_/_/')" "$(cksum <"$f")"; done | sort); }

base="--headless --seed=4 --rate=0.001 --max-steps=12000 --csv=run.csv --out=nets B"
# shellcheck disable=SC2086
run "$work/with" $base --eval-every=3000 --eval-episodes=3 --eval-max-steps=2000 --plot=run.svg
# shellcheck disable=SC2086
run "$work/without" $base
w=$work/with
[ -f "$w/nets/eval.csv" ] || fail "no nets/eval.csv"
sed -n 2p "$w/nets/eval.csv" | grep -q '^steps,wall_seconds,episode,episodes,laps,lapped,blocks_mean,blocks_fewest,blocks_most,return_mean,crash,reverse,stall,bound,best,redrawn,lapped_low,lapped_high,second_episodes,second_lapped,second_redrawn$' ||
  fail "eval.csv: no header: $(sed -n 2p "$w/nets/eval.csv")"
[ "$(tail -n +3 "$w/nets/eval.csv" | cut -d, -f1 | tr '\n' ' ')" = "3000 6000 9000 12000 " ] ||
  fail "eval.csv: rows not at every 3000 steps: $(tail -n +3 "$w/nets/eval.csv" | cut -d, -f1 | tr '\n' ' ')"
for f in best_eval_main.txt best_eval_target.txt; do [ -s "$w/nets/$f" ] || fail "no nets/$f"; done
for line in '^evaluations  4 (every 3000 steps: 3 greedy episodes of at most 2000 steps; 3 more on a second set for a pair that ties or beats the kept one)$' \
  '^best eval    at step [0-9]*: [0-9]* of 6 episodes lapped ([0-9.]* %, 95 % interval [0-9.]*-[0-9.]* %), [0-9.]* blocks per episode, mean return -*[0-9]*, [0-9]* starts* redrawn$' '^             nets/best_eval_main.txt$' \
  '^held out     [0-9]* of 3 episodes lapped.*(other starts)$' '^eval csv     nets/eval.csv$'; do
  grep -q "$line" "$w/out" || fail "summary: no line '$line' in: $(cat "$w/out")"
done
[ "$(grep -c '<circle class="evaluation"' "$w/run.svg")" -eq 4 ] || fail "run.svg: not 4 evaluation points"
cut -d, -f1-10 "$w/run.csv" | tail -n +2 >"$work/with.cut"
cut -d, -f1-10 "$work/without/run.csv" | tail -n +2 >"$work/without.cut"
cmp -s "$work/with.cut" "$work/without.cut" ||
  fail "evaluation changed the run: $(diff "$work/with.cut" "$work/without.cut" | head -n 4)"
[ "$(networks "$w/nets")" = "$(networks "$work/without/nets")" ] || fail "evaluation changed the networks"
[ -e "$work/without/nets/eval.csv" ] && fail "a run without --eval-every wrote eval.csv"
# every row has the header's fields; a row that became the kept pair drove the second set
tail -n +3 "$w/nets/eval.csv" | awk -F, 'NF != 21 || ($15 == 1 && $19 != 3) { bad = 1 } END { exit bad }' ||
  fail "eval.csv: rows not of 21 fields, or a kept pair without its second set: $(cat "$w/nets/eval.csv")"

# shellcheck disable=SC2086
run "$work/capped" $base --episode-steps=150
tail -n +3 "$work/capped/run.csv" | cut -d, -f2,6 | grep -q '^150,cap$' || fail "--episode-steps: no episode capped at 150"
tail -n +3 "$work/capped/run.csv" | cut -d, -f2,6 | grep ',cap$' | grep -qv '^150,' && fail "--episode-steps: a cap after other than 150 steps"
for opts in --gamma=0.99 --action-repeat=3; do
  # shellcheck disable=SC2086
  run "$work/other" $base $opts
  [ "$(networks "$work/other/nets")" = "$(networks "$work/without/nets")" ] && fail "$opts changed nothing"
  rm -rf "$work/other"
done

run "$work/preset" --headless --seed=2 --preset=drive --max-steps=6000 --eval-every=3000 --eval-max-steps=500 --out=nets B
grep -q '^learner: replay=' "$work/preset/out" || fail "--preset: no learner line: $(cat "$work/preset/out")"
grep -q '^evaluations  2 (every 3000 steps: 10 greedy episodes of at most 500 steps; 10 more on a second set for a pair that ties or beats the kept one)$' "$work/preset/out" ||
  fail "--preset: the values given do not override its own: $(grep evaluations "$work/preset/out")"

# refused value reason: status 2, the reason on standard error
refused() {
  (cd "$work" && timeout 30 "$train" "$1" B </dev/null >out 2>err)
  status=$?
  [ "$status" -eq 2 ] || fail "$1: status $status, not 2"
  head -n 1 "$work/err" | grep -qF "drive_train: $2" || fail "$1: $(head -n 1 "$work/err")"
}
refused --eval-every=0 "not a step interval: 0"
refused --eval-episodes=3 "--eval-episodes needs --eval-every"
refused --eval-max-steps=x "not a step count: x"
refused --episode-steps=-1 "not a step count: -1"
refused --gamma=2 "not a discount (0 to 1): 2"
refused --action-repeat=0 "not an action repeat (1 to 1000): 0"
refused --preset=none "no such preset: none"
refused --keep-evals "--keep-evals needs --eval-every: it keeps their pairs"
refused --checkpoint-every=0 "not a step interval: 0"

[ "$failures" -eq 0 ] && echo "drive_train schedule: all checks held"
[ "$failures" -eq 0 ]
