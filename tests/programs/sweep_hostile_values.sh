#!/usr/bin/env bash
# Values that would run a command, split a word or land elsewhere, through each engine's command
# line: GNU parallel here, GNU parallel over ssh (a wrapper that runs the commands here) and a
# real one-node Slurm cluster (sweep_slurm_cluster.bash).
# - refused: a table of hostile values, each given with each engine's options, ends with one
#   line and status 2, makes no results folder and runs nothing (no canary file appears);
# - kept whole: a results folder and a setting's value full of quotes, $( ), ;, #, %, *, and
#   blanks run a grid through each engine; the run lands in exactly that folder, its command
#   holds the value as one word, and no canary appears; --eval=08 evaluates 8 episodes (08 is
#   no octal number); --results=- is the folder "-" of the working folder;
# - sbatch that cannot submit (no Slurm configuration) is told as such, not as an ended array.
#   sweep_hostile_values.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/sweep_common.bash"

cat >"$work/fake-ssh" <<'WRAPPER'
#!/bin/sh
SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
export SHELL=${SHELL:-/bin/sh}
while [ $# -gt 0 ]; do case $1 in -*) shift ;; *) break ;; esac; done
shift
[ "${1-}" = -- ] && shift
exec sh -c "$*"
WRAPPER
chmod +x "$work/fake-ssh"

# the engines' options
engine_names=(local ssh slurm)
engine_local=(-j 1)
engine_ssh=(-j 1 -S alpha --ssh="$work/fake-ssh")
engine_slurm=(--slurm --dry-run)

# a canary: any of these files appearing means a value ran as a command
canary=$work/canary
canaries() { ls "$canary"* 2>/dev/null; }
small=(--build="$build" --tracks=B --seeds=1 --steps=2000 --eval=1 --eval-steps=100)

# ---- refused: (arguments, \x1f-separated | the line expected on standard error) ----
nl=$'\n'
sep=$'\x1f'
cases=(
  "--results=$work/r${nl}touch $canary-1|--results: holds a control character (a newline, a tab, …): $(printf '%q' "$work/r${nl}touch $canary-1")"
  "--partition=p${nl}touch $canary-2|--partition: holds a control character (a newline, a tab, …): $(printf '%q' "p${nl}touch $canary-2")"
  "--partition=p;touch $canary-3|--partition: not a partition name (letters, digits, ., - and _; comma-separated): $(printf '%q' "p;touch $canary-3")"
  "-S${sep}alpha;touch $canary-4|-S: not a host ([N/][USER@]HOST[:PORT] or :): 'alpha;touch $canary-4'"
  "-S${sep}alpha,beta${nl}touch $canary-5|-S: holds a control character (a newline, a tab, …): $(printf '%q' "alpha,beta${nl}touch $canary-5")"
  "--seeds=1${nl}2|--seeds: holds a control character (a newline, a tab, …): $(printf '%q' "1${nl}2")"
  "-S${sep}\$(touch $canary-6)|-S: not a host ([N/][USER@]HOST[:PORT] or :): '\$(touch $canary-6)'"
  "--ssh=ssh${nl}touch $canary-7|--ssh: holds a control character (a newline, a tab, …): $(printf '%q' "ssh${nl}touch $canary-7")"
  "s=--rate=0.1${nl}--plot=$canary-8|setting s: holds a control character (a newline, a tab, …): $(printf '%q' "--rate=0.1${nl}--plot=$canary-8")"
  "s=--pl=$canary-9.svg|setting s: --pl (--plot) is the sweep's to give"
  "s=--ou=$canary-10|setting s: --ou (--out) is the sweep's to give"
  "s=--cs $canary-11|setting s: --cs (--csv) is the sweep's to give"
  "s=--ver|setting s: --ver (--version) is the sweep's to give"
  "s=--hel|setting s: --hel (--help) is the sweep's to give"
  "s=-h|setting s: -h (--help) is the sweep's to give"
  "s=--wat=a,b|setting s: --wat (--watch) is the sweep's to give"
  "s=--max-s=5|setting s: --max-s (--max-steps) is the sweep's to give"
  "s=--huber 100|setting s: not an option: '100'"
  "s=-- B|setting s: not an option: '--'"
  "--seeds=1,1|--seeds: seed 1 given twice (in '1,1')"
  "--seeds=1-3,2|--seeds: seed 2 given twice (in '1-3,2')"
  "--tracks=B,B|--tracks: track B given twice (in 'B,B')"
  "--seeds=4294967296|--seeds: out of range: '4294967296' (0 to 4294967295)"
  "--seeds=100000000000000000000|--seeds: out of range: '100000000000000000000' (0 to 4294967295)"
  "--seeds=1-100000000|--seeds: more than 10000 seeds in '1-100000000'"
  "--steps=99999999999999999999|--steps: out of range: '99999999999999999999' (0 to 1000000000000000)"
  "jobs=|setting jobs: the name of the sweep's own RESULTS/jobs; give another"
  "joblog=--rate=0.1|setting joblog: the name of the sweep's own RESULTS/joblog; give another"
  "slurm=|setting slurm: the name of the sweep's own RESULTS/slurm; give another"
)
for case in "${cases[@]}"; do
  IFS=$'\x1f' read -r -d '' -a args < <(printf '%s\0' "${case%%|*}")
  want="sweep: ${case#*|}"
  for e in "${engine_names[@]}"; do
    declare -n eopts=engine_$e
    # a refusal comes at once: a sweep that plans or expands for long fails here
    (cd "$work" && timeout 30 "$sweep" "${small[@]}" --results="$work/never" "${eopts[@]}" "${args[@]}") \
      >"$work/bad.out" 2>"$work/bad.err"
    status=$?
    [ "$status" -eq 2 ] || fail "$e, ${args[*]}: status $status, not 2"
    [ "$(cat "$work/bad.err")" = "$want" ] || fail "$e, ${args[*]}: said '$(cat "$work/bad.err")', not '$want'"
    [ ! -s "$work/bad.out" ] || fail "$e, ${args[*]}: wrote on standard output: $(head -n 2 "$work/bad.out")"
    [ ! -e "$work/never" ] || fail "$e, ${args[*]}: made the results folder"
    [ -z "$(canaries)" ] || fail "$e, ${args[*]}: ran a command: $(canaries)"
    rm -rf "$work/never" "$canary"*
    unset -n eopts
  done
done

# ---- kept whole: a pair to warm-start from in a folder whose name a shell would run ----
hostile="q'\"\$(>$canary-a);>$canary-b\`>$canary-c\`#%A%%*&|"
pairdir=$work/pairs/$hostile
mkdir -p "$pairdir"
(cd "$work" && "$build/drive/drive_train" --track=B --headless --seed=9 --max-steps=500 --out="$pairdir" >/dev/null 2>&1) ||
  fail "no pair to warm-start from in $pairdir"
setting="--init=$pairdir/last_main.txt,$pairdir/last_target.txt"
kept=(--build="$build" --tracks=B --seeds=1 --steps=3000 --eval=08 --eval-steps=200 "w=$setting --rate=0.00001")
results_name="it's \"\$(>$canary-d) ;>$canary-e \`>$canary-f\` #%A %% * &"

# kept_whole RESULTS WHAT: the grid's one run landed in RESULTS, ran the hostile value as one word,
# and evaluated 8 episodes of each pair
kept_whole() {
  local dir=$1/w/B/seed-1
  [ -f "$dir/finished" ] || fail "$2: no finished run in $dir: $(ls "$1" 2>&1 | head -n 3)"
  # the value in single quotes, each of its own quotes as '\'' (and the run trained from the pair,
  # which drive_train could not have read had the value come apart)
  local word="'${setting//\'/\'\\\'\'}'"
  head -n 1 "$dir/command" | grep -qF -- " $word " ||
    fail "$2: the command does not hold the value as one word: $(head -n 1 "$dir/command")"
  for kind in last best; do
    grep -qx 'episodes *8' "$dir/eval-$kind.txt" || fail "$2: --eval=08 did not evaluate 8 episodes of the $kind pair"
  done
  [ -z "$(canaries)" ] || fail "$2: ran a command: $(canaries)"
  rm -f "$canary"*
}

res=$work/kept-local/$results_name
"$sweep" "${kept[@]}" --results="$res" -j 1 >"$work/kept.out" 2>&1 || fail "local: the sweep failed: $(tail -n 3 "$work/kept.out")"
kept_whole "$res" "local"
res=$work/kept-ssh/$results_name
"$sweep" "${kept[@]}" --results="$res" -j 1 -S alpha --ssh="$work/fake-ssh" >"$work/kept.out" 2>&1 ||
  fail "ssh: the sweep failed: $(tail -n 3 "$work/kept.out")"
kept_whole "$res" "ssh"

# --results=- is the folder "-" here, not the folder cd - goes back to
mkdir -p "$work/here" "$work/before"
(cd "$work/here" && OLDPWD=$work/before "$sweep" "${kept[@]}" --results=- -j 1) >"$work/kept.out" 2>&1 ||
  fail "--results=-: the sweep failed: $(tail -n 3 "$work/kept.out")"
kept_whole "$work/here/-" "--results=-"
[ -z "$(ls -A "$work/before")" ] || fail "--results=- wrote into the previous folder: $(ls "$work/before")"

# ---- Slurm: a configuration that names no cluster, none at all, then a real cluster ----
PATH=$PATH:/usr/sbin:/sbin
if command -v sbatch >/dev/null; then
  : >"$work/empty.conf"
  SLURM_CONF=$work/empty.conf timeout 60 "$sweep" "${small[@]}" --results="$work/unsent" --slurm --wait \
    >"$work/unsent.out" 2>"$work/unsent.err"
  status=$?
  [ "$status" -eq 1 ] || fail "sbatch without a cluster: status $status, not 1"
  grep -q "^sweep: sbatch submitted nothing (status [1-9][0-9]*): sbatch: ." "$work/unsent.err" ||
    fail "sbatch without a cluster: $(tail -n 2 "$work/unsent.err")"
  ! grep -q "ended with status" "$work/unsent.err" || fail "sbatch without a cluster: told as an ended array"
  SLURM_CONF=$work/no-such.conf timeout 30 "$sweep" "${small[@]}" --results="$work/unsent" --slurm --wait \
    >"$work/unsent.out" 2>"$work/unsent.err"
  status=$?
  [ "$status" -eq 2 ] && [ "$(cat "$work/unsent.err")" = "sweep: --slurm: SLURM_CONF names no readable file: $work/no-such.conf" ] ||
    fail "SLURM_CONF naming no file: status $status, said '$(cat "$work/unsent.err")'"
fi

. "$(dirname "$0")/sweep_slurm_cluster.bash"
res=$work/kept-slurm/$results_name
timeout 300 "$sweep" "${kept[@]}" --results="$res" --slurm --wait >"$work/kept.out" 2>&1 ||
  fail "slurm: the sweep failed: $(tail -n 3 "$work/kept.out")"
kept_whole "$res" "slurm"
[ "$(ls "$res"/slurm/*_1.out 2>/dev/null | wc -l)" -eq 1 ] || fail "slurm: the task's output is not in $res/slurm: $(ls -R "$work/kept-slurm" | head -n 5)"
# the refusals again, against a cluster that would run them
for case in "${cases[@]:0:8}"; do
  IFS=$'\x1f' read -r -d '' -a args < <(printf '%s\0' "${case%%|*}")
  (cd "$work" && timeout 30 "$sweep" "${small[@]}" --results="$work/never" --slurm --wait "${args[@]}") >/dev/null 2>"$work/bad.err"
  status=$?
  [ "$status" -eq 2 ] && [ "$(cat "$work/bad.err")" = "sweep: ${case#*|}" ] ||
    fail "slurm, submitted: ${args[*]}: status $status, said '$(cat "$work/bad.err")'"
  [ ! -e "$work/never" ] || fail "slurm, submitted: ${args[*]}: made the results folder"
  rm -rf "$work/never"
done
sleep 1
[ -z "$(canaries)" ] || fail "slurm: ran a command: $(canaries)"
finish
