#!/bin/sh
# drive_train's checkpoint and --resume, and --keep-evals:
# - a run stopped by its step bound and resumed with a larger one writes the same CSV lines (the
#   wall time aside), eval.csv rows, network files, kept evaluation pairs and summary as a run
#   that was never stopped, also when resumed twice;
# - so does a run interrupted by SIGINT (at whatever step it falls) and resumed;
# - so does every member of a --members run resumed from the run's folder, and its choice;
# - --keep-evals keeps a pair per evaluation, named by its step;
# - --no-checkpoint writes none;
# - a missing, cut, changed or foreign checkpoint, or a CSV that changed, ends with status 1 and a
#   reason; --resume with an option of the run's own, or an empty name, with status 2.
#   drive_train_checkpoint.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/drive_train_common.bash"

# The replay learner with evaluations (whose pairs are kept) and held actions off, on track B.
opts="--headless --seed=7 --track=B --replay=20000 --batch=16 --train-every=2 --huber=100 --double
  --target-sync=500 --rate=0.00025 --rate-decay=1 --epsilon-decay=0.999 --episode-steps=3000
  --eval-every=5000 --eval-episodes=4 --eval-max-steps=1500 --eval-held-out=6 --keep-evals
  --episodes=1000000 --out=nets --csv=run.csv --plot=run.svg"

# same DIR1 DIR2 WHAT: the two runs wrote the same bits
same() {
  a=$1
  b=$2
  tail -n +2 "$a/run.csv" | sed 's/,[0-9.]*$//' >"$work/a.csv"
  tail -n +2 "$b/run.csv" | sed 's/,[0-9.]*$//' >"$work/b.csv"
  [ -s "$work/a.csv" ] || fail "$3: no CSV lines"
  cmp -s "$work/a.csv" "$work/b.csv" || fail "$3: run.csv differs: $(diff "$work/a.csv" "$work/b.csv" | head -n 3)"
  tail -n +3 "$a/nets/eval.csv" | cut -d, -f1,3- >"$work/a.eval"
  tail -n +3 "$b/nets/eval.csv" | cut -d, -f1,3- >"$work/b.eval"
  cmp -s "$work/a.eval" "$work/b.eval" || fail "$3: eval.csv differs: $(diff "$work/a.eval" "$work/b.eval" | head -n 3)"
  for f in last_main.txt last_target.txt best_main.txt best_target.txt best_eval_main.txt best_eval_target.txt; do
    cmp -s "$a/nets/$f" "$b/nets/$f" || fail "$3: nets/$f differs"
  done
  diff -r "$a/nets/evals" "$b/nets/evals" >/dev/null || fail "$3: the kept evaluation pairs differ"
}

# shellcheck disable=SC2086
run "$work/whole" $opts --max-steps=40000
w=$work/whole
[ "$(tail -n +3 "$w/nets/eval.csv" | wc -l)" -eq 8 ] || fail "not 8 evaluations: $(cat "$w/nets/eval.csv")"
for n in 5000 20000 40000; do
  for f in main target; do
    [ -s "$w/nets/evals/step-${n}_$f.txt" ] || fail "--keep-evals: no nets/evals/step-${n}_$f.txt: $(ls "$w/nets/evals")"
  done
done
[ "$(ls "$w/nets/evals" | wc -l)" -eq 16 ] || fail "--keep-evals: not 16 files: $(ls "$w/nets/evals")"
grep -q '^kept evals   nets/evals (8 pairs)$' "$w/out" || fail "no kept evals line: $(cat "$w/out")"
grep -q '^checkpoint   nets/checkpoint.drive (--resume=nets goes on from it)$' "$w/out" ||
  fail "no checkpoint line: $(cat "$w/out")"
head -n 1 "$w/nets/checkpoint.drive" | grep -q '^drive_train checkpoint$' || fail "the checkpoint has no head line"

