#!/bin/sh
# What drive_train writes lands in the files it names and nowhere else, and every failure to write
# is told: a device or a link at an output's name is left alone (status 1, its kind on standard
# error), two outputs on one path and a network folder that takes no file are refused before the
# run, a full or closed standard output gives status 1 and a line on standard error, a CSV that
# cannot grow ends with a whole line, a 250-character plot name is written, a watched pair that is
# not whole is refused with its file and the place before any episode, and a pair to start from
# is refused as strictly, before any output is touched.
#   drive_train_files.sh <drive_tests> <neurons_tests> <golden dir>
set -u
. "$(dirname "$0")/drive_train_common.bash"
pair_main=$(realpath .ff_main_20250508_17h50m56s_26300.txt)
pair_target=$(realpath .ff_target_20250508_17h50m56s_26300.txt)
cd "$work" || exit 1
short="--track=C --headless --seed=1 --max-steps=2000"

# status want args...: runs drive_train here with its streams in out and err; checks the status
expect_status() {
  want=$1
  shift
  timeout 120 "$train" "$@" </dev/null >out 2>err
  status=$?
  [ "$status" -eq "$want" ] || fail "drive_train $*: status $status, not $want: $(head -n 2 err)"
}

# says file text: err holds text
says() {
  grep -qF -- "$1" err || fail "no '$1' on standard error: $(head -n 3 err)"
}

# A device node, a FIFO and symbolic links at the plot's or the CSV's name stay what they are.
if mknod device c 1 3 2>/dev/null; then
  for option in --plot --csv; do
    expect_status 1 $short "$option=device"
    says "cannot write device: a character device, not a regular file"
    [ "$(stat -c %F device)" = "character special file" ] || fail "$option replaced the device"
  done
else
  echo "skipped the device node: mknod is refused here"
fi
mkfifo fifo
echo "the link's own" >pointed
ln -s pointed link
for name in fifo link; do
  expect_status 1 $short "--plot=$name"
  says "cannot write $name: a "
done
[ -p fifo ] || fail "the FIFO was replaced"
[ -L link ] && [ "$(cat pointed)" = "the link's own" ] || fail "the link or its file changed"
# The evaluations' CSV in the network folder is written the same way.
mkdir evals
echo "the link's own" >pointed
ln -s ../pointed evals/eval.csv
expect_status 1 $short --out=evals --eval-every=500 --eval-episodes=1
says "cannot write evals/eval.csv: a "
[ -L evals/eval.csv ] && [ "$(cat pointed)" = "the link's own" ] || fail "eval.csv's link or its file changed"
rm -rf evals
rm -f device fifo link pointed .ff_*

# Two outputs on one path are refused before anything is written.
expect_status 2 $short --csv=run.out --plot=./run.out
says "--csv and --plot name the same file, run.out"
expect_status 2 $short --out=nets --csv=nets/.ff_last_main.txt
says "name the same file"
for clash in --csv=nets/last_main.txt --plot=nets/best_target.txt \
    "--eval-every=500 --csv=nets/eval.csv" "--eval-every=500 --plot=nets/best_eval_main.txt"; do
  expect_status 2 $short --out=nets $clash
  says "name the same file, nets/"
done
[ -e run.out ] || [ -e nets ] && fail "a refused run wrote a file"

# The two runs below are stopped by a signal to timeout: --foreground passes it to drive_train once (without
# it the process group gets it a second time, and a second signal ends drive_train at once, uncut).
# One run at a time writes into a network folder: a second run on it is refused with the reason
# and changes nothing there, and the folder is free again once the first has ended.
timeout --foreground 120 "$train" --track=C --headless --seed=1 --out=shared --csv=first.csv \
  </dev/null >first.out 2>first.err &
first=$!
for _ in $(seq 100); do [ -s first.csv ] && break; sleep 0.1; done
expect_status 1 $short --out=shared --csv=second.csv
says "drive_train: another run is writing its networks into shared (it holds the folder)"
[ -e second.csv ] && fail "the refused second run wrote its CSV"
kill -TERM $first
wait $first
expect_status 0 $short --out=shared
rm -rf shared first.* second.csv .ff_*

