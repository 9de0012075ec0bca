#!/usr/bin/env bash
# A quick side-by-side of `vormel persistence` and the peers on the inputs of
# bench/persistence.md: smoothed and uniform random values, generated once
# into DIR (default build/persistence-bench), the peers built there too.
# Each row alternates vormel and the peer RUNS times (default 3) and prints
# the medians of wall time and peak memory and their ratios.
#
#   bench/persistence_quick.sh [DIR] [RUNS]     (PEERS=folder of the peers' source)
#
# Needs the release build in build/, Debian's python3-numpy (and
# python3-gudhi for the GUDHI row) and g++ for the peers.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build/persistence-bench}
runs=${2:-3}
vormel=$here/build/vormel
py=/usr/bin/python3
mkdir -p "$dir"
# The peers' source: PEERS, by default the shared folder beside the checkouts.
peers=${PEERS:-/work/shared/peers}
[ -x "$dir/tcubicalripser" ] || bash "$peers/cubicalripser/build.sh" "$dir"

# Smoothed noise: the mean over the cell and its 2n neighbours, wrapping,
# taken `times` times; float32 for vormel, the same values in float64 for
# the peers, which read only those.
"$py" - "$dir" <<'EOF'
import os, sys
import numpy as np
out = sys.argv[1]
rng = np.random.default_rng(7)
def smooth(a, times):
    for _ in range(times):
        b = a.copy()
        for ax in range(a.ndim):
            b = b + np.roll(a, 1, axis=ax) + np.roll(a, -1, axis=ax)
        a = b / (1 + 2 * a.ndim)
    return a
inputs = {"s2000": lambda: smooth(rng.random((2000, 2000)), 4),
          "s128": lambda: smooth(rng.random((128, 128, 128)), 3),
          "u128": lambda: rng.random((128, 128, 128))}
for name, make in inputs.items():
    if os.path.exists(f"{out}/{name}.npy"):
        continue
    a = make().astype(np.float32)
    np.save(f"{out}/{name}.npy", a)
    np.save(f"{out}/{name}_64.npy", a.astype(np.float64))
# The smoothed picture as a 16-bit PGM, and the same samples for the peer.
if not os.path.exists(f"{out}/s2000pgm.pgm"):
    a = np.load(f"{out}/s2000.npy").astype(np.float64)
    q = np.round((a - a.min()) / (a.max() - a.min()) * 65535).astype(np.uint16)
    with open(f"{out}/s2000pgm.pgm", "wb") as f:
        f.write(b"P5\n%d %d\n65535\n" % (q.shape[1], q.shape[0]))
        f.write(q.astype(">u2").tobytes())
    np.save(f"{out}/s2000pgm_64.npy", q.astype(np.float64))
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
        'BEGIN { printf "%-14s vormel %6.2f s %5d MB   %-15s %6.2f s %5d MB   time %.2f x  memory %.2f x\n", l, a, am/1024, p, b, bm/1024, a/b, am/bm }'
}

row "2000^2" s2000 "" tcubicalripser
row "2000^2 -V" s2000 -V cubicalripser
row "2000^2 PGM" s2000pgm "" tcubicalripser
row "128^3" s128 "" tcubicalripser
row "128^3 -V" s128 -V cubicalripser
row "128^3 uniform" u128 "" tcubicalripser
row "128^3 unif -V" u128 -V cubicalripser

if "$py" -c "import gudhi" 2>/dev/null; then
    gudhi_time=$("$py" - "$dir/s2000_64.npy" <<'EOF'
import sys, time
import numpy as np, gudhi
a = np.load(sys.argv[1])
start = time.perf_counter()
gudhi.CubicalComplex(top_dimensional_cells=a).persistence()
print(f"{time.perf_counter() - start:.2f}")
EOF
)
    ours=$(measure "$vormel" persistence "$dir/s2000.npy" -o "$dir/out.txt" -b | head -1)
    awk -v a="$ours" -v g="$gudhi_time" \
        'BEGIN { printf "%-14s vormel %6.2f s            GUDHI Python   %6.2f s            time %.2f x\n", "2000^2", a, g, a/g }'
fi
