#!/usr/bin/env python3
"""`vormel persistence` on one thread and on all cores beside the persistence peers.

Usage: persistence_peers.py [VORMEL] [--runs N] [--quick] [--only TEXT] [--big]
                            [--threads N] [--out DIR] [--peers DIR] [--peer-build DIR]
                            [--flash-git DIR] [--oineus-git DIR] [--oineus-max-gb G]
                            [--timeout SECONDS]
       persistence_peers.py selftest

VORMEL is the built program (default: $VORMEL, else build/vormel of this
repository).  For every input and construction (values on the squares, and on
the points with -V) the tools run in turn, round after round (A B C ... A B C
..., N rounds, default 3), each under /usr/bin/time:

  vormel -j 1 and vormel -j N (N: --threads, default every core this process
  may use); Cubical Ripser from ../shared/peers/cubicalripser (one thread);
  the threaded Cubical Ripser of ../shared/peers/cubicalripser-threads with
  --threads 1 (on 2-D inputs only: its threads act on 1-D and 2-D grids, a 3-D
  run is the same one-thread run whatever the count) and --threads N; the
  fastest published method for values on the points (FlashCubical, Z/2, the
  points construction only); Oineus with 1 and N threads, where its cells fit
  in --oineus-max-gb (default 6; about 170 bytes a cell).

Per tool the report gives the median wall seconds, their range, the median
peak, and the ratio that its goal is about: vormel -j N over vormel -j 1 on
vormel's rows, vormel -j 1 over a one-thread peer, vormel -j N over a
multi-threaded one; for the Python peers (FlashCubical, Oineus) over their
compute alone, timed inside the process (shown beside the wall time), which
leaves out starting Python, importing and reading the array.  It checks that vormel -j N writes the listing of -j 1
byte for byte and that every peer's pairs agree with vormel's (per dimension
the same number of pairs that last, and the sorted births and deaths alike up
to the peer's printed digits), then the goals, and the growth of vormel's time
over 2-D noise from 1024^2 to 4000^2 against the growth of the pixels.

The inputs are seeded numpy arrays (float32 for vormel, FlashCubical and
Oineus; the same values in float64 for Cubical Ripser, which reads only
those): smooth2_2000 (a Gaussian of sigma 4 over uniform noise, by FFT,
periodic, scaled to [0, 1]), noise2_1024, noise2_4000 (uniform), smooth3_128,
smooth3_256 (sigma 2) and noise3_128.  --big adds smooth3_1024, a 4 GB
float32 volume made in place by bench/smooth_volume.py (vormel alone, -j 1 and -j N: it needs up to
20 GB; the peers would need several times that).

Inputs, listings and the report go to OUT (default build/persistence-peers,
or build/persistence-peers-quick with --quick).  The peers are built once into
--peer-build (default build/persistence-peers/peers), from ../shared/peers
beside the checkout (or the main checkout) or --peers DIR:
Cubical Ripser by the build.sh beside each source; FlashCubical from the
git directory of its fetched repository (--flash-git, default the mirror of
github:T-prog123/FlashCubical when present), its 3-D lookup table written by
bench/flash_lookup_tables.cpp from the builder of its first commit and checked
against the blob its newest commit names; Oineus from its fetched repository
(--oineus-git) with CMake and Ninja, Boost and TBB from Debian.  A peer that
cannot be built is left out with its reason in the report.  --quick uses tiny
inputs and one round: it checks the harness in a minute, its figures say
nothing.  The report goes to the console and to OUT/persistence_peers.md;
progress to the error stream.
"""

import glob
import math
import os
import shutil
import statistics
import subprocess
import sys
import sysconfig
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import peers  # noqa: E402  (timing, smoothing, the readers and comparisons of pairs)
import table  # noqa: E402

