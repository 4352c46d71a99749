#!/bin/sh
# Long runs byte for byte: a reference build of bench/batch_on_path on the portable path against a
# candidate build on every kernel path (report, network file, trace, summary, and a recall from the
# saved network):  scripts/compare_paths.sh REF CAND
ref=$1; cand=$2; ex=$(cd "$(dirname "$0")/../examples" && pwd)
w=$(mktemp -d); n=0; bad=0
for data in letters sequence count bar; do
 for args in "--mode continuous --sequences 5000" "--mode decay --sequences 800" "--sequences 3000 --noise 0.2" "--sequences 2000 --aval-learning 0.9 --out-learning 0.7 --out-forgetting 0.001"; do
  for seed in 3 9999; do
   # shellcheck disable=SC2086
   $ref portable --data "$ex/$data.dat" --new --seed $seed $args --report "$w/r.rpt" --save "$w/r.net" --trace "$w/r.csv" --recall > "$w/r.out" 2>&1
   for p in portable avx2-guarded avx512-guarded avx2 avx512; do
     # shellcheck disable=SC2086
     $cand $p --data "$ex/$data.dat" --new --seed $seed $args --report "$w/c.rpt" --save "$w/c.net" --trace "$w/c.csv" --recall > "$w/c.out" 2>&1
     for f in rpt net csv out; do cmp -s "$w/r.$f" "$w/c.$f" || { echo "DIFF $f $p $data $seed $args"; bad=$((bad+1)); }; done
     $ref portable --data "$ex/$data.dat" --net "$w/r.net" --no-train --sequences 50 --seed $seed --trace "$w/rr.csv" > /dev/null 2>&1
     $cand $p --data "$ex/$data.dat" --net "$w/r.net" --no-train --sequences 50 --seed $seed --trace "$w/cr.csv" > /dev/null 2>&1
     cmp -s "$w/rr.csv" "$w/cr.csv" || { echo "DIFF recall $p $data $seed $args"; bad=$((bad+1)); }
     rm -f "$w"/c.* "$w/cr.csv"; n=$((n+1))
   done
   rm -f "$w"/r.* "$w/rr.csv"
  done
 done
done
echo "compared $n runs, $bad differences"; rm -rf "$w"
