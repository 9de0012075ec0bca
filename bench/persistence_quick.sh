#!/usr/bin/env bash
# A quick side-by-side of `vormel persistence` and the peers on the inputs of
# bench/persistence_quick.md: smoothed and uniform random values, generated
# once into DIR (default build/persistence-bench), the peers built there too.
# Each row alternates vormel and the peer RUNS times (default 3) and prints
# the medians of wall time and peak memory and their ratios.
#
#   bench/persistence_quick.sh [--quick] [--peers DIR] [DIR] [RUNS]
#
# --quick makes tiny inputs (64^2 and 12^3, into build/persistence-bench-quick,
# one run each): it checks the script in seconds, its figures say nothing.
# --peers names the folder of the peers' sources (gudhi_bitmap.cpp,
# cubicalripser/); by default ../shared/peers beside the checkout, or beside
# the main checkout of a git worktree.
#
# Needs the release build in build/, Debian's python3-numpy (and
# python3-gudhi for the GUDHI row) and g++ for the peers.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
quick=0 peers=
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=1; shift ;;
        --peers) [ $# -ge 2 ] || { echo "persistence_quick.sh: --peers needs a folder" >&2; exit 2; }
                 peers=$2; shift 2 ;;
        --*) echo "persistence_quick.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ "$quick" = 1 ]; then
    side2=64 side3=12 dir=${1:-$here/build/persistence-bench-quick} runs=${2:-1}
else
    side2=2000 side3=128 dir=${1:-$here/build/persistence-bench} runs=${2:-3}
fi
vormel=$here/build/vormel
py=/usr/bin/python3
mkdir -p "$dir"
if [ -z "$peers" ]; then
    main=$(git -C "$here" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
    for top in "$here" "${main%/*}"; do
        if [ -n "$top" ] && [ -f "$top/../shared/peers/gudhi_bitmap.cpp" ]; then
            peers=$top/../shared/peers
            break
        fi
    done
    [ -n "$peers" ] || { echo "persistence_quick.sh: no ../shared/peers; give it with --peers DIR" >&2; exit 2; }
fi
[ -x "$dir/tcubicalripser" ] || bash "$peers/cubicalripser/build.sh" "$dir"

# Smoothed noise: the mean over the cell and its 2n neighbours, wrapping,
# taken `times` times; float32 for vormel, the same values in float64 for
# the peers, which read only those.
"$py" - "$dir" "$side2" "$side3" <<'EOF'
import os, sys
import numpy as np
out, side2, side3 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(7)
def smooth(a, times):
    for _ in range(times):
        b = a.copy()
        for ax in range(a.ndim):
            b = b + np.roll(a, 1, axis=ax) + np.roll(a, -1, axis=ax)
        a = b / (1 + 2 * a.ndim)
    return a
inputs = {"s2": lambda: smooth(rng.random((side2, side2)), 4),
          "s3": lambda: smooth(rng.random((side3,) * 3), 3),
          "u3": lambda: rng.random((side3,) * 3)}
for name, make in inputs.items():
    if os.path.exists(f"{out}/{name}.npy"):
        continue
    a = make().astype(np.float32)
    np.save(f"{out}/{name}.npy", a)
    np.save(f"{out}/{name}_64.npy", a.astype(np.float64))
# The smoothed picture as a 16-bit PGM, and the same samples for the peer.
if not os.path.exists(f"{out}/s2pgm.pgm"):
    a = np.load(f"{out}/s2.npy").astype(np.float64)
    q = np.round((a - a.min()) / (a.max() - a.min()) * 65535).astype(np.uint16)
    with open(f"{out}/s2pgm.pgm", "wb") as f:
        f.write(b"P5\n%d %d\n65535\n" % (q.shape[1], q.shape[0]))
        f.write(q.astype(">u2").tobytes())
    np.save(f"{out}/s2pgm_64.npy", q.astype(np.float64))
EOF

# Median seconds and KB of RUNS runs of a command (output thrown away).
measure() {
    local times=() mems=() line
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$@" >/dev/null 2>&1
        line=$(tail -1 "$dir/time.txt")
        times+=("${line% *}")
        mems+=("${line#* }")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
    printf '%s\n' "${mems[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

row() {
    local label=$1 input=$2 flag=$3 peer=$4 file=$2.npy
    local ours theirs
    [ -e "$dir/$input.pgm" ] && file=$input.pgm
    mapfile -t ours < <(measure "$vormel" persistence "$dir/$file" $flag -o "$dir/out.txt" -b)
    mapfile -t theirs < <(measure "$dir/$peer" --maxdim 2 --output "$dir/out.csv" "$dir/${input}_64.npy")
    awk -v l="$label" -v p="$peer" -v a="${ours[0]}" -v am="${ours[1]}" -v b="${theirs[0]}" -v bm="${theirs[1]}" \
        'BEGIN { printf "%-14s vormel %6.2f s %5d MB   %-15s %6.2f s %5d MB   time %s x  memory %.2f x\n", l, a, am/1024, p, b, bm/1024, ratio(a, b), am/bm }
         function ratio(x, y) { return y > 0 ? sprintf("%.2f", x / y) : "?" }'
}

row "$side2^2" s2 "" tcubicalripser
row "$side2^2 -V" s2 -V cubicalripser
row "$side2^2 PGM" s2pgm "" tcubicalripser
row "$side3^3" s3 "" tcubicalripser
row "$side3^3 -V" s3 -V cubicalripser
row "$side3^3 uniform" u3 "" tcubicalripser
row "$side3^3 unif -V" u3 -V cubicalripser

if "$py" -c "import gudhi" 2>/dev/null; then
    gudhi_time=$("$py" - "$dir/s2_64.npy" <<'EOF'
import sys, time
import numpy as np, gudhi
a = np.load(sys.argv[1])
start = time.perf_counter()
gudhi.CubicalComplex(top_dimensional_cells=a).persistence()
print(f"{time.perf_counter() - start:.2f}")
EOF
)
    ours=$(measure "$vormel" persistence "$dir/s2.npy" -o "$dir/out.txt" -b | head -1)
    awk -v l="$side2^2" -v a="$ours" -v g="$gudhi_time" \
        'BEGIN { printf "%-14s vormel %6.2f s            GUDHI Python   %6.2f s            time %s x\n", l, a, g, g > 0 ? sprintf("%.2f", a / g) : "?" }'
fi
