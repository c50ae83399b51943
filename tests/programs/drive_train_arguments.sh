#!/bin/sh
# drive_train's command line: a wrong track, rate, threshold, episode count or option prints the
# reason and the usage on standard error, ends with status 2 and trains nothing; --help prints the
# usage on standard output; zero episodes train nothing and write no network file.
#   drive_train_arguments.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/drive_train_common.bash"
cd "$work" || exit 1

# refused "reason" args...: status 2, the reason and the usage on standard error, nothing else
refused() {
  reason=$1
  shift
  timeout 30 "$train" "$@" </dev/null >out 2>err
  status=$?
  [ "$status" -eq 2 ] || fail "drive_train $*: status $status"
  [ -s out ] && fail "drive_train $*: standard output: $(head -n 2 out)"
  grep -q "$reason" err || fail "drive_train $*: no '$reason' in: $(head -n 1 err)"
  grep -q '^usage: drive_train \[options\] \[TRACK' err || fail "drive_train $*: no usage on standard error"
}

refused "usage"
refused "no such track: F" F
refused "no such track: CC" CC
refused "no such track: c" c
refused "not a learning rate: x" C x
refused "not a learning rate: -0.1" C -0.1
refused "not a learning rate: nan" C nan
refused "not a learning rate: inf" C inf
refused "not a learning rate: 0.1x" C 0.1x
refused "not an exploration threshold: -1" C 0.001 -1
refused "not a number of episodes: 1e3" C 0.001 0.5 1e3
refused "not a number of episodes: -1" C 0.001 0.5 -1
refused "not a number of episodes: 99999999999999999999999" C 0.001 0.5 99999999999999999999999
refused "too many arguments: extra" C 0.001 0.5 1 extra
refused "no track given" --headless
refused "unknown or ambiguous option: --colour" --colour C
refused "not an exploration threshold: 1.5" --epsilon=1.5 C
refused "no value given to --seed" C --seed

timeout 30 "$train" --help </dev/null >out 2>err
[ "$?" -eq 0 ] || fail "--help: status not 0"
grep -q '^usage: drive_train \[options\] \[TRACK' out || fail "--help: no usage on standard output"
[ -s err ] && fail "--help: standard error: $(head -n 1 err)"

# zero episodes: nothing is trained or written (seeded, so nothing tells the seed either)
timeout 60 "$train" --seed=1 E 0.001 0.5 0 </dev/null >out 2>err
[ "$?" -eq 0 ] || fail "zero episodes: status not 0"
[ -s err ] && fail "zero episodes: standard error: $(head -n 1 err)"
ls -A | grep -q '^\.ff_' && fail "zero episodes wrote network files: $(ls -A)"

[ "$failures" -eq 0 ] && echo "drive_train arguments: all checks held"
[ "$failures" -eq 0 ]
