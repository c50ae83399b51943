#!/usr/bin/env bash
# scripts/sweep's resume and its refusals:
# - a grid interrupted (Ctrl-C to the sweep's process group) after some runs have finished,
#   run again with the same command, runs only the rest: no finished run starts again, and the
#   merged table is the engine-free reference's;
# - GNU parallel killed (SIGKILL) while two runs go on: the runs it started keep going, and the
#   same command run again waits for them instead of starting them afresh beside them in their
#   folders;
# - bad input ends with one line on standard error and status 2 before anything runs or is
#   written: an unknown drive_train option in a setting, an option the sweep gives itself, seed
#   lists that are not numbers, a results folder that is a file, and others.
#   sweep_resume_and_bad_input.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/sweep_common.bash"

# ---- resume: runs long enough (a few seconds each) to interrupt the grid in its second run ----
steps=600000
[ -z "${NEURONS_SANITIZED:-}" ] || steps=60000
make_grid
res=$work/resume
setsid "$sweep" "${grid[@]}" --results="$res" -j 1 >"$work/first.out" 2>&1 &
leader=$!
started=0
for _ in $(seq 1 1200); do
  # the first run has finished and the second has begun
  if [ -f "$res/default/B/seed-1/finished" ] && [ -f "$res/default/B/seed-2/command" ]; then started=1; break; fi
  sleep 0.1
done
kill -INT -- "-$leader" 2>/dev/null
wait "$leader"
[ "$started" -eq 1 ] || fail "the interrupted sweep never reached its second run: $(tail -n 3 "$work/first.out")"
mapfile -t done_first < <(cd "$res" && ls -d */B/seed-*/finished 2>/dev/null | sed 's,/finished$,,')
[ "${#done_first[@]}" -ge 1 ] && [ "${#done_first[@]}" -lt 4 ] ||
  fail "the interruption left ${#done_first[@]} of 4 runs finished"
marks=$(cd "$res" && md5sum */B/seed-*/finished)
lines=$(tail -n +2 "$res/joblog" | wc -l)

"$sweep" "${grid[@]}" --results="$res" -j 1 >"$work/second.out" 2>&1 || fail "the resumed sweep failed: $(tail -n 3 "$work/second.out")"
landed_once "$res" "resumed"
for run in "${done_first[@]}"; do
  grep -q "^finished: $res/$run " "$work/second.out" && fail "the resumed sweep ran $run again"
