#!/bin/sh
# Runs the same experiments through two builds of the batch runner (GCC and Clang) and requires the
# same summary, report and network file, byte for byte.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 BATCH_RUNNER_A BATCH_RUNNER_B" >&2
  exit 2
fi
a=$1
b=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$here/../../examples/sequence.dat"

run() {
  out=$1; shift
  mkdir -p "$out"
  "$@" --report "$out/run.rpt" --save "$out/run.net" > "$out/stdout"
}

count=0
for seed in 1 77 4242 65535; do
  for args in "--mode continuous --sequences 30" "--mode decay --sequences 3" "--mode pass" \
              "--sequences 12 --noise 0.3" "--sequences 20 --aval-learning 0.9 --out-learning 0.7 --out-threshold 0.1"; do
    for mid in 1 3 10; do
      # shellcheck disable=SC2086
      run "$work/a" "$a" --data "$data" --new --mid $mid --seed $seed $args
      # shellcheck disable=SC2086
      run "$work/b" "$b" --data "$data" --new --mid $mid --seed $seed $args
      for f in stdout run.rpt run.net; do
        if ! cmp -s "$work/a/$f" "$work/b/$f"; then
          echo "exactness: $f differs for --mid $mid --seed $seed $args" >&2
          exit 1
        fi
      done
      # Recall from the saved network too.
      "$a" --data "$data" --net "$work/a/run.net" --no-train --sequences 3 --seed $seed > "$work/a/recall"
      "$b" --data "$data" --net "$work/b/run.net" --no-train --sequences 3 --seed $seed > "$work/b/recall"
      cmp -s "$work/a/recall" "$work/b/recall" || { echo "exactness: recall differs" >&2; exit 1; }
      rm -rf "$work/a" "$work/b"
      count=$((count + 1))
    done
  done
done
echo "exactness: $count experiments agree bit for bit"
