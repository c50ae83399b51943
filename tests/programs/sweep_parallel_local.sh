#!/usr/bin/env bash
# scripts/sweep through GNU parallel on this machine: a grid of 2 settings x 2 seeds on track B
# - lands every run once, in its own folder (command, CSV, summary, pairs, evaluations, marker),
#   and writes nothing in the working folder;
# - merges into the same table as the engine-free reference (timing aside), printed as Markdown
#   and written as CSV, with one median curve and one quartile band per setting in the SVG;
# - run again, skips every finished run and gives the same table; with a third seed, runs only
#   the two new runs (the changed plan starts a new job log, the old one kept beside it).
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
grep -q '^| track | setting | measure | runs | median | mean ± std | min–max |$' "$work/local.out" ||
  fail "no Markdown table printed: $(head -n 5 "$work/local.out")"
grep -q '^| B | slow | first-lap steps in training | [0-9] of 2 lapped |' "$work/local.out" ||
  fail "no first-lap row for the setting slow"
[ "$(head -n 1 "$work/local/summary.csv")" = "track,setting,measure,runs,counted,median,mean,std,min,max" ] ||
  fail "summary.csv header: $(head -n 1 "$work/local/summary.csv")"
[ "$(grep -c '^B,' "$work/local/summary.csv")" -eq 12 ] || fail "summary.csv: not 6 measures x 2 settings"
same_as_reference "$work/local" "parallel"

svg=$work/local/curves.svg
head -n 1 "$svg" | grep -q '^<svg ' && tail -n 1 "$svg" | grep -q '^</svg>$' || fail "curves.svg is not an SVG"
[ "$(grep -c '<polyline' "$svg")" -eq 2 ] || fail "curves.svg: not one median curve per setting"
[ "$(grep -c '<polygon' "$svg")" -eq 2 ] || fail "curves.svg: not one quartile band per setting"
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
[ "$(grep -c '^B,[^,]*,[^,]*,3,' "$work/local/summary.csv")" -eq 12 ] || fail "the table does not count 3 runs a setting"
finish
