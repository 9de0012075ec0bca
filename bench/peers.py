#!/usr/bin/env python3
"""vormel side by side with its peers, on the same inputs, in alternating pairs.

Usage: peers.py [VORMEL] [--pairs N] [--quick] [--rows sets|persistence] [--only TEXT]
                [--seed N] [--timeout SECONDS] [--out DIR] [--peers DIR]
                [--table CSV | --no-growth] [--table-repeat N]
       peers.py selftest

VORMEL is the built program (default: build/vormel of this repository).

Builds the peers into OUT (default bench/out/peers): the bitmap cubical complex
(gudhi_bitmap.cpp, headers of Debian's libgudhi-dev) and the two persistence
programs of cubicalripser/ (tcubicalripser, cubicalripser).  Generates the
inputs (bench/gen.py for the grids, with a top-cell file of the same cubes for
the bitmap peer; numpy for the value arrays), then runs every row as
vormel, peer, vormel, peer, ... (N pairs, default 5), each run under
/usr/bin/time for its peak memory, and prints per row the median wall time
and peak of each side, the ratio of the medians with the range of the paired
ratios, the goal and whether it is met, and a check that both sides computed
the same thing (cells per dimension; persistence pairs).

--rows sets runs the set rows only (closed hull, free faces, homology against
the bitmap peer and against reading), --rows persistence the persistence rows
and their agreement only.  The peers' sources are found at ../shared/peers
from the checkout (or from the main checkout, in a git worktree), or given
with --peers DIR.

The persistence rows run only when VORMEL knows the command `persistence`.
Growth (every command at two sizes 4x apart) comes from bench/table.py: it is
run into OUT/table unless --table names the table.csv of an earlier run, or
--no-growth.  --quick uses tiny sizes and checks the harness in seconds; its
figures say nothing about the goals.  The report goes to the console and to
OUT/peers.md; progress goes to the error stream.
"""

import collections
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import table  # noqa: E402  (the command-line reader and the growth runs)
sys.dont_write_bytecode = True

SIZES = {
    "full": {"grid2": 1000, "grid3": 100, "smooth2": 2000, "smooth3": (128, 256), "noise3": 128,
             "check2": 64, "check3": 12},
    "quick": {"grid2": 40, "grid3": 12, "smooth2": 64, "smooth3": (12, 24), "noise3": 12,
              "check2": 16, "check3": 6},
}
SIGMA = 2.0           # width in cells of the Gaussian that smooths the random values
CHECK_LEVELS = 100    # the small agreement inputs hold integers 0..99: many ties, exact prints
GROWTH_LIMIT = 1.1    # time and memory may grow at most this much faster than the cells
PEER_INF = 1e308      # the persistence peers write a death of 1.79769e+308 for a class that never dies
# The two kinds of rows, each a section of the report (--rows picks one).
ROW_KINDS = {"sets": "Sets: the working form against the bitmap peer",
             "persistence": "Persistence against the persistence peers"}


def progress(msg):
    sys.stderr.write(msg + "\n")
    sys.stderr.flush()


def die(msg):
    sys.stderr.write("peers.py: %s\n" % msg)
    sys.exit(2)


# ---------------------------------------------------------------------------
# Conversions and parsers: the pieces the comparisons rest on.

CUBE = re.compile(rb"\[(-?\d+),(-?\d+)\]")


def cubes_of_text(data):
    """The unit cubes of a cubical set file written by gen.py, as tuples of
    their lower corners; the dimension from the header."""
    n = int(re.search(rb"Space Dimension : (\d+)", data).group(1))
    cubes = []
    for line in data.split(b"\n"):
        if not line.startswith(b"["):
            continue
        ivs = CUBE.findall(line)
        if len(ivs) != n or any(int(b) != int(a) + 1 for a, b in ivs):
            raise ValueError("not a unit cube of dimension %d: %r" % (n, line[:80]))
        cubes.append(tuple(int(a) for a, _ in ivs))
    return n, cubes


def perseus_text(n, cubes):
    """The top-cell file of the bitmap peer for the same cubes: n, the size of
    each axis, then one value per top cell of the bounding box, first axis
    fastest, 0 for a cube of the set and inf for a missing one.  The peer's
    box starts at 0 on every axis, so the box starts there too and the peer
    writes the cells at vormel's coordinates; an axis with negative
    coordinates starts lower (its cells are then shifted, their counts not)."""
    if not cubes:
        raise ValueError("no cubes")
    lo = [min(0, min(c[a] for c in cubes)) for a in range(n)]
    size = [max(c[a] for c in cubes) - lo[a] + 1 for a in range(n)]
    present = bytearray(math.prod(size))
    for c in cubes:
        i, step = 0, 1
        for a in range(n):
            i += (c[a] - lo[a]) * step
            step *= size[a]
        present[i] = 1
    values = b"0\n", b"inf\n"
    body = b"".join(values[0] if p else values[1] for p in present)
    return b"%d\n" % n + b"".join(b"%d\n" % s for s in size) + body


def cells_of_file(path, n):
    """Cells per dimension of a representable set file (a cell's dimension is
    the number of its open factors, each written (k,k+1)), and a fingerprint
    of its cells that does not depend on their order: the sum of a 64-bit
    hash of each cell line."""
    by_dim = [0] * (n + 1)
    total = 0
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b"("):
                line = line.rstrip(b"\r\n")
                by_dim[line.count(b",")] += 1
                total += zlib.crc32(line) | zlib.adler32(line) << 32
    return by_dim, total & 0xFFFFFFFFFFFFFFFF


def cells_by_dim_of_peer(console):
    """The bitmap peer's one line: ... by_dim=[c0, c1, ...]."""
    m = re.search(r"by_dim=\[([\d, ]*)\]", console)
    return [int(x) for x in m.group(1).split(",")] if m else None


