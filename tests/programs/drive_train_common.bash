# Shared by the drive_train program checks (POSIX sh; sourced with "."): the program beside
# drive_tests, a scratch folder removed at the end, a failure count, and running drive_train in a
# folder of its own.
train=$(dirname "$(realpath "$1")")/drive_train
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run folder args...: drive_train in folder (made here), its streams in folder/out and folder/err
run() {
  dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && timeout 300 "$train" "$@" </dev/null >out 2>err)
  status=$?
  [ "$status" -eq 0 ] || fail "drive_train $* exited with $status: $(head -n 2 "$dir/err")"
}
