#!/bin/sh
# Without any display the program must say so and end with a failure, rather than wait unseen.
# Usage: tests/app/no_display.sh PROGRAM EXAMPLES_DIR
set -eu
program=$(readlink -f "$1")
examples=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp "$examples"/Rarrow.CUR "$examples"/Larrow.CUR "$work"/
cd "$work"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 30 "$program" \
  > out.txt 2>&1 < /dev/null || status=$?
cat out.txt
[ "$status" -ne 124 ] || { echo "no_display: the program still ran after 30 s"; exit 1; }
[ "$status" -ne 0 ] || { echo "no_display: the program ended with status 0"; exit 1; }
grep -q "No display could be opened for the window" out.txt || { echo "no_display: no message"; exit 1; }
echo "no_display: ended with status $status"