PAIR_LINE = re.compile(r"^(\d+) (\S+) (\S+)(?: |$)")


def diagram_of_vormel(text):
    """The pairs (d, birth, death) of vormel's persistence lines
    `d birth death creator destroyer`; a death `inf` never comes."""
    out = []
    for line in text.splitlines():
        m = PAIR_LINE.match(line)
        if m:
            try:
                out.append((int(m.group(1)), float(m.group(2)), float(m.group(3))))
            except ValueError:
                continue  # a cell text or a load line that looks like a start of a pair
    return out


def diagram_of_peer(text):
    """The pairs of a persistence peer's csv: d, birth, death, then coordinates."""
    out = []
    for line in text.splitlines():
        f = line.split(",")
        if len(f) >= 3:
            death = float(f[2])
            out.append((int(f[0]), float(f[1]), math.inf if death >= PEER_INF else death))
    return out


def proper(pairs):
    """The pairs that last: birth equal to death is no feature."""
    return [p for p in pairs if p[1] != p[2]]


def same_diagram(a, b):
    """"" when the multisets of pairs agree exactly, else what differs."""
    ca, cb = collections.Counter(proper(a)), collections.Counter(proper(b))
    if ca == cb:
        return ""
    only_a, only_b = sorted((ca - cb).elements()), sorted((cb - ca).elements())
    return "%d pairs only in the first (%s), %d only in the second (%s)" % (
        len(only_a), ", ".join(map(str, only_a[:3])), len(only_b), ", ".join(map(str, only_b[:3])))


def close_diagrams(a, b, rel=1e-5):
    """Agreement up to the peer's six printed digits: per dimension the same
    number of pairs and of classes that never die, and the sorted births and
    the sorted deaths alike within rel.  "" or what differs."""
    def near(x, y):
        if math.isinf(x) or math.isinf(y):
            return x == y
        return x == y or abs(x - y) <= rel * max(abs(x), abs(y), 1e-30)

    a, b = proper(a), proper(b)
    for d in sorted({p[0] for p in a} | {p[0] for p in b}):
        da = [p for p in a if p[0] == d]
        db = [p for p in b if p[0] == d]
        if len(da) != len(db):
            return "dimension %d: %d pairs against %d" % (d, len(da), len(db))
        for k, what in ((1, "births"), (2, "deaths")):
            xa, xb = sorted(p[k] for p in da), sorted(p[k] for p in db)
            bad = [(x, y) for x, y in zip(xa, xb) if not near(x, y)]
            if bad:
                return "dimension %d: %d %s differ, e.g. %r against %r" % (d, len(bad), what, *bad[0])
    return ""


# ---------------------------------------------------------------------------
# Timing: one process under /usr/bin/time, with a watchdog.

class Timing:
    def __init__(self, status, wall=None, peak_kb=None):
        self.status, self.wall, self.peak_kb = status, wall, peak_kb

    @property
    def ok(self):
        return self.status == "ok"


def timed(argv, log, timeout):
    """Runs argv with its console in log: the wall time (measured here, finer
    than %e) and the peak resident memory that /usr/bin/time reports."""
    tfile = log + ".time"
    if os.path.exists(tfile):
        os.remove(tfile)
    with open(log, "wb") as out:
        rc, wall = table.run_with_watchdog(["/usr/bin/time", "-f", "%e %M", "-o", tfile, "--"] + argv,
                                           out, timeout)
    if rc is None:
        return Timing("timeout after %g s" % timeout)
    signaled, peak_kb = table.read_time_file(tfile)
    if signaled is not None:
        return Timing("signal %d" % signaled)
    if rc != 0:
        return Timing("exit %d" % rc)
    return Timing("ok", wall, peak_kb)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


# ---------------------------------------------------------------------------
# Rows.

class Row:
    """One comparison: side A is vormel, side B the peer (or vormel itself)."""

    def __init__(self, kind, name, label, a_argv, b_name, b_argv, goal_t, goal_m, check=None):
        self.kind, self.name, self.label = kind, name, label  # kind: a key of ROW_KINDS
        self.a_argv, self.b_name, self.b_argv = a_argv, b_name, b_argv
        self.goal_t, self.goal_m = goal_t, goal_m  # None: a figure to report, no goal
        self.check = check                          # () -> "ok ..." or what differs
        self.a, self.b = [], []                     # Timings of the pairs
        self.status, self.checked = "not run", ""
        self.log = {"a": None, "b": None}           # the console of each side's last run

    def run(self, pairs, timeout, logdir, tag):
        self.status = "ok"
        for i in range(pairs):
            for side, argv, runs in (("a", self.a_argv, self.a), ("b", self.b_argv, self.b)):
                self.log[side] = os.path.join(logdir, "%s.%s%d.log" % (tag, side, i))
                t = timed(argv, self.log[side], timeout)
                if not t.ok:
                    self.status = "%s: %s" % ("vormel" if side == "a" else self.b_name, t.status)
                    self.failed_log = self.log[side]
                    return
                runs.append(t)
        if self.check:
            try:
                self.checked = self.check()
            except Exception as e:  # a check that cannot read its files says so in the table
                self.checked = "check failed: %s" % e

    def median(self, side, what):
        values = [getattr(t, what) for t in side if getattr(t, what) is not None]
        return statistics.median(values) if values else None

    def figures(self):
        """(median wall A, peak A, wall B, peak B, time ratio, (lo, hi) of paired ratios, memory ratio)."""
        if self.status != "ok" or not self.a:
            return None
        ta, tb = self.median(self.a, "wall"), self.median(self.b, "wall")
        ma, mb = self.median(self.a, "peak_kb"), self.median(self.b, "peak_kb")
        paired = [x.wall / y.wall for x, y in zip(self.a, self.b) if y.wall]
        return (ta, ma, tb, mb, ta / tb if tb else None, (min(paired), max(paired)) if paired else None,
                ma / mb if ma and mb else None)

    def verdict(self):
        f = self.figures()
        if self.goal_t is None and self.goal_m is None:
            return "-"
        if f is None or f[4] is None:
            return "?"
        over = []
        if self.goal_t is not None and f[4] > self.goal_t:
            over.append("time")
        if self.goal_m is not None and (f[6] is None or f[6] > self.goal_m):
            over.append("memory")
        return "OVER (%s)" % ", ".join(over) if over else "met"

    def goal_text(self):
        parts = []
        if self.goal_t is not None:
            parts.append("<= %.2fx time" % self.goal_t)
        if self.goal_m is not None:
            parts.append("<= %.2fx memory" % self.goal_m)
        return ", ".join(parts) or "(figure)"


