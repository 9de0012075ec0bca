"""The Python module against the program, each run a fresh process.

Rows "homology", on one random 2000 x 2000 mask (each element in the set
with probability 1/2, seed 1):

  * Set.from_array(mask).homology() against `vormel homology mask.npy -b`:
    time and peak memory;
  * Set.from_array(mask) against reading the same array from its .npy file.

Rows "persistence", on 4000 x 4000 uniform noise (float64 in [0, 1), seed
1):

  * vormel.persistence(a), and with cells=True, against
    `vormel persistence X.npy -o pairs.txt`: time and peak memory, the
    module's peak beside the program's plus the result array.

The module's peak is that of its whole process; the peak of a process that
only imports and loads the input is shown beside it, the part of the peak
that is the interpreter's.

    /usr/bin/python3 bench/python_module.py [--build build] [--size 2000]
        [--noise 4000] [--runs 3] [--rows homology persistence]

The module is taken from BUILD/python, the program from BUILD/vormel, and
bench_array (the engine's own comparison of the two ways of reading) from
BUILD/bench_array. The runs of the program and the module alternate."""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

PERSISTENCE_CHILD = r"""
import sys, time
import numpy as np
import vormel
a = np.load(sys.argv[1])
start = time.perf_counter()
pairs = vormel.persistence(a, cells=sys.argv[2] == "cells") if sys.argv[2] != "baseline" else a[:0]
print(time.perf_counter() - start)
print(len(pairs), pairs.nbytes)
"""

CHILD = r"""
import sys, time
import numpy as np
import vormel
mask = np.load(sys.argv[1])
what = sys.argv[2]
start = time.perf_counter()
if what == "homology":
    groups = vormel.Set.from_array(mask).homology()
elif what == "baseline":
    groups = 0
elif what == "from_array":
    groups = len(vormel.Set.from_array(mask))
else:
    groups = len(vormel.Set.read(sys.argv[1]))
print(time.perf_counter() - start)
print(groups)
"""


def run(command, env=None):
    """Wall time, peak memory in MB and standard output of one fresh process.
    The peak is told by GNU time where it is installed: the rusage of a child
    of this process counts the pages of this one it was forked with."""
    timer = shutil.which("time", path="/usr/bin")
    with tempfile.NamedTemporaryFile("r") as told:
        wrapped = [timer, "-f", "%M", "-o", told.name] + command if timer else command
        start = time.perf_counter()
        child = subprocess.Popen(wrapped, stdout=subprocess.PIPE, env=env)
        out = child.stdout.read().decode()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            sys.exit(f"python_module: {command[0]} failed ({status})")
        peak = int(told.read().split()[-1]) if timer else usage.ru_maxrss
    return wall, peak / 1024, out


def best(runs, command, env=None):
    """The least wall time and the largest peak of `runs` runs, and the last output."""
    results = [run(command, env) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results), results[-1][2]


def groups_text(groups):
    lines = []
    for d, (rank, torsion) in enumerate(groups):
        parts = ([] if rank == 0 else ["Z" if rank == 1 else f"Z^{rank}"]) + [f"Z/{t}" for t in torsion]
        lines.append(f"H{d} = " + (" + ".join(parts) if parts else "0"))
    return lines


