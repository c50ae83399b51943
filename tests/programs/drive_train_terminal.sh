#!/bin/sh
# drive_train on a terminal (a pseudo-terminal run by python3's pty module):
# - the live display draws, and Ctrl-C ends the run between two steps: the terminal gets its
#   default colour back, the summary says the run was interrupted, the status is 130, and the CSV
#   file's last episode is the cut one;
# - watching a pair ends on Ctrl-C in the same way, with its table and status 130;
# - with NO_COLOR the display draws without a colour sequence;
# - with TERM=dumb the run is headless: no escape byte at all.
#   drive_train_terminal.sh <drive_tests> <neurons_tests> <golden dir>
set -u
run_folder=$(pwd)
train=$(dirname "$(realpath "$1")")/drive_train
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v python3 >/dev/null || { echo "no python3: drive_train terminal checks skipped"; exit 0; }
cd "$work" || exit 1

# on_terminal name env... -- args...: runs drive_train on a pseudo-terminal of 50 x 200 in this
# folder, sends Ctrl-C once the display has drawn a frame (or the headless run has written its
# CSV's first episode), and writes what reached the terminal to name.out and the exit status to
# name.status.
cat >pty_run.py <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time
name, train = sys.argv[1], sys.argv[2]
rest = sys.argv[3:]
split = rest.index("--")
env = dict(os.environ)
for item in rest[:split]:
    k, v = item.split("=", 1)
    env[k] = v
args = rest[split + 1:]
pid, fd = pty.fork()
if pid == 0:
    os.execve(train, [train] + args, env)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
out = b""
sent = False
send_at = None
deadline = time.time() + 120
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.02)
    if ready:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        out += data
    drawn = b"ep: " in out
    started = os.path.exists("run.csv") and open("run.csv").read().count("\n") >= 3
    if send_at is None and (drawn or started):
        # the CSV's first line comes as an episode ends: wait a little, so that the interrupt
        # falls inside an episode rather than between two; reading on meanwhile, as a display
        # whose terminal is not read stops the run at its next write
        send_at = time.time() + float(env.get("PAUSE", "0.05"))
    if not sent and send_at is not None and time.time() >= send_at:
        os.write(fd, b"\x03")
        sent = True
else:
    os.kill(pid, 9)
_, status = os.waitpid(pid, 0)
code = os.waitstatus_to_exitcode(status)
open(name + ".out", "wb").write(out)
open(name + ".status", "w").write(str(code if code >= 0 else 128 - code))
PY

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
has() { python3 -c "import sys; sys.exit(0 if sys.argv[2].encode().decode('unicode_escape').encode('latin-1') in open(sys.argv[1],'rb').read() else 1)" "$1" "$2"; }

# colours, then Ctrl-C
# An interrupt that falls between two episodes cuts none (an episode without a step is not
# recorded), so the run is repeated, at most three times, until one cuts an episode; each time
# later, as the saves of the first best episodes (flushed to a slow disk) can take the first
# tenths of a second.
for pause in 0.05 0.3 1.0; do
  rm -f run.csv
  python3 pty_run.py colour "$train" TERM=xterm PAUSE=$pause -- --seed=2 --csv=run.csv E
  tail -n 1 run.csv | grep -q ',cut,' && break
done
[ "$(cat colour.status)" = 130 ] || fail "Ctrl-C: status $(cat colour.status), not 130"
has colour.out '\x1b[0;31m' || fail "the display drew no red cell"
has colour.out '\x1b[0m\r\ninterrupted' ||
  fail "no colour reset before the summary"
has colour.out 'interrupted: the run ended early' || fail "the summary does not tell the interrupt"
tail -n 1 run.csv | grep -q ',cut,' || fail "the CSV's last episode is not the cut one: $(tail -n 1 run.csv)"

# NO_COLOR
rm -f run.csv
python3 pty_run.py plain "$train" TERM=xterm NO_COLOR=1 -- --seed=2 --csv=run.csv E
has plain.out 'ep: ' || fail "NO_COLOR: the display drew nothing"
has plain.out '\x1b[H' || has plain.out '\x1b[0;0f' || fail "NO_COLOR: no cursor placement"
has plain.out '\x1b[0;3' && fail "NO_COLOR: a colour sequence was written"
has plain.out '\x1b[0m' && fail "NO_COLOR: a colour reset was written"

# watching a pair ends on Ctrl-C as training does: its table, status 130
python3 pty_run.py watch "$train" TERM=xterm -- --seed=2 \
  --watch="$run_folder/.ff_main_20250508_17h50m56s_26300.txt,$run_folder/.ff_target_20250508_17h50m56s_26300.txt" C
[ "$(cat watch.status)" = 130 ] || fail "Ctrl-C of --watch: status $(cat watch.status), not 130"
has watch.out 'interrupted: the watch ended' || fail "Ctrl-C of --watch: no line telling it"
has watch.out 'episodes with a lap' || fail "Ctrl-C of --watch: no table"

# TERM=dumb
rm -f run.csv
python3 pty_run.py dumb "$train" TERM=dumb -- --seed=2 --csv=run.csv E
has dumb.out '\x1b' && fail "TERM=dumb: an escape byte was written"
has dumb.out 'interrupted: the run ended early' || fail "TERM=dumb: no summary"

[ "$failures" -eq 0 ] && echo "drive_train on a terminal: all checks held"
[ "$failures" -eq 0 ]