done
[ "$marks" = "$(cd "$res" && md5sum "${done_first[@]/%//finished}")" ] || fail "markers of finished runs changed"
ran=$(grep -c '^finished: ' "$work/second.out")
[ "$ran" -eq $((4 - ${#done_first[@]})) ] || fail "the resumed sweep ran $ran runs, not the $((4 - ${#done_first[@]})) left"
[ "$(tail -n +2 "$res/joblog" | wc -l)" -eq $((lines + ran)) ] || fail "the job log did not grow by the runs left"
same_as_reference "$res" "resumed"

# ---- a killed engine: the runs it left going are waited for, not run again beside them ----
long=2000000
[ -z "${NEURONS_SANITIZED:-}" ] || long=200000
killed=(--build="$build" --tracks=B --seeds=1-2 --steps="$long" --eval=1 --eval-steps=1000 --results="$work/killed" -j 2)
res=$work/killed
setsid "$sweep" "${killed[@]}" >"$work/killed.out" 2>&1 &
leader=$!
# the programs of the two runs: those whose working folder is a run's
left=()
for _ in $(seq 1 1200); do
  left=()
  in1=0 in2=0
  for p in /proc/[0-9]*; do
    case $(readlink "$p/cwd" 2>/dev/null) in
      "$res"/default/B/seed-1) left+=("${p#/proc/}"); in1=1 ;;
      "$res"/default/B/seed-2) left+=("${p#/proc/}"); in2=1 ;;
    esac
  done
  [ $((in1 + in2)) -lt 2 ] || break
  sleep 0.05
done
engine=$(ps -o pid=,comm= --ppid "$leader" | awk '$2 == "parallel" { print $1 }')
if [ -z "$engine" ] || [ $((in1 + in2)) -lt 2 ]; then
  fail "the two runs never went together under GNU parallel (engine '$engine', ${#left[@]} programs): $(tail -n 3 "$work/killed.out")"
  kill -- "-$leader" 2>/dev/null
  wait "$leader"
else
  kill -KILL "$engine"
  wait "$leader"
  "$sweep" "${killed[@]}" >"$work/again.out" 2>&1 || fail "the sweep after the kill failed: $(tail -n 3 "$work/again.out")"
  # (ended: gone, or a zombie its new parent has not reaped)
  for p in "${left[@]}"; do
    case $(ps -o stat= -p "$p") in '' | Z*) ;; *) fail "a program the killed engine left ($p) still runs after the sweep ended" ;; esac
  done
  grep -qx "sweep: 2 runs that an interrupted sweep left going are still running; their jobs wait for them" "$work/again.out" ||
    fail "the sweep after the kill did not find the two runs left going: $(head -n 3 "$work/again.out")"
  for s in 1 2; do
    grep -qx "sweep: waiting for the run still going in $res/default/B/seed-$s (left by an interrupted sweep)" "$work/again.out" ||
      fail "the sweep after the kill did not wait for the run left going in default/B/seed-$s"
    grep -qx "already finished: $res/default/B/seed-$s" "$work/again.out" ||
      fail "the sweep after the kill ran default/B/seed-$s again beside the run left going"
    [ -f "$res/default/B/seed-$s/finished" ] && [ -s "$res/default/B/seed-$s/eval-best.txt" ] ||
      fail "default/B/seed-$s is not a finished run after the kill"
  done
fi

# ---- bad input: a table of (arguments, ;-separated | the line expected on standard error) ----
touch "$work/a-file"
cases=(
  "bad=--bogus|setting bad: drive_train: unknown or ambiguous option: --bogus"
  "s=--seed=3|setting s: --seed is the sweep's to give"
  "s=--out=elsewhere|setting s: --out is the sweep's to give"
  "s=B|setting s: not an option: 'B'"
  "s=--rate=0.1 0.2|setting s: not an option: '0.2'"
  "--seeds=1,x|--seeds: not a number or a range A-B: 'x' (in '1,x')"
  "--seeds=one|--seeds: not a number or a range A-B: 'one' (in 'one')"
  "--seeds=5-2|--seeds: empty range '5-2'"
  "--results=$work/a-file|results folder is not a folder: $work/a-file"
  "--tracks=B,F|--tracks: no such track: 'F' (A, B, C, D or E)"
  "--steps=1e5|--steps: not a whole number: '1e5'"
  "--eval=-1|--eval: not a whole number: '-1'"
  "a=;a=|setting given twice: a"
  "x.y=|not a setting name (letters, digits, - and _): 'x.y'"
  "--sshloginfile=$work/none|--sshloginfile: cannot read '$work/none'"
  "--frobnicate|unknown option: --frobnicate (sweep --help lists them)"
  "--dry-run|--dry-run and --wait go with --slurm"
)
for case in "${cases[@]}"; do
  IFS=';' read -r -a args <<<"${case%%|*}"
  want="sweep: ${case#*|}"
  "$sweep" --build="$build" --results="$work/never" "${args[@]}" >"$work/bad.out" 2>"$work/bad.err"
  status=$?
  [ "$status" -eq 2 ] || fail "${args[*]}: status $status, not 2"
  [ "$(cat "$work/bad.err")" = "$want" ] || fail "${args[*]}: said '$(cat "$work/bad.err")', not '$want'"
  [ ! -s "$work/bad.out" ] || fail "${args[*]}: wrote on standard output: $(head -n 2 "$work/bad.out")"
  [ ! -e "$work/never" ] || fail "${args[*]}: made the results folder"
  rm -rf "$work/never"
done
# a setting's own --episodes bounds its runs instead of the sweep's
for given in --episodes=3 "--episodes 3"; do
  rm -rf "$work/episodes"
  "$sweep" --build="$build" --results="$work/episodes" --tracks=B --seeds=1 --slurm --dry-run "s=$given" \
    >/dev/null 2>"$work/bad.err" || fail "a setting with $given was refused: $(cat "$work/bad.err")"
  grep -q "'--episodes=1000000000'" "$work/episodes/jobs" && fail "a setting with $given: the sweep gave --episodes too"
  grep -qF "'$(echo "$given" | sed "s/ /' '/")'" "$work/episodes/jobs" || fail "a setting with $given: not in the job: $(cat "$work/episodes/jobs")"
done

# compare_agents.sh hands its sets to the sweep, and refuses what it no longer does
agents=$(dirname "$sweep")/compare_agents.sh
"$agents" -b "$build" -o "$work/never" B bad=--bogus >/dev/null 2>"$work/bad.err"
[ $? -eq 2 ] && [ "$(cat "$work/bad.err")" = "sweep: setting bad: drive_train: unknown or ambiguous option: --bogus" ] ||
  fail "compare_agents.sh with an unknown option: $(cat "$work/bad.err")"
"$agents" -t 90 B >/dev/null 2>"$work/bad.err"
[ $? -eq 2 ] && grep -q "^compare_agents.sh: -t is gone" "$work/bad.err" || fail "compare_agents.sh -t: $(cat "$work/bad.err")"
[ ! -e "$work/never" ] || fail "compare_agents.sh made its results folder"

mkdir "$work/empty"
"$sweep" summarize "$work/empty" >/dev/null 2>"$work/bad.err"
[ $? -eq 2 ] && grep -qx "sweep: summarize: no finished run under $work/empty" "$work/bad.err" ||
  fail "summarize of a folder without runs: $(cat "$work/bad.err")"
finish
