#!/usr/bin/env bash
# scripts/sweep through GNU parallel on this machine: a grid of 2 settings x 2 seeds on track B
# - lands every run once, in its own folder (command, CSV, summary, pairs, evaluations, marker),
#   and writes nothing in the working folder;
# - merges into the same table as the engine-free reference (timing aside), printed as Markdown
#   and written as CSV, with one median curve and one quartile band per setting in the SVG, and
#   one more of the evaluations during training for the setting that makes them;
# - run again, skips every finished run and gives the same table; with a third seed, runs only
#   the two new runs (the changed plan starts a new job log, the old one kept beside it);
# - the figures over seeds of a fixture of four runs: the episodes lapped of the best-evaluation
#   pair with mean ± sd and the 95 % t interval of the mean, the seeds lapping >= 90 % with their
#   Wilson interval, drive_train's held-out share, and the evaluation curve on the step axis.
#   sweep_parallel_local.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/sweep_common.bash"

mkdir -p "$work/cwd"
(cd "$work/cwd" && "$sweep" "${grid[@]}" --results="$work/local" -j 2) >"$work/local.out" 2>&1 ||
  fail "the sweep failed: $(tail -n 3 "$work/local.out")"
landed_once "$work/local" "parallel"
[ -z "$(ls -A "$work/cwd")" ] || fail "the sweep wrote into the working folder: $(ls -A "$work/cwd")"
[ "$(tail -n +2 "$work/local/joblog" | awk -F'\t' '$7 == 0' | wc -l)" -eq 4 ] ||
  fail "the job log does not hold 4 successful runs: $(cat "$work/local/joblog")"
grep -q '^| track | setting | measure | runs | median | mean ± sd | 95 % interval of the mean | min–max |$' "$work/local.out" ||
  fail "no Markdown table printed: $(head -n 5 "$work/local.out")"
grep -q '^| B | slow | first-lap steps in training | [0-9] of 2 lapped |' "$work/local.out" ||
  fail "no first-lap row for the setting slow"
grep -q '^| B | slow | seeds whose best-evaluation pair laps ≥ 90 % in eval | 2 | [0-2] of 2 |' "$work/local.out" ||
  fail "no row of the seeds whose best-evaluation pair laps for the setting slow"
grep -q '^| B | slow | eval episodes lapped % of drivable starts (best-evaluation pair) | 2 |' "$work/local.out" ||
  fail "no row of the best-evaluation pair's episodes lapped for the setting slow"
grep -q '^| B | default | eval episodes lapped % of drivable starts (best-evaluation pair) |' "$work/local.out" &&
  fail "a best-evaluation row for the setting default, which keeps no such pair"
[ "$(head -n 1 "$work/local/summary.csv")" = "track,setting,measure,runs,counted,median,mean,std,min,max,mean_low,mean_high" ] ||
  fail "summary.csv header: $(head -n 1 "$work/local/summary.csv")"
# default: first lap, episodes lapped and blocks of 2 pairs, steps/s; slow: those, the seeds
# lapping, episodes lapped and blocks of the best-evaluation pair, and its held-out share
[ "$(grep -c '^B,default,' "$work/local/summary.csv")" -eq 6 ] && [ "$(grep -c '^B,slow,' "$work/local/summary.csv")" -eq 10 ] ||
  fail "summary.csv: not 6 measures for default and 10 for slow: $(cut -d, -f1-3 "$work/local/summary.csv")"
[ "$(awk -F, 'NF != 12' "$work/local/summary.csv")" = "" ] || fail "summary.csv: a row not of 12 fields"
same_as_reference "$work/local" "parallel"

svg=$work/local/curves.svg
head -n 1 "$svg" | grep -q '^<svg ' && tail -n 1 "$svg" | grep -q '^</svg>$' || fail "curves.svg is not an SVG"
[ "$(grep -c '<polyline' "$svg")" -eq 3 ] || fail "curves.svg: not one median curve per setting and one of the evaluations"
[ "$(grep -c '<polygon' "$svg")" -eq 3 ] || fail "curves.svg: not one quartile band per setting and one of the evaluations"
grep -q '>Track B: episodes lapped at each evaluation' "$svg" || fail "curves.svg: no panel of the evaluations"
[ "$(grep -c '>environment steps in training<' "$svg")" -eq 2 ] || fail "curves.svg: the panels are not on the step axis"
grep -q '>slow (2 seeds)<' "$svg" || fail "curves.svg: no legend for the setting slow"

# the same command again: nothing runs again, the table stays
before=$(md5sum "$work"/local/*/B/seed-*/finished)
"$sweep" "${grid[@]}" --results="$work/local" -j 2 >"$work/again.out" 2>&1 || fail "the second sweep failed"
grep -q '4 runs .*4 already finished' "$work/again.out" || fail "the second sweep did not see 4 finished runs: $(head -n 2 "$work/again.out")"
[ "$(grep -c '^finished: ' "$work/again.out")" -eq 0 ] || fail "the second sweep ran again: $(grep '^finished: ' "$work/again.out")"
[ "$before" = "$(md5sum "$work"/local/*/B/seed-*/finished)" ] || fail "finished markers changed on the second sweep"
same_as_reference "$work/local" "parallel, again"

