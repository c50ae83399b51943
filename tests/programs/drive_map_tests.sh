#!/bin/sh
# drive_tests on its map and path tests (0 to 7): registration labels, the printed texts and
# drawings, the expectations' summary and the exit status, in a sequential and a threaded run.
#   drive_map_tests.sh <drive_tests> <neurons_tests> <golden dir>   (run from the programs' folder)
set -u
drive=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# the lines of $2 (a file) that match the fixed text $1, counted
count() { grep -c -F -e "$1" "$2"; }

esc=$(printf '\033')

# ---- registration: numbers and labels in order
"$drive" --list >"$work/list" 2>&1 || fail "--list exited with $?"
cat >"$work/labels" <<'EOF'
0 TEST(create_coordenate): test N° 0|
1 TEST(create_blocks): test N° 1|
2 TEST(is_in_blocks): test N° 2|
3 TEST(print_blocks_withPoint): test N° 3|
4 TEST(circle_path_vehicle): test N° 4|
5 TEST(circle_path_vehicle_00): test N° 5|
6 TEST(circle_path_vehicle_50): test N° 6|
7 TEST(reward_list): test N° 7|
EOF
head -n 8 "$work/list" | cmp -s - "$work/labels" || fail "labels of tests 0-7 differ: $(head -n 8 "$work/list")"

# ---- a sequential run of tests 0 to 7
"$drive" --run=0-7 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "--run=0-7 exited with $status"
[ -s "$work/err" ] && fail "standard error not empty: $(head -n 3 "$work/err")"
[ "$(tail -n 1 "$work/out")" = "8 passed, 0 failed" ] || fail "summary: $(tail -n 1 "$work/out")"

# test 1: seven groups and one newline on a single line
group() { printf ' || ( 0.000000  0.000000 )\\ ( %d.000000  %d.000000 )' "$1" "$(($1 * 2))"; }
line1="$(group 1)$(group 2)$(group 3)$(group 4)$(group 5)$(group 6)$(group 7)"
grep -qxF -e "$line1" "$work/out" || fail "test 1 line missing"

# tests 2 and 3: four passed expectations each
[ "$(count '1 test passed from TEST_is_in_blocks____2 ' "$work/out")" -eq 4 ] ||
  fail "test 2 pass lines"
[ "$(count '1 test passed from TEST_print_blocks_withPoint____3 ' "$work/out")" -eq 4 ] ||
  fail "test 3 pass lines"
count 'Failure' "$work/out" >/dev/null && fail "a failure message was printed"

# test 2's drawing: the bounding box (0, 0)-(6, 7), then 12 rows of 15 cells of block numbers
cat >"$work/map2" <<'EOF'
 x[0]: 0.000000 <= 6.000000 
 x[1]: 0.000000 <= 7.000000 
333333333333333
333333333333333
333333333333333
333333333333333
333333333333333
333333333333333
     22222     
     22222     
     22222     
1111112222     
1111112222     
1111112222     
EOF
grep -A 13 -F ' x[0]: 0.000000 <= 6.000000 ' "$work/out" | head -n 14 |
  cmp -s - "$work/map2" || fail "test 2 drawing differs"

# test 3's drawing: 19 rows of 76 cells (the float steps of 0.24 stop just below 18), each cell
# closed by the normal colour; 4 red cells around (1, 1)
sed -n "/test N° 3|/,/test N° 4|/p" "$work/out" | grep -F "$esc[0;37m" >"$work/map3"
[ "$(wc -l <"$work/map3")" -eq 19 ] || fail "test 3 drawing has $(wc -l <"$work/map3") rows"
awk -v n="$esc\\[0;37m" '{ c = gsub(n, ""); if (c != 76) bad = 1 } END { exit bad }' \
  "$work/map3" || fail "test 3 rows are not 76 cells wide"
[ "$(grep -o -F "$esc[0;31m" "$work/map3" | wc -l)" -eq 4 ] || fail "test 3 red cells"

# tests 4 to 6: 5 + 1 + 1 live views, each homing the cursor and showing the log
[ "$(grep -o -F "$esc[0;0f" "$work/out" | wc -l)" -eq 7 ] || fail "number of live views"
[ "$(count 'log : ' "$work/out")" -eq 7 ] || fail "number of log lines"

# ---- the same tests on runner threads, in a folder of their own
(cd "$work" && "$drive" --threads=3 --run=0-7 >threaded 2>threaded_err)
status=$?
[ "$status" -eq 0 ] || fail "threaded run exited with $status"
[ "$(tail -n 1 "$work/threaded")" = "8 passed, 0 failed" ] ||
  fail "threaded summary: $(tail -n 1 "$work/threaded")"

[ "$failures" -eq 0 ] && echo "drive map tests: all checks passed"
[ "$failures" -eq 0 ]
