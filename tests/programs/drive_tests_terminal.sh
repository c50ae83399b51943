#!/bin/sh
# drive_tests on a terminal (a pseudo-terminal run by python3's pty module, read by a small
# terminal model): Ctrl-C of a learning test's live display, wherever the drawing stands, leaves
# the default colour, a shown cursor and the cursor at the start of a line below everything the
# display drew, with nothing written after it, and the process ends by the interrupt (status
# 130), in a window that takes the full frame and in one that takes the compact frame.
#   drive_tests_terminal.sh <drive_tests> <neurons_tests> <golden dir>
set -u
drive=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v python3 >/dev/null || { echo "no python3: drive_tests terminal checks skipped"; exit 0; }
cd "$work" || exit 1

# pty_run.py rows cols name wait program args...: runs the program on a pseudo-terminal of rows x
# cols, sends Ctrl-C wait seconds after the display has drawn its third frame (reading the
# terminal meanwhile, as a terminal does), and writes what reached the terminal to name.out and
# the exit status to name.status.
cat >pty_run.py <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time
rows, cols, name, wait, prog = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4]), sys.argv[5]
pid, fd = pty.fork()
if pid == 0:
    os.execv(prog, [prog] + sys.argv[6:])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
out = b""
def read_some(t):
    global out
    ready, _, _ = select.select([fd], [], [], t)
    if ready:
        try:
            data = os.read(fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        out += data
    return True
sent = False
deadline = time.time() + 120
while time.time() < deadline:
    if not read_some(0.2):
        break
    if not sent and out.count(b"ep: ") >= 3:
        until = time.time() + wait
        while time.time() < until:
            read_some(0.01)
        os.write(fd, b"\x03")
        sent = True
else:
    os.kill(pid, 9)
_, status = os.waitpid(pid, 0)
open(name + ".out", "wb").write(out)
code = os.waitstatus_to_exitcode(status)
open(name + ".status", "w").write(str(code if code >= 0 else 128 - code))
PY

# screen.py rows cols file: what the bytes leave on a rows x cols screen (cursor placement,
# erasing, line breaks with scrolling, wrapping at the last column): prints the cursor's row and
# column and the lowest row holding a visible character, 0-based (-1: none).
cat >screen.py <<'PY'
import re, sys
rows, cols = int(sys.argv[1]), int(sys.argv[2])
data = open(sys.argv[3], "rb").read().decode("latin-1")
screen = [[" "] * cols for _ in range(rows)]
r = c = 0
wrap = False
def newline():
    global r
    if r == rows - 1:
        screen.pop(0)
        screen.append([" "] * cols)
    else:
        r += 1
csi = re.compile(r"\x1b\[([?0-9;]*)([@-~])")
i = 0
while i < len(data):
    ch = data[i]
    if ch == "\x1b":
        m = csi.match(data, i)
        if not m:
            i += 2
            continue
        params, final = m.group(1), m.group(2)
        nums = [int(x) if x else 0 for x in params.lstrip("?").split(";")]
        if final in "Hf":
            y = nums[0] if nums[0] else 1
            x = nums[1] if len(nums) > 1 and nums[1] else 1
            r, c, wrap = min(y, rows) - 1, min(x, cols) - 1, False
        elif final == "J" and nums[0] == 2:
            screen = [[" "] * cols for _ in range(rows)]
        elif final == "J":
            screen[r][c:] = [" "] * (cols - c)
            for k in range(r + 1, rows):
                screen[k] = [" "] * cols
        elif final == "K":
            screen[r][c:] = [" "] * (cols - c)
        i = m.end()
        continue
    if ch == "\n":
        newline()
        wrap = False
    elif ch == "\r":
        c, wrap = 0, False
    elif ch == "\b":
        c = max(0, c - 1)
    elif ch >= " ":
        if wrap:
            c, wrap = 0, False
            newline()
        screen[r][c] = ch
        if c == cols - 1:
            wrap = True
        else:
            c += 1
    i += 1
drawn = [k for k in range(rows) if "".join(screen[k]).strip()]
print(r, c, max(drawn) if drawn else -1)
PY

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Learning test 13 (what 'make run' runs) in a large window (the full frame) and a small one
# (the compact frame), interrupted at several instants of the drawing.
for size in "50 200" "24 80"; do
  for wait in 0.05 0.17 0.31; do
    set -- $size
    name="run_${1}x${2}_$wait"
    python3 pty_run.py "$1" "$2" "$name" "$wait" "$drive" --run=13
    [ "$(cat "$name.status")" = 130 ] || fail "$name: status $(cat "$name.status"), not 130"
    grep -q 'ep: ' "$name.out" || fail "$name: the display drew nothing"
    set -- $(python3 screen.py "$1" "$2" "$name.out")
    [ "$2" = 0 ] || fail "$name: the cursor stands in column $2, not at the start of a line"
    [ "$1" -gt "$3" ] || fail "$name: the cursor stands on row $1, inside the drawing (down to row $3)"
    python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); i = d.rfind(b'\x1b[0m\x1b[?25h'); sys.exit(0 if i >= 0 and d[i:].count(b'\n') == 1 and d.endswith((b'\n', b'\x1b[K')) else 1)" \
      "$name.out" || fail "$name: the terminal's colour and cursor are not restored last"
  done
done

[ "$failures" -eq 0 ] && echo "drive_tests on a terminal: all checks held"
[ "$failures" -eq 0 ]