# stopped by the step bound twice, mid-episode, resumed with larger ones
# shellcheck disable=SC2086
run "$work/bound" $opts --max-steps=12345
run "$work/bound" --resume=nets --max-steps=27000
cp "$work/bound/out" "$work/bound/out.first"
run "$work/bound" --resume=nets --max-steps=40000
same "$w" "$work/bound" "resumed after --max-steps"
grep -v '^wall time\|ff_' "$w/out" >"$work/a.out"
grep -v '^wall time\|ff_' "$work/bound/out" >"$work/b.out"
cmp -s "$work/a.out" "$work/b.out" || fail "the summaries differ: $(diff "$work/a.out" "$work/b.out" | head -n 4)"
# the checkpoint may name the file itself; resuming a finished run changes nothing
run "$work/bound" --resume=nets/checkpoint.drive
same "$w" "$work/bound" "resumed once more"

# interrupted by SIGINT, once the first evaluations are in and once soon after the start (the
# step it falls at is the machine's), then resumed
for rows in 4 0; do
  i=$work/int$rows
  mkdir -p "$i"
  # shellcheck disable=SC2086
  (cd "$i" && exec "$train" $opts --max-steps=40000 </dev/null >out 2>err) &
  pid=$!
  k=0
  while [ "$k" -lt 3000 ] && kill -0 "$pid" 2>/dev/null; do
    [ "$(cat "$i/nets/eval.csv" 2>/dev/null | wc -l)" -ge $((rows + 2)) ] && break
    sleep 0.01
    k=$((k + 1))
  done
  kill -INT "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  [ "$status" -eq 130 ] || [ "$status" -eq 0 ] || fail "interrupted: status $status: $(head -n 2 "$i/err")"
  [ "$status" -eq 130 ] && ! grep -q '^interrupted' "$i/out" && fail "interrupted: the summary says nothing of it"
  stopped=$(grep "^steps" "$i/out")
  run "$i" --resume=nets
  same "$w" "$i" "interrupted at $stopped"
done

# a --members run stopped by its step bound and resumed from its folder: every member goes on from
# its own checkpoint, and the choice is the uninterrupted run's; a member alone resumes in its folder
members="--headless --seed=7 --track=B --replay=20000 --batch=16 --train-every=2 --huber=100 --double
  --target-sync=500 --rate=0.00025 --rate-decay=1 --episode-steps=3000 --eval-every=5000
  --eval-episodes=4 --eval-max-steps=1500 --episodes=1000000 --out=nets --csv=run.csv --members=2"
# shellcheck disable=SC2086
run "$work/members_whole" $members --max-steps=20000
# shellcheck disable=SC2086
run "$work/members" $members --max-steps=8000
run "$work/members" --resume=nets --max-steps=20000
for m in 0 1; do
  a=$work/members_whole/nets/member-$m
  b=$work/members/nets/member-$m
  cut -d, -f1-10 "$a/run.csv" | tail -n +2 >"$work/a.csv"
  cut -d, -f1-10 "$b/run.csv" | tail -n +2 >"$work/b.csv"
  cmp -s "$work/a.csv" "$work/b.csv" || fail "member $m resumed: run.csv differs"
  cmp -s "$a/last_main.txt" "$b/last_main.txt" || fail "member $m resumed: last_main.txt differs"
  tail -n +2 "$a/eval.csv" | cut -d, -f1,3- >"$work/a.eval"
  tail -n +2 "$b/eval.csv" | cut -d, -f1,3- >"$work/b.eval"
  cmp -s "$work/a.eval" "$work/b.eval" || fail "member $m resumed: eval.csv differs"
done
grep '^member \|^chosen' "$work/members_whole/out" >"$work/a.out"
grep '^member \|^chosen' "$work/members/out" >"$work/b.out"
[ -s "$work/a.out" ] && cmp -s "$work/a.out" "$work/b.out" || fail "the resumed members' choice differs: $(diff "$work/a.out" "$work/b.out")"
cmp -s "$work/members_whole/nets/best_eval_main.txt" "$work/members/nets/best_eval_main.txt" ||
  fail "the resumed members' chosen pair differs"
