#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds each, side by side.
#   scripts/fuzz.sh [build folder] [seconds]      (defaults: build/fuzz 60)
# Build first: cmake --preset fuzz && cmake --build --preset fuzz
# The seed corpus is written by the library's own writer (fuzz_make_corpus); new inputs the fuzzer
# finds collect in <build>/fuzz/corpus/<target>.found, crashes in <build>/fuzz/artifacts.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-60}
bin=$build/fuzz
corpus=$bin/corpus
artifacts=$bin/artifacts
mkdir -p "$corpus" "$artifacts"
"$bin/fuzz_make_corpus" "$corpus"

targets="fuzz_parse_tensor fuzz_parse_dataset fuzz_parse_file fuzz_load_network fuzz_network_weights
  fuzz_network_check fuzz_init_pair fuzz_optimizer_text"
# Each fuzzer runs on one thread: as many run side by side as there are processors (FUZZ_JOBS
# sets another count); their reports follow in the order above once all have ended.
jobs=${FUZZ_JOBS:-$(nproc)}

fuzz_one() {
  local target=$1
  local found=$corpus/$target.found
  mkdir -p "$found"
  # stdout and stderr of the readers (echo lines, warnings) are closed; the fuzzer's own report
  # and any sanitizer finding still reach the log.
  "$bin/$target" -max_total_time="$seconds" -close_fd_mask=3 -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$found" "$corpus/$target" \
      >"$bin/$target.log" 2>&1
  echo $? >"$bin/$target.status"
}

running=0
for target in $targets; do
  echo "== $target for ${seconds}s"
  fuzz_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for target in $targets; do
  log=$bin/$target.log
  echo "== $target"
  if [ "$(cat "$bin/$target.status")" != 0 ]; then
    echo "   FAILED: see $log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs|ERROR|SUMMARY' "$log" | sed 's/^/   /' || true
done
exit $status
