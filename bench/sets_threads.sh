#!/usr/bin/env bash
# The time and peak memory of `closedhull -o F` and `homology` of a grid of
# unit cubes (bench/gen.py grid3 S: S^3 cubes, about 70 % of them) on one
# thread and on all the cores of a fixed set of cores, the runs of each
# command alternating between the two, RUNS rounds (default 3). Prints per
# command the median seconds, the range and the median peak, the ratio of all
# the cores to one thread, and the load before and after; checks that every
# run gives the bytes of the first one-thread run.
#
#   bench/sets_threads.sh [--cores LIST] [--size S] [--out DIR] [RUNS]
#
# LIST is a taskset core list (default: every core of the machine); the
# default of -j is then all of them. The file F is written into DIR (default
# /dev/shm): the program writes a file to the disk and flushes it before it
# renames it into place, so that on a disk the flush of its 1.5 GB is timed
# more than the program.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
vormel=${VORMEL:-$here/build/vormel}
cores=0-$(($(nproc) - 1)) size=200 out=/dev/shm
while [ $# -gt 0 ]; do
    case $1 in
        --cores) cores=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        *) break ;;
    esac
done
runs=${1:-3}
work=$(mktemp -d)
files=$(mktemp -d "$out/sets_threads.XXXXXX")
trap 'rm -rf "$work" "$files"' EXIT
/usr/bin/python3 "$here/bench/gen.py" grid3 "$size" "$work/grid.txt" >/dev/null
all=$(taskset -c "$cores" nproc)
echo "grid3 $size, cores $cores ($all), load before: $(uptime | sed 's/.*load average: //')"
for r in $(seq "$runs"); do
    for j in 1 all; do
        option=
        [ "$j" = 1 ] && option="-j 1"
        for command in closedhull homology; do
            if [ "$command" = closedhull ]; then
                # shellcheck disable=SC2086
                taskset -c "$cores" /usr/bin/time -f "%e %M" -o "$work/t" "$vormel" closedhull \
                    "$work/grid.txt" -o "$files/hull$j.txt" -b $option >/dev/null
                result=$files/hull$j.txt
            else
                # shellcheck disable=SC2086
                taskset -c "$cores" /usr/bin/time -f "%e %M" -o "$work/t" "$vormel" homology \
                    "$work/grid.txt" $option | grep -v '^(Time used' >"$work/homology$j.txt"
                result=$work/homology$j.txt
            fi
            echo "$command $j $(cat "$work/t")" >>"$work/times"
            reference=$work/$command.reference
            if [ ! -e "$reference" ]; then
                mv "$result" "$reference"
            elif ! cmp -s "$result" "$reference"; then
                echo "sets_threads.sh: $command with -j $j gives other bytes" >&2
                exit 1
            else
                rm -f "$result"
            fi
        done
    done
done
echo "load after: $(uptime | sed 's/.*load average: //')"
/usr/bin/python3 - "$work/times" "$all" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    command, j, t, m = line.split()
    rows.setdefault((command, j), []).append((float(t), int(m)))
for command in ("closedhull", "homology"):
    one = statistics.median(t for t, _ in rows[(command, "1")])
    for j in ("1", "all"):
        ts = [t for t, _ in rows[(command, j)]]
        med = statistics.median(ts)
        label = "-j 1" if j == "1" else "all %s" % sys.argv[2]
        print("%-10s %-7s %6.2f s [%.2f-%.2f]  x%.2f of -j 1  %5.0f MB" % (
            command, label, med, min(ts), max(ts), med / one,
            statistics.median(m for _, m in rows[(command, j)]) / 1024))
PY
