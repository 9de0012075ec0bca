#!/usr/bin/env bash
# vormel-mpi over K ranks of this machine against vormel itself, on a
# smoothed random volume (persistence) and its mask above the median
# (homology): the wall time of the whole run (the launch of mpirun
# included), the peak memory of rank 0 and of the largest other rank, and
# whether the output is vormel's, byte for byte (the time line aside).
# Each rank has one thread (-j 1) and the ranks are not bound, so that the
# rows differ by the ranks alone.
#
#   bench/mpi_ranks.sh [--quick] [SIDE] [RANKS...]
#
# SIDE defaults to 256 (the volume is SIDE^3 float32), RANKS to 1 2 4 8;
# --quick is SIDE 48, ranks 1 and 3: it checks the script in seconds. The
# inputs are made once in build/mpi-bench (Debian's python3-numpy). Needs
# the release build in build/ with vormel-mpi, and /usr/bin/time.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
side=256
ranks=(1 2 4 8)
if [ "${1:-}" = --quick ]; then
    side=48 ranks=(1 3)
    shift
fi
[ $# -gt 0 ] && { side=$1; shift; }
[ $# -gt 0 ] && ranks=("$@")
vormel=$here/build/vormel
mpi=$here/build/vormel-mpi
[ -x "$mpi" ] || { echo "mpi_ranks.sh: no $mpi: build with Open MPI installed" >&2; exit 2; }
dir=$here/build/mpi-bench
mkdir -p "$dir"
root=()
[ "$(id -u)" -eq 0 ] && root=(--allow-run-as-root)

/usr/bin/python3 - "$dir" "$side" <<'PY'
import os, sys
import numpy as np
out, side = sys.argv[1], int(sys.argv[2])
if not os.path.exists(f"{out}/s{side}.npy"):
    rng = np.random.default_rng(7)
    a = rng.random((side,) * 3)
    for _ in range(3):
        b = a.copy()
        for ax in range(3):
            b = b + np.roll(a, 1, axis=ax) + np.roll(a, -1, axis=ax)
        a = b / 7
    a = a.astype(np.float32)
    np.save(f"{out}/s{side}.npy", a)
    np.save(f"{out}/m{side}.npy", (a > np.median(a)).astype(np.uint8))
PY

mask() { sed 's/(Time used: [0-9]* seconds\.)/(Time used: N seconds.)/'; }
# run NAME K ARGS...: K 0 is vormel itself. Prints "seconds rank0_MB others_MB same".
run() {
    local name=$1 k=$2
    shift 2
    rm -f "$dir"/peak.*
    local start end
    start=$(date +%s.%N)
    if [ "$k" = 0 ]; then
        /usr/bin/time -f %M -o "$dir/peak.0" "$vormel" "$@" >"$dir/$name.out"
    else
        mpirun -q "${root[@]}" --oversubscribe --bind-to none -n "$k" \
            sh -c 'exec /usr/bin/time -f %M -o "$0.$OMPI_COMM_WORLD_RANK" "$@"' "$dir/peak" \
            "$mpi" "$@" >"$dir/$name.out"
    fi
    end=$(date +%s.%N)
    local zero others=0 p
    zero=$(cat "$dir/peak.0")
    for p in "$dir"/peak.*; do
        [ "$p" = "$dir/peak.0" ] && continue
        [ "$(cat "$p")" -gt "$others" ] && others=$(cat "$p")
    done
    local same=-
    if [ "$k" != 0 ]; then
        same=no
        cmp -s <(mask <"$dir/$name.out") <(mask <"$dir/$name.ref") && same=yes
    else
        cp "$dir/$name.out" "$dir/$name.ref"
    fi
    printf '%.2f %d %d %s\n' "$(echo "$end - $start" | bc)" $((zero / 1024)) $((others / 1024)) "$same"
}

cd "$dir"
echo "| run | ranks | wall s | rank 0 peak MB | other ranks' peak MB | output as vormel's |"
echo "|---|---|---|---|---|---|"
for what in "persistence s$side.npy -j 1 -b -o pairs.txt" "homology m$side.npy -j 1"; do
    # shellcheck disable=SC2086
    set -- $what
    name=$1
    read -r t z o s <<<"$(run "$name" 0 "$@")"
    echo "| vormel $what | 1 process | $t | $z | - | - |"
    [ "$name" = persistence ] && cp pairs.txt pairs.ref
    for k in "${ranks[@]}"; do
        read -r t z o s <<<"$(run "$name" "$k" "$@")"
        [ "$name" = persistence ] && ! cmp -s pairs.txt pairs.ref && s="no (file)"
        echo "| vormel-mpi $what | $k | $t | $z | $o | $s |"
    done
done
