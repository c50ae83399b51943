# Shared by the sweep checks (bash; sourced): the sweep script of this tree, the build of the
# drive_tests given, a scratch folder removed at the end, a failure count, the tiny grid all of
# them run, and the engine-free reference its tables are compared with.
sweep=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/sweep
build=$(dirname "$(dirname "$(realpath "$1")")")
work=$(mktemp -d)
failures=0
cleanup_steps=()
trap 'for step in "${cleanup_steps[@]}"; do eval "$step"; done; rm -rf "$work"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# GNU parallel keeps its own files under PARALLEL_HOME (else ~/.parallel)
export PARALLEL_HOME=$work/parallel-home

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

command -v parallel >/dev/null || { echo "FAIL: GNU parallel is not installed (scripts/ensure-packages.sh parallel)"; exit 1; }

# The tiny grid: 2 settings x 2 seeds on track B, bounded by steps (fewer under a sanitizer,
# which runs drive_train many times slower), so that the engine cannot change a result; the
# second setting evaluates during training, so that its runs keep a best-evaluation pair.
# make_grid: the grid's arguments, of $steps steps a run
make_grid() {
  grid=(--build="$build" --tracks=B --seeds=1-2 --steps="$steps" --eval=3 --eval-steps=5000
    default= slow="--rate 0.00001 --epsilon=0.5 --eval-every=$((steps / 4)) --eval-episodes=3 --eval-max-steps=2000")
}
steps=40000
[ -z "${NEURONS_SANITIZED:-}" ] || steps=6000
make_grid

# comparable FILE: a summary.csv without its timing rows (steps/s depends on the machine)
comparable() { grep -v 'steps/s' "$1"; }

# reference: the same grid's jobs run one after another by a plain shell, no engine, then merged
reference() {
  "$sweep" "${grid[@]}" --results="$work/reference" --slurm --dry-run >/dev/null 2>&1 ||
    fail "the reference plan was refused"
  bash "$work/reference/jobs" >"$work/reference.out" 2>&1 || fail "the reference runs failed: $(tail -n 2 "$work/reference.out")"
  "$sweep" summarize "$work/reference" >/dev/null || fail "the reference does not summarize"
}

# same_as_reference RESULTS what: RESULTS's merged table is the reference's, timing aside
same_as_reference() {
  [ -f "$work/reference/summary.csv" ] || reference
  if ! diff <(comparable "$work/reference/summary.csv") <(comparable "$1/summary.csv") >"$work/table.diff"; then
    fail "$2: the merged table differs from the engine-free reference: $(head -n 6 "$work/table.diff")"
  fi
}

# landed_once RESULTS what: every run of the grid finished exactly once, in its own folder
landed_once() {
  local n dir
  n=$(find "$1" -path '*/seed-*/finished' -type f | wc -l)
  [ "$n" -eq 4 ] || fail "$2: $n finished runs, not 4"
  for dir in "$1"/{default,slow}/B/seed-{1,2}; do
    [ -f "$dir/finished" ] || fail "$2: no finished marker in $dir"
    for f in command run.csv summary.txt pairs eval-last.txt eval-best.txt nets/.ff_last_main.txt; do
      [ -s "$dir/$f" ] || fail "$2: no $f in $dir"
    done
    case $dir in
      */slow/*) [ -s "$dir/eval-best_eval.txt" ] || fail "$2: the best-evaluation pair was not evaluated in $dir" ;;
      *) [ ! -e "$dir/eval-best_eval.txt" ] || fail "$2: a best-evaluation pair evaluated in $dir, which keeps none" ;;
    esac
    head -n 1 "$dir/command" | grep -q -- "--seed=${dir##*seed-}' '--max-steps=$steps'" ||
      fail "$2: $dir/command is not its run's: $(head -n 1 "$dir/command")"
  done
}

finish() {
  [ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
  echo "all checks passed"
}
