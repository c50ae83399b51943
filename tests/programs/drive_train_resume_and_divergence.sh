#!/bin/sh
# drive_train's visible files, a run from a saved pair, and a run that diverges:
# - a run writes best_main.txt / best_target.txt and last_main.txt / last_target.txt in --out
#   beside the dated dot-files, and the summary names them;
# - --init=MAIN,TARGET starts from that pair: with the rate 0 and fewer steps than a target
#   refresh, the last files are the saved ones byte for byte (the weights went through unchanged),
#   with learning the run goes on from them, not from new weights, and the shipped pair laps
#   greedily from its first episodes;
# - a rate that diverges stops the run at the step whose action values are not finite, long
#   before its step bound: status 3, one line on standard error naming the step, the episode
#   and the rate, nothing on standard output, no last networks, no CSV line after the last ended
#   episode;
# - a pair that cannot be read is refused before anything is trained.
#   drive_train_resume_and_divergence.sh <drive_tests> <neurons_tests> <golden dir>
set -u
run_folder=$(pwd)
. "$(dirname "$0")/drive_train_common.bash"

# the visible names, and the summary naming them
run "$work/first" --headless --seed=1 --max-steps=3000 --out=nets C
for f in best_main.txt best_target.txt last_main.txt last_target.txt .ff_last_main.txt; do
  [ -s "$work/first/nets/$f" ] || fail "no $f in --out: $(ls -A "$work/first/nets")"
  grep -q "nets/$f$" "$work/first/out" || fail "the summary does not name nets/$f"
done
cmp -s "$work/first/nets/last_main.txt" "$work/first/nets/.ff_last_main.txt" ||
  fail "last_main.txt is not the last main network"
best=$(ls "$work/first/nets"/.ff_main_* | sort -t_ -k5 -n | tail -n 1)
score=$(sed -n 's/^best score  *//p' "$work/first/out")
case "$best" in *_"$score".txt) ;; *) fail "the best dated file $best is not of score $score" ;; esac
cmp -s "$best" "$work/first/nets/best_main.txt" || fail "best_main.txt is not the best episode's main"

# from the saved pair, learning nothing: the pair comes back byte for byte
saved_main=$work/first/nets/last_main.txt
saved_target=$work/first/nets/last_target.txt
cmp -s "$saved_main" "$saved_target" && fail "main and target are the same: the check below proves nothing"
run "$work/frozen" --headless --seed=2 --rate=0 --max-steps=10 --init="$saved_main,$saved_target" --out=nets C
cmp -s "$saved_main" "$work/frozen/nets/last_main.txt" || fail "--init: main did not start from MAIN"
cmp -s "$saved_target" "$work/frozen/nets/last_target.txt" || fail "--init: target did not start from TARGET"
# learning: the run goes on from the pair, not from new weights
run "$work/resumed" --headless --seed=2 --max-steps=3000 --init="$saved_main,$saved_target" --out=nets C
run "$work/fresh" --headless --seed=2 --max-steps=3000 --out=nets C
cmp -s "$work/resumed/nets/last_main.txt" "$work/fresh/nets/last_main.txt" &&
  fail "--init: the run ended where one from new weights ends"
# a pair that drives: greedy and learning nothing, it laps from the start as it does when watched
ship="$run_folder/.ff_main_20250508_17h50m56s_26300.txt,$run_folder/.ff_target_20250508_17h50m56s_26300.txt"
run "$work/shipped" --headless --seed=1 --epsilon=0 --rate=0 --episodes=20 --init="$ship" --out=nets C
laps=$(sed -n 's/^laps  *//p' "$work/shipped/out")
[ -n "$laps" ] && [ "$laps" -ge 1 ] || fail "--init with the shipped pair: no lap in 20 greedy episodes"

# a pair that is not there: status 1 before any training
mkdir -p "$work/missing"
(cd "$work/missing" && timeout 60 "$train" --headless --seed=1 --init=no_main,no_target C >out 2>err)
[ "$?" -eq 1 ] || fail "--init of missing files: status not 1"
grep -q '^drive_train: cannot read no_main: ' "$work/missing/err" || fail "--init of missing files: $(cat "$work/missing/err")"
ls -A "$work/missing" | grep -q 'main' && fail "--init of missing files wrote network files"

# a rate that diverges
dir=$work/diverged
mkdir -p "$dir"
(cd "$dir" && timeout 300 "$train" --headless --seed=1 --rate=0.01 --max-steps=2000000 --out=nets --csv=run.csv B </dev/null >out 2>err)
status=$?
[ "$status" -eq 3 ] || fail "diverging rate: status $status, not 3"
[ -s "$dir/out" ] && fail "diverging rate: standard output: $(head -n 2 "$dir/out")"
[ "$(wc -l <"$dir/err")" -eq 1 ] || fail "diverging rate: not one line on standard error: $(cat "$dir/err")"
line=$(cat "$dir/err")
step=$(echo "$line" | sed -n 's/.* at step \([0-9]*\) (episode \([0-9]*\)), learning rate [0-9.e-]* in force;.*--rate.*/\1/p')
episode=$(echo "$line" | sed -n 's/.* at step [0-9]* (episode \([0-9]*\)), learning rate .*/\1/p')
[ -n "$step" ] && [ -n "$episode" ] || fail "diverging rate: not the step, the episode and the rate: $line"
[ -n "$step" ] && [ "$step" -lt 2000000 ] || fail "diverging rate: stopped at step $step"
[ -n "$episode" ] && { [ "$(grep -vc '^#' "$dir/run.csv")" -eq $((episode + 1)) ] ||
  fail "diverging rate: the CSV holds more than the episodes before $episode: $(tail -n 2 "$dir/run.csv")"; }
for f in last_main.txt last_target.txt .ff_last_main.txt .ff_last_target.txt; do
  [ -e "$dir/nets/$f" ] && fail "diverging rate: $f was written"
done
grep -rqi nan "$dir/nets" && fail "diverging rate: a network file holds not-a-number"

[ "$failures" -eq 0 ] && echo "drive_train resume, visible files and divergence: all checks held"
[ "$failures" -eq 0 ]
