#!/usr/bin/env python3
"""Two builds of vormel side by side: the same outputs, and the time of each.

Usage: compare_builds.py BEFORE AFTER [--runs N] [--quick] [--out DIR]

BEFORE and AFTER are two built programs (for example an older commit's
build/vormel and this checkout's). On the bench workloads (gen.py's closed
grids in two and three axes, a pair of mixes, a picture, and arrays of
smoothed and uniform values for persistence, with and without -V) every
command is run by both programs in alternating order, N times each (default
5), each run writing its result with -o; the outputs of the two must be the
same bytes. Prints one row a command: the median and the range of each
program's wall time and their ratio (AFTER over BEFORE), and the peak memory.
A row whose outputs differ is marked DIFFERENT and the exit status is 1.
"""

import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import gen  # noqa: E402


def workloads(out, quick):
    """The input files, made once: name -> path."""
    s2, s3, sp, spic, sv2, sv3 = (24, 8, 24, 32, 64, 12) if quick else (1000, 95, 1000, 2000, 1000, 64)
    files = {}

    def text(name, kind, size):
        path = os.path.join(out, name)
        if not os.path.exists(path):
            gen.write_text(path, gen.make(kind, size)[0][0])
        files[name] = path

    text("grid2.txt", "grid2", s2)
    text("grid3.txt", "grid3", s3)
    a, b = os.path.join(out, "pairA.txt"), os.path.join(out, "pairB.txt")
    if not os.path.exists(b):
        (ta, _, _), (tb, _, _) = gen.make("pair2", sp)
        gen.write_text(a, ta)
        gen.write_text(b, tb)
    files["pairA.txt"], files["pairB.txt"] = a, b
    pbm = os.path.join(out, "picture.pbm")
    if not os.path.exists(pbm):
        subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), "picture2", str(spic), pbm,
                        os.path.join(out, "picture.png"), os.path.join(out, "picture.npy"),
                        os.path.join(out, "picture.txt")], check=True)
    files["picture.pbm"] = pbm
    values = os.path.join(out, "values.py")
    with open(values, "w") as f:
        f.write(VALUES)
    for name, shape, smooth in [("smooth2.npy", (sv2, sv2), 4), ("uniform2.npy", (sv2, sv2), 0),
                                ("smooth3.npy", (sv3,) * 3, 2), ("uniform3.npy", (sv3,) * 3, 0)]:
        path = os.path.join(out, name)
        if not os.path.exists(path):
            subprocess.run(["/usr/bin/python3", values, path, repr(shape), str(smooth)], check=True)
        files[name] = path
    return files


# Arrays of float32 values: uniform, or smoothed by repeated box blurs (close to
# a Gaussian of that sigma), seeded; numpy alone.
VALUES = r'''
import ast, sys
import numpy as np
path, shape, sigma = sys.argv[1], ast.literal_eval(sys.argv[2]), float(sys.argv[3])
a = np.random.default_rng(1).random(shape, dtype=np.float32)
if sigma > 0:
    width = max(1, int(round(sigma * 3 ** 0.5)))
    for _ in range(3):
        for axis in range(a.ndim):
            c = np.cumsum(np.pad(a, [(width + 1, width) if i == axis else (0, 0) for i in range(a.ndim)],
                                 mode="edge"), axis=axis, dtype=np.float64)
            hi = np.take(c, range(2 * width + 1, c.shape[axis]), axis=axis)
            lo = np.take(c, range(0, c.shape[axis] - 2 * width - 1), axis=axis)
            a = ((hi - lo) / (2 * width + 1)).astype(np.float32)
np.save(path, a)
'''


def commands(files):
    one = ["closedhull", "openhull", "freefaces", "topobounds", "properfaces", "maximalfaces",
           "homology"]
    rows = [([c, files["grid3.txt"]], "grid3 " + c) for c in one]
    rows += [([c, files["grid2.txt"]], "grid2 " + c) for c in ("closedhull", "homology", "freefaces")]
    rows += [([c, files["pairA.txt"], files["pairB.txt"]], "pair2 " + c)
             for c in ("union", "intersection", "disjunion")]
    rows += [(["closedhull", files["picture.pbm"]], "picture closedhull"),
             (["homology", files["picture.pbm"]], "picture homology")]
    for name in ("smooth2.npy", "uniform2.npy", "smooth3.npy", "uniform3.npy"):
        rows += [(["persistence", files[name]], name + " persistence"),
                 (["persistence", files[name], "-V"], name + " persistence -V")]
    return rows


def run(program, args, output):
    """(wall seconds, peak KB) of one run writing its result to output."""
    timing = output + ".time"
    subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", timing, program] + args +
                   ["-o", output, "-b"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(timing) as f:
        wall, peak = f.read().split()[-2:]
    return float(wall), int(peak)


def main(argv):
    quick = "--quick" in argv
    runs = 1 if quick else 5
    out = os.path.join(HERE, "out", "compare")
    for i, a in enumerate(argv):
        if a == "--runs":
            runs = int(argv[i + 1])
        if a == "--out":
            out = argv[i + 1]
    args = [a for i, a in enumerate(argv)
            if not a.startswith("--") and (i == 0 or argv[i - 1] not in ("--runs", "--out"))]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    before, after = (os.path.abspath(p) for p in args)
    os.makedirs(out, exist_ok=True)
    files = workloads(out, quick)
    differ = False
    print(f"{'row':<28} {'before s (range)':>20} {'after s (range)':>20} {'ratio':>6} "
          f"{'before MB':>9} {'after MB':>9}")
    for command, name in commands(files):
        times = {before: [], after: []}
        peaks = {before: 0, after: 0}
        outputs = {before: os.path.join(out, "before.out"), after: os.path.join(out, "after.out")}
        for k in range(runs):
            order = (before, after) if k % 2 == 0 else (after, before)
            for program in order:
                wall, peak = run(program, command, outputs[program])
                times[program].append(wall)
                peaks[program] = max(peaks[program], peak)
        with open(outputs[before], "rb") as f1, open(outputs[after], "rb") as f2:
            same = f1.read() == f2.read()
        differ |= not same
        mb, ma = statistics.median(times[before]), statistics.median(times[after])
        ratio = f"{ma / mb:.2f}" if mb > 0 else "?"
        print(f"{name:<28} {mb:>7.2f} ({min(times[before]):.2f}-{max(times[before]):.2f})"
              f" {ma:>7.2f} ({min(times[after]):.2f}-{max(times[after]):.2f})"
              f" {ratio:>6} {peaks[before] / 1024:>9.0f} {peaks[after] / 1024:>9.0f}"
              + ("" if same else "  DIFFERENT"), flush=True)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