FLASH_GIT = "/work/.mirror/T-prog123+FlashCubical/repo"
OINEUS_GIT = "/work/.mirror/anigmetov+oineus/repo"
FLASH_FIRST = "7a2aeec"          # the commit whose runtime builder makes the lookup tables
FLASH_3D_BLOB = "f56e346e"       # the start of the blob hash of the 3-D table its newest commit names
OINEUS_BYTES_PER_CELL = 170
PIXEL_GROWTH_LIMIT = 1.1         # 2-D noise: time may grow at most this much faster than the pixels

# name: (shape, sigma or None for uniform noise); quick sizes check the harness
INPUTS = {
    "full": {"smooth2_2000": ((2000, 2000), 4.0), "noise2_1024": ((1024, 1024), None),
             "noise2_4000": ((4000, 4000), None), "smooth3_128": ((128,) * 3, 2.0),
             "smooth3_256": ((256,) * 3, 2.0), "noise3_128": ((128,) * 3, None)},
    "quick": {"smooth2_2000": ((64, 64), 4.0), "noise2_1024": ((32, 32), None),
              "noise2_4000": ((125, 125), None), "smooth3_128": ((12,) * 3, 2.0),
              "smooth3_256": ((24,) * 3, 2.0), "noise3_128": ((12,) * 3, None)},
}
BIG = ("smooth3_1024", (1024,) * 3, 2.0)
BIG_QUICK = ("smooth3_1024", (40,) * 3, 2.0)
# vormel -j N over -j 1, per input (both constructions); the others have no goal
THREAD_GOALS = {"smooth3_256": 0.15, "noise3_128": 0.15, "smooth2_2000": 0.25, "noise2_4000": 0.25}
GOAL_FLASH = 0.8        # vormel -j 1 over the fastest published method
GOAL_RIPSER = 0.25      # vormel -j 1 over Cubical Ripser on one thread
GOAL_THREADED = 0.1     # vormel -j N over the best multi-threaded peer at its best count
CONSTRUCTIONS = (("squares", []), ("points", ["-V"]))


def progress(msg):
    sys.stderr.write(msg + "\n")
    sys.stderr.flush()


def die(msg):
    sys.stderr.write("persistence_peers.py: %s\n" % msg)
    sys.exit(2)


def run(argv, log, cwd=None, env=None):
    """A build step with its console in log; True when it succeeded."""
    with open(log, "ab") as f:
        f.write(("$ %s\n" % " ".join(argv)).encode())
        f.flush()
        return subprocess.run(argv, stdout=f, stderr=subprocess.STDOUT, cwd=cwd, env=env).returncode == 0


