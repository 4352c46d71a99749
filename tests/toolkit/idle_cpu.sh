#!/bin/sh
# The CPU the program uses while it waits for a key, in a real window on a private X server.
# Usage: tests/toolkit/idle_cpu.sh [build dir, default build/release] [seconds, default 10]
set -eu
build=${1:-build/release}
seconds=${2:-10}
program=$build/tests/toolkit/toolkit_idle_cpu
[ -x "$program" ] || { echo "build $program first (cmake --build --preset release)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

n=$(( 300 + $$ % 300 ))
while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -e /tmp/.X11-unix/X$n ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done

cd examples
for mode in "" --blink --menu --message; do
  DISPLAY=:$n SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy AVALANCHE_SCALE=1 "../$program" "$seconds" $mode
done