def homology_rows(args, build, env, work):
    mask = pathlib.Path(work) / "mask.npy"
    np.save(mask, (np.random.default_rng(1).random((args.size, args.size)) < 0.5).astype(np.uint8))
    child = [sys.executable, "-c", CHILD, str(mask)]

    program = best(args.runs, [str(build / "vormel"), "homology", str(mask), "-b"])
    module = [run(child + ["homology"], env) for _ in range(args.runs)]
    inside = min(float(r[2].split("\n")[0]) for r in module)
    module_wall = min(r[0] for r in module)
    module_peak = max(r[1] for r in module)
    shown = run([str(build / "vormel"), "homology", str(mask)])[2]
    printed = [l for l in shown.splitlines() if l.startswith("H")]
    if groups_text(eval(module[-1][2].split("\n")[1])) != printed:
        sys.exit("python_module: the module and the program give other groups")

    baseline = best(args.runs, child + ["baseline"], env)[1]
    from_array = min(float(run(child + ["from_array"], env)[2].split("\n")[0]) for _ in range(args.runs))
    read = min(float(run(child + ["read"], env)[2].split("\n")[0]) for _ in range(args.runs))
    engine = subprocess.run([str(build / "bench_array"), str(mask), str(args.runs)],
                            capture_output=True, text=True, check=True).stdout

    print(f"{args.size} x {args.size} mask, uint8, half the elements in the set; "
          f"least time of {args.runs} fresh processes, largest peak")
    print(f"  {'':48} {'time':>9} {'peak':>10}")
    print(f"  {'vormel homology mask.npy -b (whole run)':48} {program[0]:8.3f}s {program[1]:8.1f}MB")
    print(f"  {'Set.from_array(mask).homology() (the call)':48} {inside:8.3f}s {module_peak:8.1f}MB"
          f"   {inside / program[0]:.2f} x the time, {module_peak / program[1]:.2f} x the memory")
    print(f"  {'  the same, whole process with imports':48} {module_wall:8.3f}s")
    print(f"  {'  the interpreter, NumPy, vormel and the mask':48} {'':9} {baseline:8.1f}MB"
          f"   the call above them: {module_peak - baseline:.1f}MB, "
          f"{(module_peak - baseline) / program[1]:.2f} x the memory")
    print(f"  {'Set.from_array(mask)':48} {from_array:8.3f}s")
    print(f"  {'Set.read(mask.npy)':48} {read:8.3f}s"
          f"   from_array takes {from_array / read:.2f} x the time")
    print("bench_array, the engine alone:")
    print("".join("  " + line + "\n" for line in engine.splitlines()), end="")


def persistence_rows(args, build, env, work):
    noise = pathlib.Path(work) / "noise.npy"
    np.save(noise, np.random.default_rng(1).random((args.noise, args.noise)))
    listing = pathlib.Path(work) / "pairs.txt"
    child = [sys.executable, "-c", PERSISTENCE_CHILD, str(noise)]
    program, module, cells = [], [], []
    # Alternated, so that a change in the machine's load falls on both.
    for _ in range(args.runs):
        program.append(run([str(build / "vormel"), "persistence", str(noise), "-o", str(listing)]))
        module.append(run(child + ["pairs"], env))
        cells.append(run(child + ["cells"], env))
    lines = sum(1 for _ in open(listing))
    baseline = run(child + ["baseline"], env)[1]

    def figures(results):
        call = min(float(r[2].split("\n")[0]) for r in results)
        count, nbytes = map(int, results[-1][2].split("\n")[1].split())
        if count != lines:
            sys.exit(f"python_module: the module gives {count} pairs, the program {lines}")
        return call, max(r[1] for r in results), nbytes / 2**20

    wall, peak = min(r[0] for r in program), max(r[1] for r in program)
    print(f"{args.noise} x {args.noise} uniform noise, float64, seed 1, {lines} pairs; "
          f"least time of {args.runs} fresh processes, alternated, largest peak")
    print(f"  {'':48} {'time':>9} {'peak':>10}")
    print(f"  {'vormel persistence noise.npy -o (whole run)':48} {wall:8.3f}s {peak:8.1f}MB")
    for name, results in (("vormel.persistence(a) (the call)", module),
                          ("vormel.persistence(a, cells=True)", cells)):
        call, module_peak, result = figures(results)
        print(f"  {name:48} {call:8.3f}s {module_peak:8.1f}MB   {call / wall:.2f} x the time; "
              f"the result {result:.1f}MB, the program's peak and it {peak + result:.1f}MB "
              f"({module_peak / (peak + result):.2f} x)")
    print(f"  {'  the interpreter, NumPy, vormel and the array':48} {'':9} {baseline:8.1f}MB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--size", type=int, default=2000)
    parser.add_argument("--noise", type=int, default=4000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rows", nargs="+", choices=["homology", "persistence"],
                        default=["homology", "persistence"])
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    with tempfile.TemporaryDirectory() as work:
        if "homology" in args.rows:
            homology_rows(args, build, env, work)
        if "persistence" in args.rows:
            persistence_rows(args, build, env, work)


main()
