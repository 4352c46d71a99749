#!/bin/sh
# The real program in its window on a private X server: the time from its start to its window on
# the screen with the title drawn, and the CPU it uses while it waits in the menu bar.
# Usage: bench/program_window.sh [build dir, default build/release] [seconds idle, default 10]
set -eu
build=$(readlink -f "${1:-build/release}")
seconds=${2:-10}
program=$build/src/app/avalanche
[ -x "$program" ] || { echo "build $program first (make release)" >&2; exit 1; }
for tool in Xvfb xdotool xwininfo; do command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }; done

. "$(dirname "$0")/../tests/support/xvfb.sh"
start_xvfb 1280x1024x24
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; stop_xvfb' EXIT INT TERM
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy AVALANCHE_SCALE=1
cd "$(dirname "$0")/../examples"

# Start-up: five starts, each from exec to its window viewable (the title is drawn a fraction of a
# millisecond later and shown as the program waits for its key). The window is looked for as
# often as a look can be made, which adds a few milliseconds.
for run in 1 2 3 4 5; do
  t0=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -name "Avalanche network simulator" 2>/dev/null | grep -q IsViewable; do :; done
  t1=$(date +%s%N)
  echo "start-up to the title: $(( (t1 - t0) / 1000000 )) ms"
  kill $pid; wait $pid 2>/dev/null || true
  pid=
done

# Idle: past the title into the menu bar, then the CPU of the waiting program.
"$program" >/dev/null 2>&1 &
pid=$!
win=$(xdotool search --sync --onlyvisible --name "Avalanche network simulator" | head -n 1)
xdotool windowfocus --sync "$win"
xdotool key space
sleep 1
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
c0=$(ticks)
sleep "$seconds"
c1=$(ticks)
hz=$(getconf CLK_TCK)
echo "idle in the menu bar: $(awk -v d=$((c1 - c0)) -v hz=$hz -v s=$seconds 'BEGIN { printf "%.2f", 100 * d / hz / s }')% of one core over $seconds s"
