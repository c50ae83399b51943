#!/usr/bin/env bash
# neurons_tests prints the same text whatever runs its threaded work: every test gives its golden
# text with a thread per worker for every operation (NEURONS_INLINE_LIMIT=0), with everything on
# the calling thread (the largest count), and with the built-in default; a value that is not a
# count is reported in one line on standard error and the default is used.
source "$(dirname "$0")/neurons_tests_common.bash"

for k in 0 1 2 3 4 5; do
  NEURONS_INLINE_LIMIT=0 run_and_compare "$k"
  NEURONS_INLINE_LIMIT=18446744073709551615 run_and_compare "$k"
  run_and_compare "$k"
  [ -s "$out/err$k.txt" ] && fail "test $k wrote to standard error: $(head -1 "$out/err$k.txt")"
done

for bad in abc -1 12x '' 99999999999999999999999; do
  NEURONS_INLINE_LIMIT=$bad run_and_compare 0
  [ "$(wc -l <"$out/err0.txt")" -eq 1 ] || fail "'$bad': expected one line on standard error"
  grep -q '^NEURONS_INLINE_LIMIT: ".*" is not a decimal count of work units; using the default [0-9]*$' \
    "$out/err0.txt" || fail "'$bad': $(cat "$out/err0.txt")"
done
echo "tests 0-5: the same text at limit 0, at the largest limit and at the default"
