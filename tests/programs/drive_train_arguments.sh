#!/bin/sh
# drive_train's command line: a wrong track, rate, threshold, episode count or option prints the
# reason and where the options are told (not the whole usage) on standard error, ends with status
# 2 and trains nothing; no argument at all prints the usage there; --help prints the usage on
# standard output; --version of both driving programs prints their version; zero episodes train
# nothing and write no network file.
#   drive_train_arguments.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/drive_train_common.bash"
cd "$work" || exit 1

# refused "reason" args...: status 2, the reason and the pointer to --help on standard error,
# nothing else
refused() {
  reason=$1
  shift
  timeout 30 "$train" "$@" </dev/null >out 2>err
  status=$?
  [ "$status" -eq 2 ] || fail "drive_train $*: status $status"
  [ -s out ] && fail "drive_train $*: standard output: $(head -n 2 out)"
  grep -q "^drive_train: .*$reason" err || fail "drive_train $*: no '$reason' in: $(head -n 1 err)"
  [ "$(sed -n 2p err)" = "Try 'drive_train --help' for the options." ] ||
    fail "drive_train $*: no pointer to --help: $(sed -n 2p err)"
  [ "$(wc -l <err)" -eq 2 ] || fail "drive_train $*: more than two lines on standard error"
}

# no argument at all: the reason and the usage
timeout 30 "$train" </dev/null >out 2>err
[ "$?" -eq 2 ] || fail "no arguments: status not 2"
[ "$(head -n 1 err)" = "drive_train: no track given" ] || fail "no arguments: $(head -n 1 err)"
grep -q '^usage: drive_train \[options\] \[TRACK' err || fail "no arguments: no usage on standard error"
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

for program in drive_train drive_tests; do
  timeout 30 "$(dirname "$train")/$program" --version </dev/null >out 2>err
  [ "$?" -eq 0 ] || fail "$program --version: status not 0"
  grep -q "^$program [0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*$" out || fail "$program --version: $(cat out)"
  [ -s err ] && fail "$program --version: standard error: $(head -n 1 err)"
done

# zero episodes: nothing is trained or written (seeded, so nothing tells the seed either)
timeout 60 "$train" --seed=1 E 0.001 0.5 0 </dev/null >out 2>err
[ "$?" -eq 0 ] || fail "zero episodes: status not 0"
[ -s err ] && fail "zero episodes: standard error: $(head -n 1 err)"
ls -A | grep -q '^\.ff_' && fail "zero episodes wrote network files: $(ls -A)"

[ "$failures" -eq 0 ] && echo "drive_train arguments: all checks held"
[ "$failures" -eq 0 ]
