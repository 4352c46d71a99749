#!/bin/sh
# A first session of the real program in its window on a private X server, driven by synthetic
# keys and clicks: a new network saved before and after a run, a report, a screenshot. The trained
# network must be the batch runner's for the same start and data, byte for byte.
# Usage: tests/app/window_session.sh PROGRAM BATCH EXAMPLES_DIR
set -eu
program=$(readlink -f "$1")
batch=$(readlink -f "$2")
examples=$(readlink -f "$3")
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "window_session: $tool is not installed: skipped"; exit 0; }
done

work=$(mktemp -d)
. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 1024x768x24
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT INT TERM

cp "$examples"/Rarrow.CUR "$examples"/Larrow.CUR "$work"/
printf '1 3 2 2 3\n1 0.5 0\n1 0 0 1\n0 1 1 0\n1 1 0 0\n' > "$work"/three.dat
cd "$work"
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy AVALANCHE_SCALE=1 "$program" > program.out 2>&1 &
pid=$!
win=$(xdotool search --sync --onlyvisible --name "Avalanche network simulator" | head -n 1)
[ -n "$win" ] || { echo "window_session: no window"; exit 1; }
# No window manager runs: the window is put in the corner and given the keyboard by hand, and the
# keys and clicks go through the server's test extension, as a real keyboard's would.
xdotool windowmove --sync "$win" 0 0
xdotool windowfocus --sync "$win"

# Keys are given one by one with a pause, as a user types; each dialog takes its own.
keys() {
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.15
  done
}
# A click held a moment at a place of the picture (the window shows it at scale 1 from its corner).
click() {
  xdotool mousemove --sync "$1" "$2"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}
save_as() {
  keys f a Return
  for c in $(echo "$1" | sed 's/./& /g'); do keys "$c"; done
  keys Return Return
}

sleep 0.5
keys space                                       # the title
keys f n Return 3 Return 3 Return 2 Return 2 Return y
click 86 213                                     # Yes in the size confirmation, with the mouse
save_as start
keys f i Return Return Return                    # the chooser's only data file, then its message
keys f r Return r e p o r t Return Return Return # the report file and its two messages
keys r s Return 4 Return                         # Start, 4 sequences
sleep 2
save_as trained
keys Print
sleep 0.5
keys f q Return
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$pid" 2>/dev/null; then echo "window_session: the program did not end on Quit"; exit 1; fi
wait "$pid" || { echo "window_session: the program failed"; cat program.out; exit 1; }
pid=

fail() { echo "window_session: $*"; ls -l; exit 1; }
[ -f start.net ] || fail "start.net was not saved"
[ -f trained.net ] || fail "trained.net was not saved"
[ -f report.rpt ] || fail "report.rpt was not written"
[ "$(grep -c 'CURRENT TIME IS' report.rpt)" -eq 12 ] || fail "the report does not hold 12 steps"
"$batch" --data three.dat --net start.net --sequences 4 --report batch.rpt --save batch.net --quiet
cmp -s trained.net batch.net || fail "the trained network differs from the batch runner's"
cmp -s report.rpt batch.rpt || fail "the report differs from the batch runner's"
shot=$(ls screen*.png 2>/dev/null | head -n 1)
[ -n "$shot" ] || fail "Print Screen saved no picture"
python3 - "$shot" <<'EOF' || fail "the screenshot is not the program's 640x480 screen"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", data[16:24])
assert (width, height) == (640, 480), (width, height)
EOF
echo "window_session: a session in the window saved, ran, reported and took a screenshot"
