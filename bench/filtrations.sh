#!/usr/bin/env bash
# The cost of the filtration options of `vormel persistence`: the same
# uniform random array (float64) with no option, with -s (a transform around
# the phases: it should cost nothing) and with -w (a grid that wraps along
# every axis, reduced as a whole), in 2-D and 3-D at two sizes 4x and 8x
# apart, so that the growth shows. Each row is the median of RUNS runs
# (default 3), the options taken in turn, of wall time and peak memory
# (/usr/bin/time), with -o and -b.
#
#   bench/filtrations.sh [--quick] [DIR] [RUNS]
#
# --quick makes tiny inputs (one run each): it checks the script in seconds,
# its figures say nothing. Needs the release build in build/ and Debian's
# python3-numpy.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [ "${1:-}" = --quick ]; then
    quick=1
    shift
fi
if [ "$quick" = 1 ]; then
    sizes2="64 128" sizes3="12 24" dir=${1:-$here/bench/out/filtrations-quick} runs=${2:-1}
else
    sizes2="1000 2000" sizes3="64 128" dir=${1:-$here/bench/out/filtrations} runs=${2:-3}
fi
vormel=$here/build/vormel
mkdir -p "$dir"
/usr/bin/python3 - "$dir" "$sizes2" "$sizes3" <<'EOF'
import sys
import numpy as np
out, sizes2, sizes3 = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
rng = np.random.default_rng(11)
for s in sizes2:
    np.save(f"{out}/u2_{s}.npy", rng.random((int(s), int(s))))
for s in sizes3:
    np.save(f"{out}/u3_{s}.npy", rng.random((int(s),) * 3))
EOF

# The median of the lines of numbers read.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| input | options | time | peak memory |"
echo "|---|---|---|---|"
for input in $(for s in $sizes2; do echo "u2_$s"; done) $(for s in $sizes3; do echo "u3_$s"; done); do
    for option in none -s -w; do
        : >"$dir/times" && : >"$dir/peaks"
        for _ in $(seq "$runs"); do
            flag=$option
            [ "$flag" = none ] && flag=
            /usr/bin/time -f "%e %M" -o "$dir/measure" \
                "$vormel" persistence "$dir/$input.npy" $flag -o "$dir/out.txt" -b >/dev/null
            read -r seconds kilobytes <"$dir/measure"
            echo "$seconds" >>"$dir/times"
            echo "$kilobytes" >>"$dir/peaks"
        done
        echo "| $input | $option | $(median <"$dir/times") s | $(($(median <"$dir/peaks") / 1024)) MB |"
    done
done
