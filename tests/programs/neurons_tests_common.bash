# Shared by the neurons_tests checks: runs one test of the program from the working folder and
# compares what it prints with its golden text. Every network is built with random initialisation
# off, so the text is the same on every run and every machine; a difference is a change of result.
#   source this file; run_and_compare K   (sets $text to the captured output)
set -uo pipefail
neurons_tests=$2
golden_dir=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

run_and_compare() {
  local k=$1
  text=$out/run$k.txt
  "$neurons_tests" --run="$k" >"$text" 2>"$out/err$k.txt"
  local status=$?
  [ "$status" -eq 0 ] || { cat "$out/err$k.txt"; fail "test $k ended with status $status"; }
  cmp -s "$golden_dir/neurons_tests_$k.txt" "$text" || {
    diff "$golden_dir/neurons_tests_$k.txt" "$text" | head -20
    fail "test $k printed other text than its golden file"
  }
}