# One run at a time writes a CSV: a second run on the first one's CSV, from another network
# folder, is refused with the reason and leaves the first run's file in place, growing; the
# file an ended run left is taken by the next run as before.
timeout --foreground 120 "$train" --track=C --headless --seed=1 --out=first --csv=shared.csv \
  </dev/null >first.out 2>first.err &
first=$!
for _ in $(seq 100); do [ -f shared.csv ] && [ "$(wc -l <shared.csv)" -ge 3 ] && break; sleep 0.1; done
held=$(stat -c %i shared.csv)
expect_status 1 $short --out=second --csv=shared.csv
says "drive_train: another run is writing its lines into shared.csv (it holds the file)"
[ -e second ] && fail "the refused second run made its network folder"
lines=$(wc -l <shared.csv)
for _ in $(seq 100); do [ "$(wc -l <shared.csv)" -gt "$lines" ] && break; sleep 0.1; done
[ "$(stat -c %i shared.csv)" = "$held" ] || fail "the first run's CSV was replaced"
[ "$(wc -l <shared.csv)" -gt "$lines" ] || fail "the first run's CSV stopped growing"
kill -TERM $first
wait $first
tail -n 1 shared.csv | grep -q ',cut,' || fail "the first run's CSV does not end with its cut episode"
expect_status 0 $short --out=second --csv=shared.csv
[ "$(sed -n 1p shared.csv)" = "# $train $short --out=second --csv=shared.csv" ] ||
  fail "the next run did not take the ended run's CSV: $(sed -n 1p shared.csv)"
rm -rf first second first.* shared.csv .ff_*

# A network folder that takes no file is refused at the start, whoever runs the program: below a
# regular file, and /proc, which refuses new files to root too. Where the run is not root, a
# folder without write permission as well (root ignores permission bits).
: >plain
expect_status 1 $short --out=plain/nets
says "cannot make the folder plain/nets"
expect_status 1 $short --out=/proc/self
says "the network folder takes no file: /proc/self: "
[ -s out ] && fail "a run without a network folder printed: $(head -n 1 out)"
if [ "$(id -u)" -ne 0 ]; then
  mkdir locked && chmod a-w locked
  expect_status 1 $short --out=locked
  says "the network folder takes no file: locked: Permission denied"
  chmod u+w locked && rmdir locked
fi
ls -A | grep -qv '^\(plain\|out\|err\)$' && fail "refused runs left files: $(ls -A)"
rm -f plain

# A full or a closed standard output: status 1 and the cause on standard error.
timeout 120 "$train" $short >/dev/full 2>err
[ $? -eq 1 ] || fail "a full standard output did not give status 1"
says "drive_train: cannot write the standard output: No space left on device"
timeout 120 "$train" --help >/dev/full 2>err
[ $? -eq 1 ] || fail "--help into a full standard output did not give status 1"
timeout 120 "$train" $short >&- 2>err
[ $? -eq 1 ] || fail "a closed standard output did not give status 1"
says "drive_train: standard output was closed"
rm -f .ff_*

# A CSV that cannot grow (the file size limit, its signal ignored as on a full disk) names the
# file and the cause, and ends with a whole line.
(trap '' XFSZ && ulimit -f 24 && exec timeout 120 "$train" --track=C --headless --seed=1 \
  --episodes=600 --csv=run.csv --out=nets) </dev/null >out 2>err
[ $? -eq 1 ] || fail "a CSV cut by the size limit did not give status 1"
says "drive_train: cannot write run.csv: File too large"
[ "$(tail -c 1 run.csv | od -An -c | tr -d ' ')" = '\n' ] || fail "the CSV does not end with a line break"
tail -n +3 run.csv | awk -F, 'NF != 11 { bad = 1 } END { exit bad }' || fail "the CSV has a cut line"
rm -rf run.csv nets .ff_*

# A plot name of 250 characters, legal on its own, is written (no temporary suffix lengthens it).
long=$(printf 'p%.0s' $(seq 246)).svg
expect_status 0 $short "--plot=$long"
grep -q '</svg>' "$long" || fail "the 250-character plot name was not written"
rm -f "$long" .ff_*