def fmt_s(x):
    return "%.3f" % x if x is not None else "?"


def fmt_mb(kb):
    return "%.1f" % (kb / 1024.0) if kb is not None else "?"


def fmt_x(x):
    return "%.2f" % x if x is not None else "?"


def row_table(rows):
    head = ["run", "input", "peer", "vormel s", "vormel MB", "peer s", "peer MB",
            "time ratio (paired range)", "memory ratio", "goal", "met", "check"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in rows:
        f = r.figures()
        if f is None:
            cells = [r.name, r.label, r.b_name] + ["?"] * 6 + [r.goal_text(), "?", r.status]
        else:
            ta, ma, tb, mb, tr, rng, mr = f
            cells = [r.name, r.label, r.b_name, fmt_s(ta), fmt_mb(ma), fmt_s(tb), fmt_mb(mb),
                     "%s (%s-%s)" % (fmt_x(tr), fmt_x(rng[0]), fmt_x(rng[1])) if rng else fmt_x(tr),
                     fmt_x(mr), r.goal_text(), r.verdict(), r.checked or "-"]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def shown(argv, base, vormel=None):
    """A command line with the output folder left out of its paths and the
    program under test called vormel, wherever it was built."""
    return " ".join("vormel" if a == vormel else a.replace(base + os.sep, "") for a in argv)


# ---------------------------------------------------------------------------
# Peers and inputs.

def find_peers(given):
    """The folder of the peers' sources: the one given, else ../shared/peers
    beside this checkout or beside the main checkout of a git worktree."""
    if given:
        return os.path.abspath(given)
    for top in dict.fromkeys((REPO, table.main_checkout())):
        p = os.path.join(top, "..", "shared", "peers") if top else None
        if p and os.path.isfile(os.path.join(p, "gudhi_bitmap.cpp")):
            return os.path.abspath(p)
    die("no peers folder (gudhi_bitmap.cpp, cubicalripser/) at ../shared/peers; give it with --peers DIR")


def newer(target, *sources):
    return not os.path.exists(target) or any(os.path.getmtime(s) > os.path.getmtime(target) for s in sources)


def build_peers(src, out):
    bitmap = os.path.join(out, "gudhi_bitmap")
    cpp = os.path.join(src, "gudhi_bitmap.cpp")
    if newer(bitmap, cpp):
        progress("building %s" % bitmap)
        subprocess.run(["g++", "-O2", "-std=c++17", "-o", bitmap, cpp], check=True)
    ripser_src = os.path.join(src, "cubicalripser")
    sources = [os.path.join(ripser_src, f) for f in os.listdir(ripser_src) if f.endswith((".cpp", ".h", ".hpp"))]
    if any(newer(os.path.join(out, p), *sources) for p in ("cubicalripser", "tcubicalripser")):
        progress("building cubicalripser and tcubicalripser (about half a minute)")
        subprocess.run(["bash", os.path.join(ripser_src, "build.sh"), out], check=True)
    return bitmap, os.path.join(out, "tcubicalripser"), os.path.join(out, "cubicalripser")


def grid_inputs(kind, size, seed, data):
    """gen.py's cubical file and the peer's top-cell file of the same cubes."""
    txt = os.path.join(data, "%s_%d.txt" % (kind, size))
    pers = txt[:-4] + ".pers"
    gen = os.path.join(HERE, "gen.py")
    if newer(txt, gen):
        subprocess.run([sys.executable, gen, kind, str(size), txt, "--seed", str(seed)], check=True,
                       stdout=subprocess.DEVNULL)
    if newer(pers, txt):
        with open(txt, "rb") as f:
            n, cubes = cubes_of_text(f.read())
        with open(pers, "wb") as f:
            f.write(perseus_text(n, cubes))
    return txt, pers


def smooth(a, sigma):
    """a blurred by a Gaussian of width sigma on every axis (periodic, by FFT),
    scaled to [0, 1]."""
    import numpy as np
    f = np.fft.rfftn(a)
    for axis, n in enumerate(a.shape):
        k = np.fft.rfftfreq(n) if axis == a.ndim - 1 else np.fft.fftfreq(n)
        shape = [1] * a.ndim
        shape[axis] = -1
        f *= np.exp(-2.0 * (math.pi * sigma * k) ** 2).reshape(shape)
    b = np.fft.irfftn(f, s=a.shape, axes=range(a.ndim))
    lo, hi = b.min(), b.max()
    return (b - lo) / (hi - lo)


def write_pgm16(path, q):
    """A 16-bit grey PGM: rows from the top are q's first axis."""
    h, w = q.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n65535\n" % (w, h))
        f.write(q.astype(">u2").tobytes())


def value_inputs(sizes, seed, data):
    """The arrays of the persistence rows: name -> (vormel's file, the peers'
    float64 .npy of the same values, number of axes).  Same seed, same values;
    files made by an earlier run with the same seed are used again."""
    import numpy as np
    out = {}
    stamp = os.path.join(data, "values.stamp")
    recipe = "seed %d sigma %r levels %d\n" % (seed, SIGMA, CHECK_LEVELS)
    fresh = read_text(stamp) == recipe

    def save(name, ndim, make, path=None):
        """vormel reads make() as .npy, or the file path that write(make()) leaves;
        the peers a float64 copy."""
        own = path or os.path.join(data, name + ".npy")
        peer = os.path.join(data, name + ".f64.npy")
        out[name] = (own, peer, ndim)
        if fresh and os.path.exists(own) and os.path.exists(peer):
            return
        a = make()
        if path is None:
            np.save(own, a)
        np.save(peer, a.astype(np.float64))

    def rng(tag, size):
        return np.random.default_rng([seed, size, sum(map(ord, tag))])

    if os.path.exists(stamp):
        os.remove(stamp)
    s2 = sizes["smooth2"]
    smooth2 = lambda: smooth(rng("smooth2", s2).random((s2, s2)), SIGMA).astype(np.float32)
    save("smooth2_%d" % s2, 2, smooth2)
    pgm = os.path.join(data, "smooth2_%d.pgm" % s2)

    def quantised():
        q = np.round(smooth2().astype(np.float64) * 65535).astype(np.uint16)
        write_pgm16(pgm, q)
        return q
    save("smooth2_%d.q16" % s2, 2, quantised, pgm)
    for s in sizes["smooth3"]:
        save("smooth3_%d" % s, 3, lambda s=s: smooth(rng("smooth3", s).random((s, s, s)), SIGMA).astype(np.float32))
    s = sizes["noise3"]
    save("noise3_%d" % s, 3, lambda: rng("noise3", s).random((s, s, s), dtype=np.float32))
    for tag, n in (("check2", 2), ("check3", 3)):
        size = sizes[tag]
        save("%s_%d" % (tag, size), n,
             lambda tag=tag, size=size, n=n: rng(tag, size).integers(0, CHECK_LEVELS, (size,) * n).astype(np.float32))
    with open(stamp, "w") as f:
        f.write(recipe)
    return out


# ---------------------------------------------------------------------------
# The runs.

# GUDHI's Python peer, timed as a process: read the array, compute every pair,
# and with a second argument write them as d,birth,death lines.
GUDHI_PERSISTENCE = """import sys, numpy, gudhi
a = numpy.load(sys.argv[1])
p = gudhi.CubicalComplex(top_dimensional_cells=a).persistence()
if len(sys.argv) > 2:
    with open(sys.argv[2], "w") as f:
        f.writelines("%d,%r,%r\\n" % (d, b, e) for d, (b, e) in p)
"""


def gudhi_script(out):
    path = os.path.join(out, "gudhi_persistence.py")
    if read_text(path) != GUDHI_PERSISTENCE:
        with open(path, "w") as f:
            f.write(GUDHI_PERSISTENCE)
    return path


def knows_persistence(vormel, work):
    """The binary has the command when its word alone shows page 12, or when
    it lists pairs for a 2 x 2 array."""
    r = subprocess.run([vormel, "persistence"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode == 12:
        return True
    tiny = os.path.join(work, "tiny.npy")
    with open(tiny, "wb") as f:  # a 2 x 2 uint8 array, written by hand: numpy is not needed here
        head = "{'descr': '|u1', 'fortran_order': False, 'shape': (2, 2), }"
        head += " " * ((-(10 + len(head) + 1)) % 64) + "\n"
        f.write(b"\x93NUMPY\x01\x00" + len(head).to_bytes(2, "little") + head.encode() + bytes([1, 2, 3, 0]))
    out = os.path.join(work, "tiny.pers.txt")
    subprocess.run([vormel, "persistence", tiny, "-o", out, "-b"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return bool(diagram_of_vormel(read_text(out)))


def set_rows(vormel, bitmap, sizes, seed, data, res, closed_cells):
    rows = []
    for kind, goal_closed in (("grid2", 0.5), ("grid3", 0.6)):
        txt, pers = grid_inputs(kind, sizes[kind], seed, data)
        n = 2 if kind == "grid2" else 3
        name = os.path.basename(txt)
        v_out, p_out = os.path.join(res, "closedhull_" + name), os.path.join(res, "gudhi_closure_" + name)
        row = Row("sets", "closedhull X -o", name, [vormel, "closedhull", txt, "-o", v_out, "-b"],
                  "gudhi_bitmap closure", [bitmap, "closure", pers, "-o", p_out], goal_closed, 1.0)
        row.check = counts_check(row, v_out, n, closed_cells, name, p_out=p_out)
        rows.append(row)
        ff_out = os.path.join(res, "freefaces_" + name)
        row = Row("sets", "freefaces X -b", name, [vormel, "freefaces", txt, "-b"],
                  "gudhi_bitmap freefaces", [bitmap, "freefaces", pers], 0.8, 1.0)
        row.check = counts_check(row, ff_out, n, None, name, [vormel, "freefaces", txt, "-o", ff_out, "-b"])
        rows.append(row)
        rows.append(Row("sets", "homology X -b", name, [vormel, "homology", txt, "-b"],
                        "vormel getdim 9 X -b", [vormel, "getdim", "9", txt, "-b"], 1.1, 1.1))
    return rows


def counts_check(row, v_out, n, closed_cells, name, make=None, p_out=None):
    """The cells per dimension of vormel's output file against the peer's line;
    make: the vormel run that writes the file, when the timed one does not;
    p_out: the peer's file of cells, compared cell for cell (as fingerprints)."""
    def check():
        if make:
            subprocess.run(make, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        ours, mark = cells_of_file(v_out, n)
        theirs = cells_by_dim_of_peer(read_text(row.log["b"]))
        if closed_cells is not None:
            closed_cells[name] = sum(ours)
        os.remove(v_out)
        if ours != theirs:
            return "DIFFER: %s against %s" % (ours, theirs)
        same = ""
        if p_out:
            same = ", the same cells" if cells_of_file(p_out, n)[1] == mark else ", OTHER CELLS (same counts)"
            os.remove(p_out)
        return "ok, cells per dim %s%s" % (ours, same)
    return check


def persistence_rows(vormel, tcr, cr, gudhi, values, res):
    rows = []
    for name, (path, peer, n) in values.items():
        if name.startswith("check"):
            continue
        two = n == 2
        goal_m = 0.8 if two else 0.9
        label = os.path.basename(path) + ("" if path.endswith(".pgm") else " (%s)" % ("float32"))
        for flag, peer_name, peer_bin in (([], "tcubicalripser", tcr), (["-V"], "cubicalripser", cr)):
            csv = os.path.join(res, "%s.%s.csv" % (name, peer_name))
            mine = os.path.join(res, "%s%s.pers.txt" % (name, ".V" if flag else ""))
            row = Row("persistence", "persistence X %s-b" % ("-V " if flag else ""), label,
                      [vormel, "persistence", path] + flag + ["-b"], peer_name,
                      [peer_bin, "--maxdim", str(n - 1), "--output", csv, peer], 0.25, goal_m)
            row.check = pairs_check([vormel, "persistence", path] + flag + ["-o", mine, "-b"], mine, csv)
            rows.append(row)
        if two and not path.endswith(".pgm"):
            rows.append(Row("persistence", "persistence X -b", label, [vormel, "persistence", path, "-b"],
                            "GUDHI Python CubicalComplex",
                            ["/usr/bin/python3", gudhi, peer], 0.1, None))
    return rows


def pairs_check(make, mine, csv):
    def check():
        subprocess.run(make, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        ours, theirs = diagram_of_vormel(read_text(mine)), diagram_of_peer(read_text(csv))
        os.remove(mine)
        why = close_diagrams(ours, theirs)
        return "DIFFER: " + why if why else "ok, %d pairs" % len(proper(ours))
    return check


def agreement(vormel, tcr, cr, gudhi, values, res, with_vormel):
    """Exact multisets of pairs on the small integer inputs: vormel against each
    peer, and the two peers of values on the squares against each other, which
    shows the comparison itself can tell pairs apart."""
    lines = []

    def peer_pairs(argv, out):
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return diagram_of_peer(read_text(out))

    for name, (path, peer, n) in values.items():
        if not name.startswith("check"):
            continue
        base = os.path.join(res, name)
        t = peer_pairs([tcr, "--maxdim", str(n - 1), "--output", base + ".t.csv", peer], base + ".t.csv")
        v = peer_pairs([cr, "--maxdim", str(n - 1), "--output", base + ".v.csv", peer], base + ".v.csv")
        shape = "x".join([str(len_of(peer))] * n)
        g = peer_pairs(["/usr/bin/python3", gudhi, peer, base + ".g.csv"], base + ".g.csv")
        why = same_diagram(t, g)
        lines.append("- %s (%s, integers 0..%d): tcubicalripser against GUDHI Python: %s" % (
                name, shape, CHECK_LEVELS - 1, "DIFFER: " + why if why else "agree, %d pairs" % len(proper(t))))
        if not with_vormel:
            continue
        for flag, theirs, who in (([], t, "tcubicalripser"), (["-V"], v, "cubicalripser")):
            out = base + (".V" if flag else "") + ".pers.txt"
            subprocess.run([vormel, "persistence", path] + flag + ["-o", out, "-b"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            ours = diagram_of_vormel(read_text(out))
            why = same_diagram(ours, theirs)
            lines.append("- %s (%s): vormel persistence%s against %s: %s" % (
                name, shape, " -V" if flag else "", who, "DIFFER: " + why if why else
                "agree, %d pairs" % len(proper(ours))))
    return lines


def len_of(npy_path):
    import numpy as np
    return np.load(npy_path, mmap_mode="r").shape[0]


def working_form(rows, closed_cells, base_kb):
    """Bytes per cell of a read-only run: its peak over the cells of the set."""
    lines = []
    for r in rows:
        if r.name != "homology X -b" or r.figures() is None or r.label not in closed_cells:
            continue
        peak = r.median(r.b, "peak_kb")
        cells = closed_cells[r.label]
        extra = " (%.0f above the %.1f MB of a run on 3 cells)" % ((peak - base_kb) * 1024.0 / cells, base_kb / 1024.0) \
            if base_kb else ""
        lines.append("- getdim 9 %s -b: %s MB for %s cells: %.0f bytes per cell%s" % (
            r.label, fmt_mb(peak), "{:,}".format(cells), peak * 1024.0 / cells, extra))
    return lines


def baseline_kb(vormel, work, timeout):
    path = os.path.join(work, "three.txt")
    with open(path, "w") as f:
        f.write("Type of set : R\nSpace Dimension : 1\n(0)\n(0,1)\n(1)\n")
    t = timed([vormel, "getdim", "9", path, "-b"], os.path.join(work, "three.log"), timeout)
    return t.peak_kb if t.ok else None


# ---------------------------------------------------------------------------
# Growth, from bench/table.py.

def table_growth(csv_path):
    """The large rows of table.py's csv: (command, input, status, grow cells, grow t, grow mem)."""
    import csv
    out = []
    with open(csv_path, newline="") as f:
        for rec in csv.DictReader(f):
            if rec["level"] != "large":
                continue
            try:
                g = tuple(float(rec[k]) for k in ("grow cells", "grow t", "grow mem"))
            except ValueError:
                g = (None, None, None)
            out.append((rec["command"], rec["input"], rec["status"]) + g)
    return out


def over_growth(gc, gt, gm):
    return gt / gc > GROWTH_LIMIT or gm / gc > GROWTH_LIMIT


def paired_growth(vormel, table_dir, quick, wanted, pairs, timeout, logs):
    """table.py times the two sizes minutes apart, best of a few runs each, so
    a change of load between them reads as growth.  The rows in wanted
    ({(command, large input)}) run again here as small, large, small, large,
    ...: {(command, input): (time growth, memory growth) of the medians}."""
    sizes = table.SIZES["quick" if quick else "full"]
    data = os.path.join(table_dir, "data")
    scratch = os.path.join(logs, "growth")
    os.makedirs(scratch, exist_ok=True)
    levels = {lv: table.build_runs(lv, sizes, data, scratch, {}, {}) for lv in table.LEVELS}
    small = {r.pairing: r for r in levels["small"]}
    out = {}
    for big in levels["large"]:
        key = (big.command_shown, big.label)
        little = small.get(big.pairing)
        if key not in wanted or little is None:
            continue
        if not all(os.path.exists(p) for p in little.inputs + big.inputs):
            continue  # the table ran at other sizes
        progress("growth, paired: %s %s" % key)
        runs = {"small": [], "large": []}
        for i in range(pairs):
            for lv, r in (("small", little), ("large", big)):
                res = os.path.join(scratch, "result.txt")  # every run writes here: the table's files stay
                t = timed([vormel] + r.words + r.inputs + ["-o", res, "-b"],
                          os.path.join(scratch, "%s.log" % lv), timeout)
                if t.ok:
                    runs[lv].append(t)
        if all(len(v) == pairs for v in runs.values()):
            med = {lv: (statistics.median(t.wall for t in v), statistics.median(t.peak_kb for t in v))
                   for lv, v in runs.items()}
            out[key] = (med["large"][0] / med["small"][0], med["large"][1] / med["small"][1])
    return out


def growth_lines(rows, paired):
    lines = ["| command | input | grow cells | grow t | grow mem | t / cells | mem / cells | paired t / cells | "
             "paired mem / cells | met |", "|---|---|---|---|---|---|---|---|---|---|"]
    over = unknown = 0
    for cmd, label, status, gc, gt, gm in rows:
        if gc is None:
            unknown += 1
            lines.append("| %s | %s | ? | ? | ? | ? | ? | | | ? (%s) |" % (cmd, label, status))
            continue
        verdict = over_growth(gc, gt, gm)
        again = ["", ""]
        if (cmd, label) in paired:
            pt, pm = paired[(cmd, label)]
            again = ["%.3f" % (pt / gc), "%.3f" % (pm / gc)]
            verdict = over_growth(gc, pt, pm)  # the paired figures decide
        over += verdict
        lines.append("| %s | %s | %.2f | %.2f | %.2f | %.3f | %.3f | %s | %s | %s |" % (
            cmd, label, gc, gt, gm, gt / gc, gm / gc, again[0], again[1], "OVER" if verdict else "met"))
    lines.append("")
    lines.append("%d rows over the goal (time and memory growth at most %.1fx the growth of the cells), "
                 "%d unknown; %d rows over it in the table were run again in alternating pairs" % (
                     over, GROWTH_LIMIT, unknown, len(paired)))
    return lines


def persistence_growth(rows, small, large, factor):
    """vormel's and the peer's time and memory from the small 3-D volume to the large."""
    lines = []
    for name in ("persistence X -b", "persistence X -V -b"):
        pair = [r for r in rows if r.name == name and r.kind == "persistence" and r.b_name != "GUDHI Python CubicalComplex"
                and r.label.startswith(("smooth3_%d." % small, "smooth3_%d." % large))]
        if len(pair) != 2 or any(r.figures() is None for r in pair):
            continue
        a, b = (r.figures() for r in pair)
        gt, gm = b[0] / a[0], b[1] / a[1]
        lines.append("- %s, smooth3 %d -> %d (%.0fx the values): vormel time x%.2f, memory x%.2f (goal at most "
                     "x%.1f each): %s; %s time x%.2f, memory x%.2f" % (
                         name, small, large, factor, gt, gm, factor * GROWTH_LIMIT,
                         "met" if max(gt, gm) <= factor * GROWTH_LIMIT else "OVER", pair[0].b_name,
                         b[2] / a[2], b[3] / a[3]))
    return lines


# ---------------------------------------------------------------------------

def parse_args(argv):
    opts = {"--pairs": "5", "--seed": "1", "--timeout": "900", "--out": os.path.join(HERE, "out", "peers"),
            "--peers": None, "--rows": None, "--only": None, "--table": None, "--table-repeat": None}
    flags = {"--quick": False, "--no-growth": False}
    vormel = table.read_command_line(argv, opts, flags, __doc__, die)
    try:
        pairs, seed, timeout = int(opts["--pairs"]), int(opts["--seed"]), float(opts["--timeout"])
    except ValueError:
        die("--pairs and --seed need an integer, --timeout a number of seconds")
    if pairs < 1:
        die("--pairs needs 1 or more")
    if opts["--rows"] not in (None,) + tuple(ROW_KINDS):
        die("--rows is %s" % " or ".join(ROW_KINDS))
    if not os.access("/usr/bin/time", os.X_OK):
        die("/usr/bin/time (GNU time) is needed for the peak memory: apt-get install time")
    return vormel, pairs, seed, timeout, opts, flags


def main(argv):
    if argv[:1] == ["selftest"]:
        return selftest()
    vormel, pairs, seed, timeout, opts, flags = parse_args(argv)
    quick = flags["--quick"]
    sizes = SIZES["quick" if quick else "full"]
    out = os.path.abspath(opts["--out"])
    data, res, logs = (os.path.join(out, d) for d in ("data", "res", "logs"))
    for d in (data, res, logs):
        os.makedirs(d, exist_ok=True)
    started, load0 = time.time(), os.getloadavg()
    stamp = os.stat(vormel)

    bitmap, tcr, cr = build_peers(find_peers(opts["--peers"]), out)
    with_pers = knows_persistence(vormel, res)
    progress("vormel %s the command persistence" % ("knows" if with_pers else "does not know"))

    closed_cells = {}
    rows = []
    if opts["--rows"] in (None, "sets"):
        progress("grids: generating %s" % ", ".join("%s %d" % (k, sizes[k]) for k in ("grid2", "grid3")))
        rows += set_rows(vormel, bitmap, sizes, seed, data, res, closed_cells)
    values = {}
    if opts["--rows"] in (None, "persistence"):
        progress("arrays: generating the value arrays with numpy")
        values = value_inputs(sizes, seed, data)
        if with_pers:
            rows += persistence_rows(vormel, tcr, cr, gudhi_script(out), values, res)
    if opts["--only"]:
        keep = opts["--only"].split(",")
        rows = [r for r in rows if any(k in r.name + " " + r.label for k in keep)]

    for n, r in enumerate(rows, 1):
        progress("[%2d/%d] %s on %s against %s, %d pairs" % (n, len(rows), r.name, r.label, r.b_name, pairs))
        r.run(pairs, timeout, logs, "row%02d" % n)
        f = r.figures()
        progress("        %s" % (r.status if f is None else "vormel %.3f s %s MB, peer %.3f s %s MB: %s; %s" % (
            f[0], fmt_mb(f[1]), f[2], fmt_mb(f[3]), r.verdict(), r.checked or "no check")))

    agree = []
    if values:
        progress("pairs: exact agreement on the small inputs")
        agree = agreement(vormel, tcr, cr, gudhi_script(out), values, res, with_pers)

    grow = []
    table_csv = opts["--table"]
    if not table_csv and not flags["--no-growth"] and opts["--rows"] in (None, "sets"):
        progress("growth: bench/table.py%s (its own progress follows)" % (" --quick" if quick else ""))
        argv_t = [sys.executable, os.path.join(HERE, "table.py"), vormel, "--out", os.path.join(out, "table")]
        argv_t += ["--quick"] if quick else []
        argv_t += ["--repeat", opts["--table-repeat"]] if opts["--table-repeat"] else []
        subprocess.run(argv_t, stdout=subprocess.DEVNULL)
        table_csv = os.path.join(out, "table", "table.csv")
    if table_csv and os.path.exists(table_csv):
        grown = table_growth(table_csv)
        wanted = {(c, l) for c, l, _, gc, gt, gm in grown if gc is not None and over_growth(gc, gt, gm)}
        paired = paired_growth(vormel, os.path.dirname(os.path.abspath(table_csv)), quick, wanted, pairs,
                               timeout, logs) if wanted else {}
        grow = growth_lines(grown, paired)

    load1 = os.getloadavg()
    head = [
        "vormel against its peers, %s sizes, seed %d, %d alternating pairs per row, started %s" % (
            "quick" if quick else "full", seed, pairs, time.strftime("%Y-%m-%d %H:%M:%S %Z", time.localtime(started))),
        table.binary_line(vormel, stamp),
        "machine: %d cores; load average %.1f at the start, %.1f at the end; %.0f s in all" % (
            os.cpu_count() or 0, load0[0], load1[0], time.time() - started),
    ]
    if quick:
        head.append("(quick sizes: the figures check the harness and say nothing about the goals)")
    text = "\n".join(head) + "\n\n"
    for kind, title in ROW_KINDS.items():
        mine = [r for r in rows if r.kind == kind]
        if kind == "persistence" and values and not with_pers:
            text += "## %s\n\nSkipped: this vormel has no command persistence.\n\n" % title
        if not mine:
            continue
        text += "## %s\n\n%s\n\n" % (title, row_table(mine))
        text += "Commands (A is vormel, B the peer; run A B A B ...):\n\n" + "\n".join(
            "- %s: A `%s`, B `%s`" % (r.name + " " + r.label, shown(r.a_argv, out, vormel),
                                      shown(r.b_argv, out, vormel))
            for r in mine) + "\n\n"
        failed = [r for r in mine if r.status != "ok"]
        if failed:
            text += "Failed runs:\n\n" + "\n".join("- %s %s: %s (log %s)" % (
                r.name, r.label, r.status, shown([getattr(r, "failed_log", "")], out)) for r in failed) + "\n\n"
    form = working_form(rows, closed_cells, baseline_kb(vormel, res, timeout))
    if form:
        text += "## Bytes per cell of the working form (read-only runs)\n\n" + "\n".join(form) + "\n\n"
    if agree:
        text += "## Persistence pairs agree (exact multisets of (d, birth, death))\n\n" + "\n".join(agree) + "\n\n"
    pg = persistence_growth(rows, *sizes["smooth3"], (sizes["smooth3"][1] / sizes["smooth3"][0]) ** 3)
    if grow or pg:
        text += "## Growth\n\n"
        if grow:
            text += "Every command at two sizes, from bench/table.py (%s):\n\n" % shown([table_csv], out)
            text += "\n".join(grow) + "\n\n"
        if pg:
            text += "\n".join(pg) + "\n\n"
    now = os.stat(vormel) if os.path.exists(vormel) else None
    if now is None or (now.st_mtime, now.st_size) != (stamp.st_mtime, stamp.st_size):
        text += "WARNING: the binary changed during the run; the figures mix builds.\n"
    print(text, end="")
    with open(os.path.join(out, "peers.md"), "w") as f:
        f.write(text)
    progress("saved %s" % os.path.join(out, "peers.md"))
    return 0


# ---------------------------------------------------------------------------

def selftest():
    """The converter and the comparisons, on hand-made cases."""
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    # the converter: an L of three squares away from the origin, one missing corner
    text = b"Type of set : C\nSpace Dimension : 2\n; Number of elements : 3\n[3,4] x [5,6]\n[4,5] x [5,6]\n[3,4] x [6,7]\n"
    n, cubes = cubes_of_text(text)
    check((n, sorted(cubes)) == (2, [(3, 5), (3, 6), (4, 5)]), "cubes of the text")
    text0 = b"Type of set : C\nSpace Dimension : 2\n[0,1] x [0,1]\n[1,2] x [0,1]\n[0,1] x [1,2]\n"
    check(perseus_text(*cubes_of_text(text0)) == b"2\n2\n2\n0\n0\n0\ninf\n", "top-cell file, first axis fastest")
    body = perseus_text(n, cubes).split(b"\n")
    check(body[:3] == [b"2", b"5", b"7"] and body[3:].count(b"0") == 3 and body[3 + 3 + 5 * 5] == b"0",
          "the box starts at 0: the peer writes the cells where vormel does")
    body = perseus_text(1, [(-2,), (0,)]).split(b"\n")
    check(body[:-1] == [b"1", b"3", b"0", b"inf", b"0"], "negative coordinates start the box lower")
    n3, c3 = 3, [(0, 0, 0), (1, 0, 1)]
    lines = perseus_text(n3, c3).split(b"\n")
    check(lines[:4] == [b"3", b"2", b"1", b"2"] and lines[4:8] == [b"0", b"inf", b"inf", b"0"],
          "top-cell file in 3-D: index x + 2 * (y + 1 * z)")
    try:
        cubes_of_text(b"Type of set : C\nSpace Dimension : 2\n[0,2] x [0,1]\n")
        check(False, "a cube of side 2 is refused")
    except ValueError:
        pass

    with tempfile.TemporaryDirectory() as tmp:
        p = os.path.join(tmp, "r.txt")
        with open(p, "w") as f:
            f.write("Type of set : R\nSpace Dimension : 2\n; Number of elementary cell : 4\n"
                    "(0) x (0)\n(0) x (0,1)\n(0,1) x (1)\n(-2,-1) x (-1,0)\n")
        by_dim, mark = cells_of_file(p, 2)
        check(by_dim == [1, 2, 1], "cells per dimension of a set file")
        q = os.path.join(tmp, "q.txt")
        for lines, same, what in ((["(0,1) x (1)", "(-2,-1) x (-1,0)", "(0) x (0,1)", "(0) x (0)"], True, "order"),
                                  (["(0) x (0)", "(0) x (0,1)", "(0,1) x (1)", "(-2,-1) x (0,1)"], False, "a cell"),
                                  (["(0) x (0)", "(0) x (0,1)", "(0,1) x (1)"], False, "a missing cell")):
            with open(q, "w") as f:
                f.write("Type of set : R\nSpace Dimension : 2\n" + "".join(l + "\n" for l in lines))
            check((cells_of_file(q, 2)[1] == mark) == same, "the fingerprint and " + what)
    check(cells_by_dim_of_peer("mode=closure n=2 bitmap_cells=9 cells=9 by_dim=[4, 4, 1]\n") == [4, 4, 1],
          "cells per dimension of the peer's line")

    ours = diagram_of_vormel("Load a.npy\n\n0 0 inf (0) x (0) -\n0 1.5 2 (1) x (1) (0,1) x (1)\n"
                             "1 2 3 (0,1) x (0) (0,1) x (0,1)\n1 4 4 (1) x (0,1) (0,1) x (0,1)\n")
    check(ours == [(0, 0.0, math.inf), (0, 1.5, 2.0), (1, 2.0, 3.0), (1, 4.0, 4.0)], "vormel's pair lines")
    theirs = diagram_of_peer("1,2,3,0,0,0,1,1,0\n0,1.5,2,1,1,0,1,0,0\n0,0,1.79769e+308,0,0,0,0,0,0\n")
    check(theirs == [(1, 2.0, 3.0), (0, 1.5, 2.0), (0, 0.0, math.inf)], "the peer's csv")
    check(same_diagram(ours, theirs) == "", "same pairs in another order, zero-length pair left out")
    for wrong, what in (([(0, 0.0, math.inf), (0, 1.5, 2.0), (1, 2.0, 4.0)], "a death"),
                        ([(0, 0.0, math.inf), (0, 1.5, 2.0), (0, 2.0, 3.0)], "a dimension"),
                        ([(0, 0.0, math.inf), (0, 1.5, 2.0), (1, 2.0, 3.0), (1, 2.0, 3.0)], "a multiplicity"),
                        ([(0, 0.0, math.inf), (0, 2.0, 1.5), (1, 2.0, 3.0)], "birth and death swapped")):
        check(same_diagram(ours, wrong) != "", "exact comparison sees " + what)
        check(close_diagrams(ours, wrong) != "" or what == "birth and death swapped",
              "close comparison sees " + what)
    check(close_diagrams([(1, 0.1234567, 0.5)], [(1, 0.123457, 0.5)]) == "", "six printed digits are close")
    check(close_diagrams([(1, 0.1234567, 0.5)], [(1, 0.12349, 0.5)]) != "", "five digits are not")
    check(close_diagrams([(0, 0.0, math.inf)], [(0, 0.0, 1e9)]) != "", "a class that never dies")

    r = Row("sets", "x", "y", [], "p", [], 0.5, 1.0)
    r.status = "ok"
    r.a = [Timing("ok", w, m) for w, m in ((1.0, 100), (3.0, 100), (2.0, 300))]
    r.b = [Timing("ok", w, m) for w, m in ((4.0, 200), (4.0, 100), (5.0, 200))]
    ta, ma, tb, mb, tr, rng, mr = r.figures()
    check((ta, tb, tr, rng, mr) == (2.0, 4.0, 0.5, (0.25, 0.75), 0.5), "medians, paired range, memory ratio")
    check(r.verdict() == "met", "at the goal is met")
    r.goal_m = 0.4
    check(r.verdict() == "OVER (memory)", "over the memory goal")

    for f in failures:
        print("FAIL: " + f)
    print("selftest: %s" % ("%d failed" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
