#!/usr/bin/env bash
# The runner's --list and --run=: numbers and labels in number order, and only the selected
# tests run, each once, in number order.
# Run as: script <drive_tests> <neurons_tests> <golden dir>, from the programs' working folder.
set -u
demo="$PWD/../tests/testing/veritron_demo"
[ -x "$demo" ] || { echo "fixture program missing: $demo"; exit 1; }
work=$(mktemp -d) && cd "$work" || exit 1
trap 'rm -rf "$work"' EXIT
fail=0
check() { if [ "$2" != "$3" ]; then echo "FAIL: $1"; echo "  expected: $(printf %q "$3")"; echo "  got:      $(printf %q "$2")"; fail=1; fi; }

label() { printf 'TEST(%s): test N\xc2\xb0 %s|' "$1" "$2"; }
names=(greeting arithmetic deliberate_failure where_am_i last_one)
all=""
for k in 0 1 2 3 4; do all+="$k $(label "${names[$k]}" $k)"$'\n'; done

out=$("$demo" --list); rc=$?
check "--list status" "$rc" 0
check "--list lines" "$out"$'\n' "$all"

out=$("$demo" --run=4,1 --list)
check "--run=4,1 --list" "$out" "1 $(label arithmetic 1)"$'\n'"4 $(label last_one 4)"

# A selection with a range and a repeat: tests 0, 3 and 4, each once, in number order.
out=$("$demo" --run=4,0,3-4); rc=$?
check "selection status" "$rc" 0
ran=$(printf '%s\n' "$out" | grep -o $'TEST([a-z_]*): test N\xc2\xb0 [0-9]*|' | tr '\n' ' ')
check "selection ran" "$ran" "$(label greeting 0) $(label where_am_i 3) $(label last_one 4) "
check "selection summary" "$(printf '%s\n' "$out" | tail -n 1)" "2 passed, 0 failed"
# Report texts are printed as they are, percent signs included.
check "raw text" "$(printf '%s\n' "$out" | grep -c '^a finished text keeps 100% and %d as they are$')" 1
check "sequential index" "$(printf '%s\n' "$out" | grep -c '^running on thread index -1$')" 1
exit $fail