"$sweep" "${grid[@]/--seeds=1-2/--seeds=1-3}" --results="$work/local" -j 2 >"$work/more.out" 2>&1 ||
  fail "the sweep with a third seed failed: $(tail -n 3 "$work/more.out")"
[ "$(grep '^finished: ' "$work/more.out" | sed 's,.*/local/,,; s, .*,,' | sort | tr '\n' ' ')" = \
  "default/B/seed-3 slow/B/seed-3 " ] || fail "a third seed did not run just its two runs: $(grep '^finished: ' "$work/more.out")"
[ "$(tail -n +2 "$work/local/joblog" | wc -l)" -eq 6 ] || fail "the new job log does not list the 6 runs"
ls "$work"/local/joblog.* >/dev/null 2>&1 || fail "the first job log was not kept"
[ "$(grep -c '^B,[^,]*,[^,]*,3,' "$work/local/summary.csv")" -eq 16 ] || fail "the table does not count 3 runs a setting"

# ---- the figures over seeds: four runs whose best-evaluation pair lapped 14, 18, 19 and 20 of
# 20 drivable starts (70, 90, 95, 100 %): mean 88.75, sd 13.15, t(3) = 3.182, so the interval of
# the mean is 67.8 to 109.7, cut at 100; 3 of 4 seeds lap >= 90 %, Wilson 30.1-95.4 % ----
fix=$work/fixture
lapped=(14 18 19 20)
held=(40 45 50 50)
for k in 0 1 2 3; do
  d=$fix/p/E/seed-$((k + 1))
  mkdir -p "$d/nets"
  printf 'steps        1000\nwall time    0.1 s (10000 steps/s)\nlaps         3\nbest score   -700\n' >"$d/summary.txt"
  printf 'best eval    at step 1000: %d of 20 episodes lapped (x), 9.0 blocks per episode\n' "${lapped[k]}" >>"$d/summary.txt"
  printf '             nets/best_eval_main.txt\n             nets/best_eval_target.txt\n' >>"$d/summary.txt"
  printf 'held out     %d of 50 episodes lapped (y), 9.0 blocks per episode\n' "${held[k]}" >>"$d/summary.txt"
  printf '# command\nepisode,steps,total_steps,blocks,laps\n0,1000,1000,7,1\n' >"$d/run.csv"
  printf 'greedy evaluation: 20 episodes from drivable starts of seed 1, each at most 9 steps\n' >"$d/eval-best_eval.txt"
  printf 'episodes 20\nlaps 20\nepisodes with a lap   %d of 20\nblocks, mean 9.0\n' "${lapped[k]}" >>"$d/eval-best_eval.txt"
  printf '# command\nsteps,episodes,lapped\n500,10,%d\n1000,10,%d\n' "$k" $((k + 5)) >"$d/nets/eval.csv"
  touch "$d/finished"
done
"$sweep" summarize "$fix" >"$work/fixture.out" 2>&1 || fail "summarize of the fixture failed: $(tail -n 2 "$work/fixture.out")"
for row in \
  'E,p,seeds whose best-evaluation pair laps >= 90 % in eval (share %),4,4,3,75.0,-,-,-,30.1,95.4' \
  'E,p,eval episodes lapped % of drivable starts (best-evaluation pair),4,4,92.5,88.8,13.1,70.0,100.0,67.8,100.0' \
  'E,p,held-out episodes lapped % by drive_train (best-evaluation pair),4,4,95.0,92.5,9.6,80.0,100.0,77.3,100.0'; do
  grep -qxF -- "$row" "$fix/summary.csv" || fail "fixture: no row '$row' in: $(cat "$fix/summary.csv")"
done
grep -qF '| E | p | seeds whose best-evaluation pair laps ≥ 90 % in eval | 4 | 3 of 4 | 75.0 % | 30.1–95.4 % (Wilson) | - |' "$work/fixture.out" ||
  fail "fixture: the seeds' row printed: $(grep 'seeds whose' "$work/fixture.out")"
# the evaluation curve: at steps 500 and 1000 (the right end of 510 px from x 80) the medians
# 15 % and 65 % (of 246 px above y 630, the second panel's axis)
svg=$fix/curves.svg
grep -qF '<polyline fill="none" stroke="#1f77b4" stroke-width="2" points="335.0,593.1 590.0,470.1 "/>' "$svg" ||
  fail "fixture: the evaluation curve is not at its medians: $(grep polyline "$svg" | tail -n 1)"
grep -q '>p (4 seeds)<' "$svg" || fail "fixture: no legend of the evaluation curve"
finish
