#!/bin/sh
# The network without a screen: the core-only program, linked with no toolkit, graphics, libpng or
# SDL, gives the batch runner's summary and network bytes for the same seed.
#   core_only.sh CORE_ONLY BATCH EXAMPLES
set -eu
core=$1 batch=$2 examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ldd "$core" | grep -Ei 'libSDL|libpng'; then
  echo "the core-only program links a screen library" >&2
  exit 1
fi
if nm -C "$core" | grep -E ' [TtW] (initgraph|MenuMsg|GM_init|showAll|png_)'; then
  echo "the core-only program holds screen code" >&2
  exit 1
fi

for run in "letters.dat 10 7 30" "bar.dat 8 1234 5" "count.dat 3 65535 12" "sequence.dat 1 0 99"; do
  set -- $run
  "$core" "$examples/$1" "$2" "$3" "$4" "$work/core.net" > "$work/core.out"
  "$batch" --data "$examples/$1" --new --mid "$2" --seed "$3" --sequences "$4" --save "$work/batch.net" |
    grep -v '^seed: ' > "$work/batch.out"
  cmp "$work/core.out" "$work/batch.out" || { echo "summaries differ for $run" >&2; diff "$work/core.out" "$work/batch.out" >&2; exit 1; }
  cmp "$work/core.net" "$work/batch.net" || { echo "networks differ for $run" >&2; exit 1; }
done
echo "the network alone gives the batch runner's bits"