grep -q '^checkpoints  nets/member-N/checkpoint.drive (--resume=nets goes on with every member)$' "$work/members/out" ||
  fail "the members' summary names no checkpoints: $(tail -n 3 "$work/members/out")"
run "$work/members" --resume=nets/member-1 --max-steps=25000
[ "$(grep -c . "$work/members/nets/member-1/run.csv")" -gt "$(grep -c . "$work/members_whole/nets/member-1/run.csv")" ] ||
  fail "member 1 resumed alone did not go on in its folder"
mkdir -p "$work/members/elsewhere"
cp "$work/members/nets/member-0/checkpoint.drive" "$work/members/elsewhere/"
(cd "$work/members" && "$train" --resume=elsewhere </dev/null >out.refused 2>err.refused)
[ $? -eq 1 ] && grep -q "is a member's of a --members run: resume it in its member-N folder" "$work/members/err.refused" ||
  fail "a member's checkpoint out of its folder: $(cat "$work/members/err.refused")"

# --no-checkpoint: none written, none told
run "$work/none" --headless --seed=7 --track=B --max-steps=3000 --out=nets --no-checkpoint
[ -e "$work/none/nets/checkpoint.drive" ] && fail "--no-checkpoint wrote a checkpoint"
grep -q '^checkpoint ' "$work/none/out" && fail "--no-checkpoint: the summary names a checkpoint"

# refusals
refused() {
  expected=$1
  want=$2
  shift 2
  (cd "$work/bound" && "$train" "$@" </dev/null >out.refused 2>err.refused)
  status=$?
  [ "$status" -eq "$expected" ] || fail "drive_train $*: status $status, not $expected"
  grep -q "$want" "$work/bound/err.refused" || fail "drive_train $*: no '$want' in: $(cat "$work/bound/err.refused")"
  [ "$(grep -c . "$work/bound/err.refused")" -le 2 ] || fail "drive_train $*: more than a reason: $(cat "$work/bound/err.refused")"
}
refused 2 "^drive_train: --resume goes on with the run's own settings: --rate does not apply$" --resume=nets --rate=0.1
refused 2 "^drive_train: --resume goes on with the run's own settings: --track does not apply$" --resume=nets B
refused 2 "^drive_train: no checkpoint named: $" --resume=
refused 2 "^drive_train: --no-checkpoint and --checkpoint-every exclude each other$" --no-checkpoint --checkpoint-every=9 B
refused 1 "^drive_train: cannot read the checkpoint nowhere/checkpoint.drive: No such file or directory$" --resume=nowhere/checkpoint.drive
cp "$work/bound/nets/checkpoint.drive" "$work/saved"
head -c 2000 "$work/saved" >"$work/bound/nets/checkpoint.drive"
refused 1 "cannot read the checkpoint nets/checkpoint.drive: the file is cut short" --resume=nets
cp "$work/saved" "$work/bound/nets/checkpoint.drive"
printf 'Z' | dd of="$work/bound/nets/checkpoint.drive" bs=1 seek=3000 conv=notrunc 2>/dev/null
cmp -s "$work/saved" "$work/bound/nets/checkpoint.drive" || refused 1 "its bytes changed since it was written" --resume=nets
echo "not one" >"$work/bound/nets/checkpoint.drive"
refused 1 "not a checkpoint of drive_train" --resume=nets
cp "$work/saved" "$work/bound/nets/checkpoint.drive"
sed -i '3s/^0,/1,/' "$work/bound/run.csv"
refused 1 "^drive_train: cannot go on writing run.csv: its lines differ from those at the checkpoint$" --resume=nets
rm "$work/bound/run.csv"
refused 1 "^drive_train: cannot go on writing run.csv: No such file or directory$" --resume=nets

[ "$failures" -eq 0 ] && echo "drive_train checkpoint: all checks held"
[ "$failures" -eq 0 ]
