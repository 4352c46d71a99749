#!/bin/sh
# The CPU the program uses while it waits for a key, in a real window on a private X server.
# Usage: tests/toolkit/idle_cpu.sh [build dir, default build/release] [seconds, default 10]
set -eu
build=${1:-build/release}
seconds=${2:-10}
program=$build/tests/toolkit/toolkit_idle_cpu
[ -x "$program" ] || { echo "build $program first (cmake --build --preset release)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb 1280x1024x24
trap stop_xvfb EXIT INT TERM

cd examples
for mode in "" --blink --menu --message; do
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy AVALANCHE_SCALE=1 "../$program" "$seconds" $mode
done
