#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds each.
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

status=0
for target in fuzz_parse_tensor fuzz_parse_dataset fuzz_parse_file fuzz_load_network \
    fuzz_network_weights fuzz_network_check; do
  found=$corpus/$target.found
  log=$bin/$target.log
  mkdir -p "$found"
  echo "== $target for ${seconds}s"
  # stdout and stderr of the readers (echo lines, warnings) are closed; the fuzzer's own report
  # and any sanitizer finding still reach the log.
  if ! "$bin/$target" -max_total_time="$seconds" -close_fd_mask=3 -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$found" "$corpus/$target" \
      >"$log" 2>&1; then
    echo "   FAILED: see $log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs|ERROR|SUMMARY' "$log" | sed 's/^/   /' || true
done
exit $status
