#!/usr/bin/python3
"""Times `vormel homology X -b` against the read-only run `vormel getdim 9 X -b`.

Usage: bench/against_reading.py BINARY FILE... [--pairs N]

The two runs alternate, N pairs per file (default 5), so that the load of a
shared machine falls on both alike; each figure is the median of its runs:
wall time and peak resident memory (from wait4, as /usr/bin/time reports it).
"""
import os
import statistics
import subprocess
import sys
import time


def run(args):
    start = time.perf_counter()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"{' '.join(args)}: status {status}")
    return time.perf_counter() - start, usage.ru_maxrss


def main():
    args = sys.argv[1:]
    pairs = 5
    if "--pairs" in args:
        at = args.index("--pairs")
        pairs = int(args[at + 1])
        del args[at:at + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    binary, files = args[0], args[1:]
    print("| file | homology | getdim 9 | time ratio | memory ratio | load |")
    print("|---|---|---|---|---|---|")
    for f in files:
        homology, reading = [], []
        for _ in range(pairs):
            homology.append(run([binary, "homology", f, "-b"]))
            reading.append(run([binary, "getdim", "9", f, "-b"]))
        h = [statistics.median(r[k] for r in homology) for k in (0, 1)]
        g = [statistics.median(r[k] for r in reading) for k in (0, 1)]
        print(f"| {os.path.basename(f)} | {h[0]:.3f} s, {h[1] / 1024:.1f} MB "
              f"| {g[0]:.3f} s, {g[1] / 1024:.1f} MB | {h[0] / g[0]:.3f} | {h[1] / g[1]:.3f} "
              f"| {os.getloadavg()[0]:.1f} |", flush=True)


if __name__ == "__main__":
    main()