# What the command carries into the CSV's comment line and the plot's title is escaped: a name
# with a line break, control bytes and a byte that is no UTF-8 keeps the CSV's first line one
# comment (a shell reads the same words back from it) and the plot valid XML.
odd=$(printf 'run\n\001\033[1m\377\177.x')
expect_status 0 $short "--csv=$odd.csv" "--plot=$odd.svg" "--out=$odd"
sed -n 2p "$odd.csv" | grep -q '^episode,steps,' || fail "the CSV's header is not its second line"
line=$(head -n 1 "$odd.csv")
printf '%s' "$line" | LC_ALL=C grep -q '[[:cntrl:]]' && fail "the CSV's comment carries a control byte"
words=$(bash -c 'eval "set -- ${1#\# }"; for w in "$@"; do printf "%s\n" "$w" | od -An -tx1; done' _ "$line")
want=$(for w in "$train" $short "--csv=$odd.csv" "--plot=$odd.svg" "--out=$odd"; do
  printf '%s\n' "$w" | od -An -tx1; done)
[ "$words" = "$want" ] || fail "the CSV's comment does not read back as the command"
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$odd.svg" ||
  fail "the plot of an odd name is not valid XML"
rm -rf "$odd.csv" "$odd.svg" "$odd" .ff_*

# A termination at any instant of a run, its first milliseconds included, leaves no temporary; a
# kill (SIGKILL) may leave some, and the next run writing into the folder removes them.
mkdir killed
temporaries() { ls -A killed | grep -c '^\.nrn' ; }
for signal in TERM KILL; do
  for k in $(seq 12); do
    pause=$(awk -v k="$k" -v s="$signal" 'BEGIN { srand(k * 7 + length(s)); printf "%.3f", rand() * 0.15 }')
    "$train" --track=C --headless --seed=1 --episodes=100000 --out=killed \
      --csv=killed/run.csv --plot=killed/run.svg </dev/null >out 2>err &
    pid=$!
    sleep "$pause"
    kill -$signal $pid
    wait $pid 2>/dev/null
    if [ $signal = TERM ] && [ "$(temporaries)" -ne 0 ]; then
      fail "a termination after ${pause}s left a temporary: $(ls -A killed | grep '^\.nrn')"
      rm -f killed/.nrn*
    fi
  done
done
echo "kills left $(temporaries) temporaries"
printf 'x\n' >killed/.nrn0123456789ab  # one whose writer is surely gone
expect_status 0 $short --out=killed --csv=killed/run.csv --plot=killed/run.svg
[ "$(temporaries)" -eq 0 ] || fail "the next run left what the kills left: $(ls -A killed | grep '^\.nrn')"
rm -rf killed .ff_*

# A replay memory larger than the process may have ends the run at the start with status 1 and
# the reason, before any output (the sanitizer builds reserve more address space than the limit).
if [ -z "${NEURONS_SANITIZED:-}" ]; then
  echo "the CSV before" >before.csv
  (ulimit -v 300000 && exec timeout 60 "$train" $short --replay=10000000 --out=big_memory \
    --csv=before.csv) </dev/null >out 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "--replay=10000000 under a memory limit: status $status, not 1"
  says "drive_train: not enough memory for a replay memory of 10000000 steps"
  [ "$(cat before.csv)" = "the CSV before" ] || fail "a replay memory refused replaced the CSV"
  [ -e big_memory ] && fail "a replay memory refused made the network folder"
  rm -rf before.csv big_memory
fi

# A watched pair that is not whole is refused with its file and the place, before any episode.
head -c 5000 "$pair_main" >cut.txt
: >empty.txt
sed '3s/0\.[0-9]*/abc/' "$pair_main" >word.txt
sed '3s/ -\{0,1\}[0-9.]*, //; 3s/ -\{0,1\}[0-9.]*, //' "$pair_main" >short.txt
for broken in cut empty word short; do
  for eval in "" --eval=2; do
    expect_status 1 --track=C --headless --seed=1 $eval "--watch=$broken.txt,$pair_target"
    says "drive_train: cannot read $broken.txt: line "
    grep -q '^episodes' out && fail "a broken pair ($broken) drove episodes"
  done