def git(gitdir, *args):
    return subprocess.run(["git", "--git-dir=" + gitdir] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout


# ---------------------------------------------------------------------------
# Inputs.

def rng_of(seed, name):
    import numpy as np
    return np.random.default_rng([seed, sum(map(ord, name)), len(name)])


def make_input(name, shape, sigma, seed):
    import numpy as np
    r = rng_of(seed, name)
    if sigma is None:
        return r.random(shape, dtype=np.float32)
    return peers.smooth(r.random(shape), sigma).astype(np.float32)


def inputs(sizes, big, seed, data):
    """name -> (float32 .npy, float64 .npy or None, number of axes); files of an
    earlier run with the same recipe are used again."""
    import numpy as np
    out = {}
    stamp = os.path.join(data, "inputs.stamp")
    recipe = "seed %d %r\n" % (seed, sorted(sizes.items()))
    fresh = peers.read_text(stamp) == recipe
    if os.path.exists(stamp):
        os.remove(stamp)
    for name, (shape, sigma) in sizes.items():
        own, wide = (os.path.join(data, name + e) for e in (".npy", ".f64.npy"))
        out[name] = (own, wide, len(shape))
        if fresh and os.path.exists(own) and os.path.exists(wide):
            continue
        progress("input %s: %s %s" % (name, "x".join(map(str, shape)),
                                      "uniform" if sigma is None else "smoothed, sigma %g" % sigma))
        a = make_input(name, shape, sigma, seed)
        np.save(own, a)
        np.save(wide, a.astype(np.float64))
    with open(stamp, "w") as f:
        f.write(recipe)
    if big:
        name, shape, sigma = big
        own = os.path.join(data, "%s.s%d.npy" % (name, seed))
        if not os.path.exists(own):
            progress("input %s: %s smoothed by bench/smooth_volume.py (4 GB at full size)" % (
                name, "x".join(map(str, shape))))
            subprocess.run([sys.executable, os.path.join(HERE, "smooth_volume.py"), own + ".part", str(shape[0]),
                            str(sigma), str(seed)], check=True)
            os.replace(own + ".part", own)
        out[name] = (own, None, 3)
    return out


# ---------------------------------------------------------------------------
# Peers.

# The Python peers, timed as a process: read the array, compute every pair,
# save them as (dimension, birth, death) rows of a .npy; the compute alone goes
# to the console as "compute S".
PY_PEER = r"""import sys, time
import numpy as np
which, src, construction, threads, out = sys.argv[1:6]
threads = int(threads)
a = np.load(src)
if which == "flash":
    import flash_cubical as fc
    t = time.perf_counter()
    v = fc.compute(a).values
    took = time.perf_counter() - t
    pairs = np.column_stack([v[:, 2], v[:, 0], v[:, 1]])
else:
    import oineus
    t = time.perf_counter()
    fil = oineus.cube_filtration(a, values_on="vertices" if construction == "points" else "cells",
                                 n_threads=threads)
    p = oineus.ReductionParams()
    p.n_threads = threads
    dgms = oineus.reduce(fil, p, dualize=False).diagram(fil, include_inf_points=True)
    took = time.perf_counter() - t
    rows = []
    for d in range(a.ndim):
        pts = np.asarray(dgms.in_dimension(d), dtype=np.float64).reshape(-1, 2)
        rows.append(np.column_stack([np.full(len(pts), d, dtype=np.float64), pts]))
    pairs = np.concatenate(rows)
np.save(out, pairs)
print("compute %.4f" % took)
"""


class Peers:
    """What was built, and why the rest was not."""

    def __init__(self):
        self.cr = self.crt = self.flash = self.oineus = None
        self.notes = []


def build_ripser(src, out, log):
    progs = [os.path.join(out, p) for p in ("tcubicalripser", "cubicalripser")]
    sources = glob.glob(os.path.join(src, "*.cpp")) + glob.glob(os.path.join(src, "*.h"))
    if any(peers.newer(p, *sources) for p in progs):
        progress("building %s into %s" % (src, out))
        os.makedirs(out, exist_ok=True)
        if not run(["bash", os.path.join(src, "build.sh"), out], log):
            return None
    return {"squares": progs[0], "points": progs[1]}


def build_flash(gitdir, out, log):
    """FlashCubical's HEAD extracted file by file, its lookup tables made again
    by the first commit's builder (the 3-D one is not in the snapshot) and
    checked, and its _core built with the g++ line of ../shared/peers; the
    folder to put on PYTHONPATH, or the reason it could not be had."""
    src = os.path.join(out, "flash")
    core = os.path.join(src, "src", "flash_cubical", "_core" + sysconfig.get_config_var("EXT_SUFFIX"))
    if os.path.exists(core) and os.path.exists(os.path.join(src, "built.stamp")):
        return os.path.join(src, "src"), None
    if not os.path.isdir(gitdir):
        return None, "no fetched repository at %s (fetch github:T-prog123/FlashCubical)" % gitdir
    progress("building FlashCubical into %s" % src)
    for path in git(gitdir, "ls-tree", "-r", "--name-only", "HEAD").decode().split():
        dest = os.path.join(src, path)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        r = subprocess.run(["git", "--git-dir=" + gitdir, "show", "HEAD:" + path], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            with open(dest, "wb") as f:
                f.write(r.stdout)
    first = os.path.join(out, "flash-first", "cpp", "zero_lookup", "runtime")
    os.makedirs(first, exist_ok=True)
    for f in ("zero_table.cpp", "zero_table.hpp"):
        with open(os.path.join(first, f), "wb") as w:
            w.write(git(gitdir, "show", "%s:cpp/zero_lookup/runtime/%s" % (FLASH_FIRST, f)))
    writer = os.path.join(out, "flash_lookup_tables")
    # -isystem: the builder's own warnings are not ours; GCC 12 also sees an
    # array bound passed in std::sort of its small arrays once inlined, which
    # is not there.
    if not run(["g++", "-O2", "-std=c++17", "-Wall", "-Wextra", "-Werror", "-Wno-array-bounds", "-isystem",
                os.path.join(out, "flash-first", "cpp"), "-o", writer,
                os.path.join(HERE, "flash_lookup_tables.cpp")], log):
        return None, "the table writer did not build (see %s)" % log
    data = os.path.join(src, "src", "flash_cubical", "data")
    made2d, made3d = os.path.join(out, "zero_lookup_2d.bin"), os.path.join(data, "zero_lookup_3d.bin")
    if not run([writer, made2d, made3d], log):
        return None, "the table writer failed (see %s)" % log
    with open(made2d, "rb") as a, open(os.path.join(data, "zero_lookup_2d.bin"), "rb") as b:
        if a.read() != b.read():
            return None, "the 2-D table made again differs from the shipped one"
    blob = subprocess.run(["git", "hash-object", made3d], stdout=subprocess.PIPE).stdout.decode().strip()
    if not blob.startswith(FLASH_3D_BLOB):
        return None, "the 3-D table made again has blob %s, not %s..." % (blob, FLASH_3D_BLOB)
    inc = subprocess.run(["/usr/bin/python3-config", "--includes"], stdout=subprocess.PIPE).stdout.decode().split()
    if not os.path.isdir("/usr/include/pybind11"):
        return None, "no pybind11 headers (Debian's pybind11-dev)"
    cpp = [os.path.join("cpp", f) for f in ("bindings.cpp", "compute_2d_all.cpp")]
    cpp += sorted(os.path.relpath(p, src) for p in glob.glob(os.path.join(src, "cpp/zero_lookup/runtime/*.cpp")))
    if not run(["g++", "-O3", "-DNDEBUG", "-std=c++17", "-shared", "-fPIC"] + inc +
               ["-Icpp", "-Isrc", "-I.", "-o", os.path.relpath(core, src)] + cpp, log, cwd=src):
        return None, "_core did not build (see %s)" % log
    open(os.path.join(src, "built.stamp"), "w").close()
    return os.path.join(src, "src"), None


def build_oineus(gitdir, out, log):
    """Oineus from its fetched repository with its bundled nanobind: the
    folder to put on PYTHONPATH, or the reason it could not be had."""
    build = os.path.join(out, "oineus-build")
    mod = os.path.join(build, "bindings", "python")
    if glob.glob(os.path.join(mod, "oineus", "_oineus*.so")):
        return mod, None
    if not os.path.isdir(gitdir):
        return None, "no fetched repository at %s (fetch github:anigmetov/oineus)" % gitdir
    src = os.path.join(out, "oineus-src")
    if not os.path.isdir(src):
        os.makedirs(src)
        archive = subprocess.Popen(["git", "--git-dir=" + gitdir, "archive", "HEAD"], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", src], stdin=archive.stdout, check=True)
        archive.wait()
    progress("building Oineus into %s (several minutes)" % build)
    if not run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                "-Doin_build_tests=OFF", "-Doin_build_examples=OFF", "-DPython_EXECUTABLE=/usr/bin/python3"], log):
        return None, "CMake did not configure it (see %s)" % log
    if not run(["cmake", "--build", build, "-j", "4"], log):
        return None, "it did not build (see %s)" % log
    return mod, None


def build_peers(src, out, flash_git, oineus_git):
    os.makedirs(out, exist_ok=True)
    p = Peers()
    p.build = out
    log = os.path.join(out, "build.log")
    p.cr = build_ripser(os.path.join(src, "cubicalripser"), os.path.join(out, "cr"), log)
    p.crt = build_ripser(os.path.join(src, "cubicalripser-threads"), os.path.join(out, "crt"), log)
    for name, got in (("Cubical Ripser", p.cr), ("Cubical Ripser with --threads", p.crt)):
        if got is None:
            p.notes.append("%s: did not build (see %s)" % (name, log))
    p.flash, why = build_flash(flash_git, out, log)
    if why:
        p.notes.append("FlashCubical: left out: " + why)
    p.oineus, why = build_oineus(oineus_git, out, log)
    if why:
        p.notes.append("Oineus: left out: " + why)
    script = os.path.join(out, "py_peer.py")
    if peers.read_text(script) != PY_PEER:
        with open(script, "w") as f:
            f.write(PY_PEER)
    p.script = script
    return p


# ---------------------------------------------------------------------------
# Rows: one input in one construction, every tool in turn.

class Tool:
    def __init__(self, name, threads, argv, out, kind, env=None):
        self.name, self.threads, self.argv, self.out, self.kind = name, threads, argv, out, kind
        self.env = env            # extra environment (PYTHONPATH of a Python peer)
        self.runs = []            # Timings
        self.inner = []           # a Python peer's own compute seconds
        self.status = "ok"
        self.check = ""

    def median(self, what="wall"):
        xs = [getattr(t, what) for t in self.runs if getattr(t, what) is not None]
        return statistics.median(xs) if xs else None

    def seconds(self):
        """The time the ratios use: a Python peer's compute alone (without
        starting Python, importing and reading the file), else the wall time."""
        return statistics.median(self.inner) if self.inner else self.median()


def timed_env(argv, log, timeout, env):
    if not env:
        return peers.timed(argv, log, timeout)
    return peers.timed(["/usr/bin/env"] + ["%s=%s" % kv for kv in env.items()] + argv, log, timeout)


def tools_for(name, path, wide, n, construction, flag, p, threads, res, cells, oineus_max):
    tag = os.path.join(res, "%s.%s" % (name, construction))
    tools = []
    for j in (1, threads):
        out = "%s.vormel-j%d.txt" % (tag, j)
        tools.append(Tool("vormel", j, [VORMEL, "persistence", path] + flag + ["-j", str(j), "-o", out, "-b"],
                          out, "vormel"))
    if wide is None:
        return tools
    maxdim = str(n - 1)
    if p.cr:
        out = tag + ".cr.csv"
        tools.append(Tool("cubicalripser", 1, [p.cr[construction], "--maxdim", maxdim, "--output", out, wide],
                          out, "csv"))
    if p.crt:
        for j in ((1, threads) if n == 2 else (threads,)):
            out = "%s.crt%d.csv" % (tag, j)
            tools.append(Tool("cubicalripser --threads", j, [p.crt[construction], "--maxdim", maxdim, "--threads",
                                                            str(j), "--output", out, wide], out, "csv"))
    if p.flash and construction == "points":
        out = tag + ".flash.npy"
        tools.append(Tool("FlashCubical", 1, ["/usr/bin/python3", p.script, "flash", path, construction, "1", out],
                          out, "npy", {"PYTHONPATH": p.flash}))
    if p.oineus and cells * OINEUS_BYTES_PER_CELL <= oineus_max:
        for j in (1, threads):
            out = "%s.oineus%d.npy" % (tag, j)
            tools.append(Tool("Oineus", j, ["/usr/bin/python3", p.script, "oineus", path, construction, str(j), out],
                              out, "npy", {"PYTHONPATH": p.oineus}))
    return tools


def pairs_of(tool):
    import numpy as np
    if tool.kind == "vormel":
        return peers.diagram_of_vormel(peers.read_text(tool.out))
    if tool.kind == "csv":
        return peers.diagram_of_peer(peers.read_text(tool.out))
    a = np.load(tool.out)
    return [(int(d), float(b), float(e)) for d, b, e in a]


def run_row(tools, rounds, timeout, logs, tag):
    for r in range(rounds):
        for k, t in enumerate(tools):
            if t.status != "ok":
                continue
            log = os.path.join(logs, "%s.%d.r%d.log" % (tag, k, r))
            got = timed_env(t.argv, log, timeout, t.env)
            if not got.ok:
                t.status = got.status
                continue
            t.runs.append(got)
            for line in peers.read_text(log).splitlines():
                if line.startswith("compute "):
                    t.inner.append(float(line.split()[1]))
    one, many = tools[0], tools[1]
    if one.status == "ok" and many.status == "ok":
        with open(one.out, "rb") as a, open(many.out, "rb") as b:
            many.check = "the listing of -j 1, byte for byte" if a.read() == b.read() else "DIFFER from -j 1"
    if one.status != "ok":
        return
    ours = pairs_of(one)
    one.check = "%d pairs" % len(peers.proper(ours))
    for t in tools[2:]:
        if t.status == "ok":
            try:
                why = peers.close_diagrams(ours, pairs_of(t))
                t.check = "DIFFER: " + why if why else "agree"
            except Exception as e:  # a peer's file that cannot be read says so in the table
                t.check = "check failed: %s" % e


def ratio_of(tools, t):
    """(ratio, over what) for the table: vormel -j N over -j 1; vormel -j 1
    over a one-thread peer; vormel -j N over a multi-threaded one."""
    one, many = tools[0].seconds(), tools[1].seconds()
    if t is tools[0] or t.seconds() is None:
        return None, ""
    if t is tools[1]:
        return (many / one if one else None), "vormel -j %d / -j 1" % t.threads
    if t.threads == 1:
        return (one / t.seconds() if one else None), "vormel -j 1 / this"
    return (many / t.seconds() if many else None), "vormel -j %d / this" % tools[1].threads


def fmt(x, f="%.3f"):
    return f % x if x is not None else "?"


def table_lines(rows, threads):
    head = ["input", "construction", "tool", "threads", "median s", "range s", "peak MB", "ratio", "check"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for name, construction, tools in rows:
        for t in tools:
            r, what = ratio_of(tools, t)
            ws = [x.wall for x in t.runs]
            med = t.median()
            s = fmt(med)
            if t.inner:
                s += " (compute %.3f)" % statistics.median(t.inner)
            cells = [name, construction, t.name, str(t.threads), s if t.status == "ok" else t.status,
                     "%.3f-%.3f" % (min(ws), max(ws)) if ws else "?",
                     fmt(t.median("peak_kb") / 1024.0 if t.median("peak_kb") else None, "%.0f"),
                     "%s (%s)" % (fmt(r, "%.2f"), what) if what else "-", t.check or "-"]
            lines.append("| " + " | ".join(cells) + " |")
    return lines


def goal_lines(rows, threads):
    lines = []

    def verdict(x, goal):
        return "?" if x is None else ("met" if x <= goal else "OVER")

    for name, construction, tools in rows:
        one, many = tools[0].seconds(), tools[1].seconds()
        if one is None or many is None:
            lines.append("- %s, %s: vormel did not run (%s; %s)" % (name, construction, tools[0].status,
                                                                   tools[1].status))
            continue
        bits = []
        g = THREAD_GOALS.get(name)
        bits.append("-j %d / -j 1 %.2f%s" % (threads, many / one,
                                             " (goal <= %.2f: %s)" % (g, verdict(many / one, g)) if g else ""))
        cr1 = [t.seconds() for t in tools[2:] if t.name.startswith("cubicalripser") and t.threads == 1 and
               t.seconds()]
        if cr1:
            x = one / min(cr1)
            bits.append("-j 1 / fastest one-thread Cubical Ripser %.2f (goal <= %.2f: %s)" % (
                x, GOAL_RIPSER, verdict(x, GOAL_RIPSER)))
        fl = [t.seconds() for t in tools if t.name == "FlashCubical" and t.seconds()]
        if fl:
            x = one / fl[0]
            bits.append("-j 1 / FlashCubical %.2f (goal <= %.2f: %s)" % (x, GOAL_FLASH, verdict(x, GOAL_FLASH)))
        mt = [(t.seconds(), t) for t in tools[2:] if t.seconds() and t.name in ("cubicalripser --threads", "Oineus")]
        if mt:
            best, who = min(mt, key=lambda m: m[0])
            x = many / best
            bits.append("-j %d / best multi-threaded peer (%s at %d) %.2f (goal <= %.2f: %s)" % (
                threads, who.name, who.threads, x, GOAL_THREADED, verdict(x, GOAL_THREADED)))
        lines.append("- %s, %s: %s" % (name, construction, "; ".join(bits)))
    return lines


def growth_lines(rows, sizes):
    lines = []
    small, large = "noise2_1024", "noise2_4000"
    if small not in sizes or large not in sizes:
        return lines
    pixels = math.prod(sizes[large][0]) / math.prod(sizes[small][0])
    for construction, _ in CONSTRUCTIONS:
        got = {name: tools[0] for name, c, tools in rows if c == construction and name in (small, large)}
        if len(got) < 2 or got[small].median() is None or got[large].median() is None:
            continue
        gt = got[large].median() / got[small].median()
        gm = got[large].median("peak_kb") / got[small].median("peak_kb")
        lines.append("- vormel -j 1, %s, %s -> %s (x%.2f the pixels): time x%.2f, %.2f x the pixels' growth "
                     "(goal <= %.1f: %s); peak x%.2f" % (
                         construction, small, large, pixels, gt, gt / pixels, PIXEL_GROWTH_LIMIT,
                         "met" if gt / pixels <= PIXEL_GROWTH_LIMIT else "OVER", gm))
    return lines


def cells_of(shape):
    return math.prod(2 * s - 1 for s in shape)


def binary_line(vormel):
    st = os.stat(vormel)
    top = subprocess.run(["git", "-C", os.path.dirname(vormel), "rev-parse", "--short", "HEAD"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
    return "binary: %s (%d bytes, built %s), its checkout at commit %s" % (
        vormel, st.st_size, time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(st.st_mtime)), top or "unknown")


VORMEL = None


def main(argv):
    global VORMEL
    if argv[:1] == ["selftest"]:
        return selftest()
    opts = {"--runs": None, "--only": None, "--threads": None, "--peers": None, "--timeout": "1800",
            "--out": None, "--peer-build": os.path.join(REPO, "build", "persistence-peers", "peers"),
            "--flash-git": FLASH_GIT,
            "--oineus-git": OINEUS_GIT, "--oineus-max-gb": "6"}
    flags = {"--quick": False, "--big": False}
    given = [a for a in argv]
    if os.environ.get("VORMEL") and not any(not a.startswith("--") and (i == 0 or argv[i - 1] not in opts)
                                            for i, a in enumerate(argv)):
        given = [os.environ["VORMEL"]] + given
    named = table.read_command_line(given, opts, flags, __doc__, die)
    quick = flags["--quick"]
    try:
        rounds = int(opts["--runs"] or (1 if quick else 3))
        threads = int(opts["--threads"] or len(os.sched_getaffinity(0)))
        timeout, oineus_max = float(opts["--timeout"]), float(opts["--oineus-max-gb"]) * 1e9
    except ValueError:
        die("--runs and --threads need an integer, --timeout and --oineus-max-gb a number")
    if rounds < 1 or threads < 1:
        die("--runs and --threads need 1 or more")
    if not os.access("/usr/bin/time", os.X_OK):
        die("/usr/bin/time (GNU time) is needed for the peak memory: apt-get install time")
    out = os.path.abspath(opts["--out"] or os.path.join(REPO, "build", "persistence-peers" + ("-quick" if quick
                                                                                               else "")))
    data, res, logs = (os.path.join(out, d) for d in ("data", "res", "logs"))
    for d in (data, res, logs):
        os.makedirs(d, exist_ok=True)
    started, load0 = time.time(), os.getloadavg()
    # A copy is run: a build that replaces the binary during the rounds would
    # mix two programs in one row.
    head = binary_line(named)
    VORMEL = os.path.join(out, "vormel")
    shutil.copy2(named, VORMEL)

    p = build_peers(peers.find_peers(opts["--peers"]), os.path.abspath(opts["--peer-build"]), opts["--flash-git"],
                    opts["--oineus-git"])
    sizes = dict(INPUTS["quick" if quick else "full"])
    big = (BIG_QUICK if quick else BIG) if flags["--big"] else None
    if opts["--only"]:
        keep = opts["--only"].split(",")
        sizes = {k: v for k, v in sizes.items() if any(s in k for s in keep)}
        if big and not any(s in big[0] for s in keep):
            big = None
    files = inputs(sizes, big, 1, data)
    shapes = {k: v[0] for k, v in sizes.items()}
    if big:
        shapes[big[0]] = big[1]

    rows = []
    for name, (path, wide, n) in files.items():
        for construction, flag in CONSTRUCTIONS:
            tools = tools_for(name, path, wide, n, construction, flag, p, threads, res, cells_of(shapes[name]),
                              oineus_max)
            progress("%s, %s: %s; %d rounds" % (name, construction, ", ".join(
                "%s %d" % (t.name, t.threads) for t in tools), rounds))
            run_row(tools, rounds, timeout, logs, "%s.%s" % (name, construction))
            progress("    " + "; ".join("%s %d: %s" % (t.name, t.threads, fmt(t.median()) if t.status == "ok"
                                                       else t.status) for t in tools))
            rows.append((name, construction, tools))

    load1 = os.getloadavg()
    text = "\n".join([
        "vormel persistence on one thread and on %d beside the peers, %s inputs, %d rounds, started %s" % (
            threads, "quick" if quick else "full", rounds,
            time.strftime("%Y-%m-%d %H:%M:%S %Z", time.localtime(started))),
        head + "; a copy of it ran",
        "machine: %d cores; load average %.1f at the start, %.1f at the end; %.0f s in all" % (
            os.cpu_count() or 0, load0[0], load1[0], time.time() - started)]) + "\n"
    if quick:
        text += "(quick sizes: the figures check the harness and say nothing about the goals)\n"
    text += "\n" + "\n".join(table_lines(rows, threads)) + "\n\n"
    text += "Goals:\n\n" + "\n".join(goal_lines(rows, threads) + growth_lines(rows, sizes)) + "\n\n"
    if p.notes:
        text += "Peers:\n\n" + "\n".join("- " + n for n in p.notes) + "\n\n"
    text += "Commands (one round runs each in turn):\n\n" + "\n".join(
        "- %s, %s: %s" % (name, construction, "; ".join(
            "`%s`" % peers.shown(t.argv, out, VORMEL).replace(p.build + os.sep, "PEERS/") for t in tools))
        for name, construction, tools in rows) + "\n"
    text += "\nPEERS is %s; the listings and the peers' pairs are in %s.\n" % (p.build, res)
    print(text, end="")
    with open(os.path.join(out, "persistence_peers.md"), "w") as f:
        f.write(text)
    progress("saved %s" % os.path.join(out, "persistence_peers.md"))
    return 0


def selftest():
    """The ratios of a made-up row."""
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    one, many, peer = (Tool(n, j, [], "", "vormel") for n, j in (("vormel", 1), ("vormel", 4), ("x", 1)))
    for t, ws in ((one, (2.0, 3.0, 1.0)), (many, (0.5, 0.4, 0.6)), (peer, (8.0, 10.0, 9.0))):
        t.runs = [peers.Timing("ok", w, 1024) for w in ws]
    tools = [one, many, peer]
    check(ratio_of(tools, many) == (0.25, "vormel -j 4 / -j 1"), "threads ratio over -j 1")
    check(ratio_of(tools, peer) == (2.0 / 9.0, "vormel -j 1 / this"), "one-thread ratio over the peer")
    peer.threads = 4
    check(ratio_of(tools, peer)[0] == 0.5 / 9.0, "multi-threaded ratio from -j N")
    check(cells_of((3, 3)) == 25 and cells_of((2, 2, 2)) == 27, "cells of a grid")
    for f in failures:
        print("FAIL: " + f)
    print("selftest: %s" % ("%d failed" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
