#!/usr/bin/env bash
# The time and peak memory of `vormel persistence` over numbers of threads,
# the runs of each input alternating between the thread counts, RUNS rounds
# (default 3); prints per input and count the median seconds, the range and
# the median peak, and checks that every count gives the one-thread pairs.
#
#   bench/threads_curve.sh [-v] [--counts "1 2 4 8 15"] [RUNS] INPUT.npy...
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
vormel=${VORMEL:-$here/build/vormel}
values= counts="1 2 4 8 15"
while [ $# -gt 0 ]; do
    case $1 in
        -v) values=-v; shift ;;
        --counts) counts=$2; shift 2 ;;
        *) break ;;
    esac
done
runs=3
case ${1:-} in ''|*[!0-9]*) ;; *) runs=$1; shift ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for input in "$@"; do
    for r in $(seq "$runs"); do
        for j in $counts; do
            /usr/bin/time -f "%e %M" -o "$work/t" "$vormel" persistence "$input" $values -j "$j" \
                -o "$work/p$j.txt" >/dev/null
            echo "$j $(cat "$work/t")" >>"$work/times"
            if [ "$j" != "${counts%% *}" ] && ! cmp -s "$work/p$j.txt" "$work/p${counts%% *}.txt"; then
                echo "threads_curve.sh: $input with -j $j gives other pairs" >&2
                exit 1
            fi
        done
    done
    /usr/bin/python3 - "$input" "$values" "$work/times" <<'PY'
import statistics, sys
name, values, path = sys.argv[1], sys.argv[2], sys.argv[3]
rows = {}
for line in open(path):
    j, t, m = line.split()
    rows.setdefault(int(j), []).append((float(t), int(m)))
one = statistics.median(t for t, _ in rows[min(rows)])
for j in sorted(rows):
    ts = [t for t, _ in rows[j]]
    med = statistics.median(ts)
    print("%-28s %-3s -j %-3d %7.2f s [%.2f-%.2f]  x%.2f of -j %d  %7.0f MB" % (
        name.split('/')[-1], values or "-T", j, med, min(ts), max(ts), med / one, min(rows),
        statistics.median(m for _, m in rows[j]) / 1024))
PY
    rm -f "$work/times"
done