done
expect_status 1 --track=C --headless --seed=1 --eval=1 "--watch=$pair_main,cut.txt"
says "cannot read cut.txt: line 16, column 70: the file ends after"
expect_status 1 --track=C --headless --seed=1 --eval=1 "--watch=$pair_main,short.txt"
says "cannot read short.txt: line 5, column 381: tensor 1 ends after 94 of its 96 values"
expect_status 1 --track=C --headless --seed=1 --eval=1 "--watch=$pair_main,word.txt"
says 'cannot read word.txt: line 3, column 4: not a number: "-abc,"'

# --episodes=0 drives no episode; a whole pair reads and drives.
expect_status 0 --track=C --headless --seed=1 --episodes=0 "--watch=$pair_main,$pair_target"
grep -q '^episodes' out && fail "--episodes=0 drove episodes"
grep -q 'no episode driven' out || fail "--episodes=0 did not say it drove none: $(cat out)"
expect_status 0 --track=C --headless --seed=1 --eval=1 "--watch=$pair_main,$pair_target"
grep -q '^episodes  *1$' out || fail "the whole pair did not drive its episode"

# A pair to start from is read as strictly as a watched pair, before any output is touched: a
# file that is not a whole network file of the layout, a FIFO, a device, a file larger than the
# layout can fill or a pair with a weight that is not finite is refused at once with status 1 and
# its reason, and the CSV, the plot and the network folder of the refused run stay as they were.
sed '2s/(( [-0-9.e]*,/(( nan,/' "$pair_main" >nan.txt
sed '3s/ [-0-9.e]*,/ -inf,/' "$pair_main" >inf.txt
sed '1s/ 24,/ 25,/' "$pair_main" >reshaped.txt
printf 'episode,steps\n1,2\n' >curve.csv
truncate -s 300M huge.txt
mkfifo init.fifo
for broken in cut.txt empty.txt word.txt short.txt reshaped.txt curve.csv huge.txt init.fifo \
    /dev/zero nan.txt inf.txt; do
  for which in main target; do
    if [ $which = main ]; then pair="$broken,$pair_target"; else pair="$pair_main,$broken"; fi
    echo "the CSV before" >before.csv
    echo "the plot before" >before.svg
    # a memory limit shows a reader that holds a huge file whole (the sanitizer builds reserve
    # more address space than any limit, so they run without one)
    ([ -n "${NEURONS_SANITIZED:-}" ] || ulimit -v 400000
      exec timeout 20 "$train" $short --out=init_nets --csv=before.csv \
      --plot=before.svg "--init=$pair") </dev/null >out 2>err
    status=$?
    [ "$status" -eq 1 ] || fail "--init with a broken $which ($broken): status $status, not 1"
    [ "$(wc -l <err)" -eq 1 ] || fail "--init with a broken $which ($broken): not one line: $(cat err)"
    case $broken in
      nan.txt | inf.txt) says "$broken: value " && says "cannot be trained or driven" ;;
      *) says "drive_train: cannot read $broken: " ;;
    esac
    grep -q "rate" err && fail "--init with a broken $which ($broken) blames the rate: $(cat err)"
    [ "$(cat before.csv)" = "the CSV before" ] || fail "a refused --init ($broken) replaced the CSV"
    [ "$(cat before.svg)" = "the plot before" ] || fail "a refused --init ($broken) replaced the plot"
    [ -e init_nets ] && fail "a refused --init ($broken) made the network folder"
    rm -rf init_nets
  done
done
# A watched pair with a weight that is not finite is refused before any episode.
for eval in "" --eval=1; do
  expect_status 1 --track=C --headless --seed=1 $eval "--watch=$pair_main,nan.txt"
  says "drive_train: nan.txt: value 1 of tensor 1 is nan: a pair whose weights are not all finite"
  grep -q '^episodes' out && fail "a pair with a nan weight drove episodes"
done
rm -f huge.txt init.fifo before.csv before.svg

exit $((failures > 0))
