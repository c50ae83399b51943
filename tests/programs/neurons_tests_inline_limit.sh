#!/usr/bin/env bash
# neurons_tests prints the same text whatever runs its threaded work: every test gives its golden
# text with a thread per worker for every operation (NEURONS_INLINE_LIMIT=0), with everything on
# the calling thread (the largest count), and with the built-in default; a value that is not a
# count is reported in one line on standard error and the default is used.
#   neurons_tests_inline_limit.sh <drive_tests> <neurons_tests> <golden dir> [PART]
# PART: "all" (the default) makes every check; "limit-0:K" only the limit-0 run of test K;
# "others" every check but the limit-0 runs. The limit-0 runs take most of the time (a thread
# started per worker), so the build registers one check per test for them, which run side by
# side, and one for the rest.
source "$(dirname "$0")/neurons_tests_common.bash"
part=${4:-all}

limit_zero() {
  NEURONS_INLINE_LIMIT=0 run_and_compare "$1"
  [ -s "$out/err$1.txt" ] && fail "test $1 wrote to standard error: $(head -1 "$out/err$1.txt")"
}

case "$part" in
  limit-0:[0-5])
    limit_zero "${part#limit-0:}"
    echo "test ${part#limit-0:}: the same text at limit 0"
    exit 0
    ;;
  all | others) ;;
  *) fail "no such part: $part (all, others or limit-0:K with K from 0 to 5)" ;;
esac

# A thread per worker for every operation takes minutes under a sanitizer, where the unit tests
# already run the threaded paths; the sanitizer builds compare the other two settings.
for k in 0 1 2 3 4 5; do
  [ "$part" = all ] && [ -z "${NEURONS_SANITIZED:-}" ] && limit_zero "$k"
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
if [ "$part" = others ]; then
  echo "tests 0-5: the same text at the largest limit and at the default (limit 0: checks of their own)"
elif [ -z "${NEURONS_SANITIZED:-}" ]; then
  echo "tests 0-5: the same text at limit 0, at the largest limit and at the default"
else
  echo "tests 0-5: the same text at the largest limit and at the default (${NEURONS_SANITIZED} build)"
fi
