#!/usr/bin/env python3
"""Benchmark table of vormel.

Usage: table.py [VORMEL] [--quick] [--seed N] [--timeout SECONDS] [--keep]
                [--timer time|python] [--out DIR] [--repeat N]

VORMEL is the built program (default: build/vormel of this repository).
Generates the workloads at two sizes (the larger with about 4x the cells),
runs every command on them with an explicit -o file and -b, and prints a
table of cells, wall time, peak memory and ratios, then whether the runs meet
the program's goals (homology growth and cost against reading, pictures
against their text) and the groups homology wrote; the table is also saved
as OUT/table.md and OUT/table.csv (OUT defaults to bench/out).  --quick uses
small sizes and takes seconds: it checks the runner, not the program.
Every run is made N times (default 3, 1 with --quick) and the table shows
the least wall time: single runs on a shared machine are noisy.
"""

import csv
import os
import re
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # leave no __pycache__ in the tree
sys.path.insert(0, HERE)
import gen  # noqa: E402

REPO = os.path.dirname(HERE)

SIZES = {
    "full": {"grid2": (500, 1000), "full2": (500, 1000), "grid3": (60, 95),
             "sparse2": (1000000, 4000000), "rep2": (700, 1400), "pair2": (500, 1000),
             "picture2": (1000, 2000)},
    "quick": {"grid2": (12, 24), "full2": (12, 24), "grid3": (5, 8),
              "sparse2": (500, 2000), "rep2": (12, 24), "pair2": (12, 24),
              "picture2": (16, 32)},
}
LEVELS = ("small", "large")
CLOSED = ("grid2", "grid3", "full2")  # cubical workloads, closed once read
FACE_COMMANDS = [["freefaces"], ["properfaces"], ["maximalfaces"], ["topobounds"],
                 ["getdim", "1"], ["openhull"], ["closedhull"]]
PAIR_COMMANDS = [["union"], ["intersection"], ["disjunion"]]
DIMENSION = {"grid2": 2, "grid3": 3}
# the picture's text first: the pictures are compared with it
PICTURE_FILES = (".txt",) + tuple(e for e in gen.PICTURE_EXTENSIONS if e != ".txt")

# What the runs should achieve; the table says whether they do (section Goals).
GOAL_HOMOLOGY_GROWTH = 4.6   # homology, time for about 4x the cells
GOAL_HOMOLOGY_READ = 1.5     # homology over getdim 9 on the same file, time and peak, large size
GOAL_PICTURE_TEXT = 1.2      # getdim 9 on a picture over getdim 9 on its text, large size

COUNT_LINE = re.compile(rb"^; Number of (elementary cell|elements) : (\d+)\s*$")
CONSOLE_OK = re.compile(r"^(Load .*|Save file .*|\(Time used: \d+ seconds\.\))?$")

# Stand-in for /usr/bin/time: runs the command, then writes "wall maxrss_kb"
# (and a "Command terminated by signal" line) to the file named first.
PY_TIMER = r"""
import resource, subprocess, sys, time
t = time.time()
r = subprocess.call(sys.argv[2:])
e = time.time() - t
kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
with open(sys.argv[1], "w") as f:
    if r < 0:
        f.write("Command terminated by signal %d\n" % -r)
    f.write("%.2f %d\n" % (e, kb))
sys.exit(r if r >= 0 else 128 - r)
"""


def die(msg):
    sys.stderr.write("table.py: %s\n" % msg)
    sys.exit(2)


def progress(msg):
    sys.stderr.write(msg + "\n")
    sys.stderr.flush()


class Run:
    """One row of the table: one run of vormel."""

    def __init__(self, level, group, words, inputs, label, out, ref=None, expect=None, shown=None,
                 dim=None):
        self.level = level            # "small" or "large"
        self.group = group            # workload kind, pairs rows across levels
        self.words = words            # command words before the file names
        self.inputs = inputs          # input file paths
        self.label = label            # input column
        self.out = out                # the -o file
        self.ref = ref                # keys of the identity runs it is compared with
        self.expect = expect          # cells vormel must write, if known; for homology
        #                               (embedding number, components, Euler characteristic)
        self.dim = dim                # embedding number, for homology: H0..Hdim expected
        self.groups = None            # homology: [(rank, [torsion coefficients])] read back
        self.status = "not run"
        self.note = ""
        self.messages = False         # the console showed more than load, save and time lines
        self.needed = False           # the output is the input of later runs: kept
        self.read = None
        self.written = None
        self.wall = None
        self.peak_kb = None
        self.in_bytes = None
        self.out_bytes = None
        self.command_shown = shown or self.command

    @property
    def command(self):
        return " ".join(self.words) if self.words else "identity"

    @property
    def pairing(self):
        """The same row at the other size has the same pairing."""
        return (self.command_shown, self.group, re.sub(r"_\d+", "", self.label))

    @property
    def gives_groups(self):
        """The output file holds homology groups, not a set."""
        return self.words[:1] == ["homology"]

    @property
    def key(self):
        return (self.level, self.command, self.label)

    @property
    def ok(self):
        return self.status == "ok"


def count_output(path):
    """(cells on the count line, cell lines after the three header lines), or
    None for the first when there is no count line."""
    with open(path, "rb") as f:
        head = [f.readline() for _ in range(3)]
        lines = sum(1 for h in head if h.endswith(b"\n"))
        tail_no_lf = False
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            lines += chunk.count(b"\n")
            tail_no_lf = not chunk.endswith(b"\n")
    m = COUNT_LINE.match(head[2]) if len(head) == 3 else None
    body = lines - 3 + (1 if tail_no_lf else 0)
    return (int(m.group(2)) if m else None), body


GROUP_FREE = re.compile(r"^Z(\^([1-9]\d*))?$")
GROUP_TORSION = re.compile(r"^Z/([1-9]\d*)$")


def parse_group(text):
    """(rank, [torsion coefficients]) of "0", "Z", "Z^r", "Z/t", joined by
    " + " with the free part first; None when the text is not of that form."""
    if text == "0":
        return 0, []
    terms = text.split(" + ")
    rank = 0
    m = GROUP_FREE.match(terms[0])
    if m:
        rank = int(m.group(2)) if m.group(2) else 1
        if m.group(2) and rank < 2:
            return None  # Z^1 is written Z
        terms = terms[1:]
    torsion = []
    for t in terms:
        m = GROUP_TORSION.match(t)
        if not m or int(m.group(1)) < 2:
            return None
        torsion.append(int(m.group(1)))
    return rank, torsion


def group_text(group):
    rank, torsion = group
    parts = ([] if rank == 0 else ["Z" if rank == 1 else "Z^%d" % rank]) + ["Z/%d" % t for t in torsion]
    return " + ".join(parts) or "0"


def read_groups(path, dim):
    """The groups of a homology output file, H0 first, and None; or None and
    what is wrong with the file.  It must hold exactly the lines
    "Hd = <group>" for d = 0..dim, each ended by a line end."""
    with open(path, "rb") as f:
        data = f.read()
    if not data:
        return None, "empty output file"
    if not data.endswith(b"\n"):
        return None, "the last line has no line end"
    lines = data[:-1].split(b"\n")
    if dim is not None and len(lines) != dim + 1:
        return None, "%d lines, want the %d lines H0 to H%d" % (len(lines), dim + 1, dim)
    groups = []
    for d, line in enumerate(lines):
        text = line.decode("latin-1")
        prefix = "H%d = " % d
        group = parse_group(text[len(prefix):]) if text.startswith(prefix) else None
        if group is None:
            return None, "line %d is not a group H%d: %r" % (d + 1, d, text[:60])
        groups.append(group)
    return groups, None


def check_groups(groups, expect):
    """"ok", or what differs from (embedding number, components, Euler
    characteristic): the rank of H0, the alternating sum of the ranks, and
    the top group, which is 0 for any finite set of Z^n."""
    n, components, euler = expect
    wrong = []
    if groups[0] != (components, []):
        wrong.append("!= H0 %s" % group_text((components, [])))
    got = sum((-1) ** d * rank for d, (rank, _) in enumerate(groups))
    if got != euler:
        wrong.append("!= chi %d (ranks give %d)" % (euler, got))
    if len(groups) == n + 1 and groups[n] != (0, []):
        wrong.append("!= H%d 0" % n)
    return "; ".join(wrong) or "ok"


def run_with_watchdog(argv, out, timeout):
    """Runs argv with its console on the open file out: (its exit status, or
    None when it was killed after timeout seconds, and the wall time)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                         start_new_session=True)
    # a blocking wait keeps the wall time exact (wait(timeout) polls);
    # the watchdog kills the process group of this one run only
    expired = []

    def kill():
        if p.returncode is None:
            expired.append(1)
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except OSError:
                pass  # it ended meanwhile

    watchdog = threading.Timer(timeout, kill)
    watchdog.start()
    try:
        rc = p.wait()
    finally:
        watchdog.cancel()
    wall = time.perf_counter() - t0
    return (None if expired else rc), wall


def read_time_file(tfile):
    """What `/usr/bin/time -f "%e %M" -o tfile` (or the Python stand-in) wrote:
    (the signal that ended the run or None, the peak resident kB or None)."""
    try:
        with open(tfile) as f:
            tlines = f.read().split("\n")
    except OSError:
        return None, None
    signaled = None
    for line in tlines:
        m = re.match(r"Command terminated by signal (\d+)", line)
        if m:
            signaled = int(m.group(1))
    fields = [l for l in tlines if re.match(r"^[\d.]+ \d+$", l)]
    return signaled, (int(fields[-1].split()[1]) if fields else None)


def measure(run, vormel, timer, timeout, logdir):
    """Runs one row and fills in its status and figures."""
    missing = [p for p in run.inputs if not os.path.exists(p)]
    if missing:
        run.status = "no input"
        run.note = "%s missing (made by an earlier run that failed)" % os.path.basename(missing[0])
        return
    run.in_bytes = sum(os.path.getsize(p) for p in run.inputs)
    argv = [vormel] + run.words + run.inputs + ["-o", run.out, "-b"]
    tfile = run.out + ".time"
    log = os.path.join(logdir, os.path.basename(run.out)[:-4] + ".log")
    for p in (run.out, tfile):
        if os.path.exists(p):
            os.remove(p)
    if timer == "time":
        prefix = ["/usr/bin/time", "-f", "%e %M", "-o", tfile, "--"]
    else:
        prefix = [sys.executable, "-c", PY_TIMER, tfile]
    with open(log, "wb") as logf:
        logf.write(("$ %s\n" % " ".join(argv)).encode())
        logf.flush()
        rc, run.wall = run_with_watchdog(prefix + argv, logf, timeout)
    signaled, run.peak_kb = read_time_file(tfile)
    if os.path.exists(tfile):
        os.remove(tfile)
    with open(log, "rb") as f:
        console = f.read().decode("latin-1").split("\n")[1:]
    odd = [l for l in console[1:] if not CONSOLE_OK.match(l.rstrip("\r"))]
    run.messages = bool(odd)
    if odd:
        run.note = "console: " + odd[0][:70] + (" (+%d lines)" % (len(odd) - 1) if len(odd) > 1 else "")
    elif not any(l.startswith("(Time used: ") for l in console):
        run.note = "no time line on the console"
    said = [l.strip() for l in console if l.strip()]
    last = "console: " + (said[-1][:90] if said else "(nothing)")
    if rc is None:
        run.status = "timeout"
        run.note = "killed after %g s" % timeout
        run.wall = None
        return
    if signaled is not None:
        run.status = "signal %d" % signaled
        run.note = last
        return
    if rc != 0:
        run.status = "exit %d" % rc
        run.note = last
        return
    if not os.path.exists(run.out):
        run.status = "no output"
        run.note = run.note or last
        return
    run.out_bytes = os.path.getsize(run.out)
    if run.gives_groups:
        run.groups, problem = read_groups(run.out, run.dim)
        if problem:
            run.status = "bad groups"
            run.note = problem
        else:
            run.status = "ok"
        return
    count, body = count_output(run.out)
    if count is None:
        run.status = "no count"
        return
    if count != body:
        run.status = "bad count"
        run.note = "count line %d, %d cell lines" % (count, body)
    else:
        run.status = "ok"
    run.written = count


def measure_best(run, vormel, timer, timeout, logdir, repeat):
    """Runs one row `repeat` times: the least wall time, the largest peak."""
    best_wall, peak = None, 0
    for _ in range(repeat):
        measure(run, vormel, timer, timeout, logdir)
        if not run.ok:
            return
        best_wall = run.wall if best_wall is None else min(best_wall, run.wall)
        peak = max(peak, run.peak_kb or 0)
    run.wall, run.peak_kb = best_wall, peak or None


def build_runs(level, sizes, data, res, ref_of, expect_of):
    """The rows of one size level, in the order they run."""
    runs = []

    def name(kind, suffix=""):
        return "%s_%d%s" % (kind, sizes[kind][LEVELS.index(level)], suffix)

    def path(kind, suffix=""):
        return os.path.join(data, name(kind, suffix) + ".txt")

    def result(words, label):
        slug = "-".join(words) if words else "identity"
        return os.path.join(res, "%s__%s.txt" % (slug, label.replace(" + ", "+")))

    files = [(k, "") for k in ("grid2", "grid3", "full2", "sparse2", "rep2")] + [("pair2", "a"), ("pair2", "b")]
    # 1. identity on every generated file: its cells read, and the
    #    representable form of the closed sets for step 2
    for kind, s in files:
        label = name(kind, s) + ".txt"
        r = Run(level, kind, [], [path(kind, s)], label, path(kind, s + ".rep"),
                ref=[(level, "identity", name(kind, s + ".rep") + ".txt")] if kind in CLOSED else None,
                expect=expect_of.get((kind + s, "read")), shown="identity (read)")
        r.needed = kind in CLOSED  # read by the runs of step 2
        ref_of[(level, "read", label)] = r
        runs.append(r)
    # 2. identity and a read-only run on the representable file of each closed set
    for kind in CLOSED:
        label = name(kind, ".rep") + ".txt"
        ident = Run(level, kind, [], [path(kind, ".rep")], label, result([], label),
                    expect=expect_of.get((kind, "identity")))
        ref_of[ident.key] = ident
        runs.append(ident)
        if kind != "full2":
            runs.append(Run(level, kind, ["getdim", "9"], [path(kind, ".rep")], label,
                            result(["getdim", "9"], label), ref=[ident.key],
                            expect=expect_of.get((kind, "getdim 9"))))
        if kind == "grid2":
            # homology against reading the same file (section Goals)
            runs.append(Run(level, kind, ["homology"], [path(kind, ".rep")], label,
                            result(["homology"], label), ref=[ident.key],
                            expect=expect_of.get((kind, "homology")), dim=DIMENSION[kind]))
    # 3. the commands
    pa, pb = name("pair2", "a") + ".txt", name("pair2", "b") + ".txt"
    for words in PAIR_COMMANDS:
        label = pa + " + " + pb
        runs.append(Run(level, "pair2", words, [path("pair2", "a"), path("pair2", "b")], label,
                        result(words, label), ref=[(level, "read", pa), (level, "read", pb)],
                        expect=expect_of.get(("pair2", words[0]))))
    for kind in ("grid2", "grid3"):
        label = name(kind) + ".txt"
        for words in FACE_COMMANDS:
            runs.append(Run(level, kind, words, [path(kind)], label, result(words, label),
                            ref=[(level, "identity", name(kind, ".rep") + ".txt")],
                            expect=expect_of.get((kind, " ".join(words)))))
        runs.append(Run(level, kind, ["homology"], [path(kind)], label, result(["homology"], label),
                        ref=[(level, "identity", name(kind, ".rep") + ".txt")],
                        expect=expect_of.get((kind, "homology")), dim=DIMENSION[kind]))
    for kind in ("rep2", "sparse2"):
        label = name(kind) + ".txt"
        runs.append(Run(level, kind, ["openhull"], [path(kind)], label, result(["openhull"], label),
                        ref=[(level, "read", label)], expect=expect_of.get((kind, "openhull"))))
    label = name("full2") + ".txt"
    runs.append(Run(level, "full2", ["closedhull"], [path("full2")], label, result(["closedhull"], label),
                    ref=[(level, "identity", name("full2", ".rep") + ".txt")],
                    expect=expect_of.get(("full2", "closedhull"))))
    # 4. one picture in four files: identity (the cells read) and getdim 9 on each
    for words in ([], ["getdim", "9"]):
        for ext in PICTURE_FILES:
            label = name("picture2") + ext
            r = Run(level, "picture2", words, [os.path.join(data, label)], label, result(words, label),
                    ref=[(level, "read", label)] if words else None,
                    expect=expect_of.get(("picture2", " ".join(words) or "read")),
                    shown=None if words else "identity (read)")
            if not words:
                ref_of[(level, "read", label)] = r
            runs.append(r)
    return runs


def generate(level, sizes, seed, data):
    """Writes the workload files of one level; returns {(file kind, run): cells expected}."""
    expect = {}
    for kind in ("grid2", "grid3", "full2", "sparse2", "rep2", "pair2"):
        size = sizes[kind][LEVELS.index(level)]
        t0 = time.perf_counter()
        outs = gen.make(kind, size, seed)
        suffixes = ("a", "b") if kind == "pair2" else ("",)
        for (text, masks, listed), s in zip(outs, suffixes):
            gen.write_text(os.path.join(data, "%s_%d%s.txt" % (kind, size, s)), text)
            if masks is not None:
                for run, n in gen.expected_counts(kind, masks).items():
                    expect[(kind + s if run == "read" else kind, run)] = n
            else:
                expect[(kind + s, "read")] = listed
        if kind == "pair2":
            for run, n in gen.expected_pair(outs[0][1], outs[1][1]).items():
                expect[("pair2", run)] = n
        progress("  generated %s %d (%.1f s)" % (kind, size, time.perf_counter() - t0))
    size = sizes["picture2"][LEVELS.index(level)]
    t0 = time.perf_counter()
    files, _ = gen.make_picture2(size, seed)
    for content, ext in zip(files, gen.PICTURE_EXTENSIONS):
        with open(os.path.join(data, "picture2_%d%s" % (size, ext)), "wb") as f:
            f.write(content)
    expect[("picture2", "read")] = gen.picture_masks(size, seed).closure().count()
    expect[("picture2", "getdim 9")] = 0
    progress("  generated picture2 %d (%.1f s)" % (size, time.perf_counter() - t0))
    return expect


def ratio(a, b):
    return a / b if a is not None and b else None


def fmt(x, pattern="%.2f"):
    return "" if x is None else pattern % x


def fmt_int(x):
    return "" if x is None else "{:,}".format(x)


def finish(runs, ref_of):
    """Derived columns: cells read, bytes per cell, x ident, growth."""
    def cells_read(level, path):
        # what the identity run on the file wrote; a .rep.txt file is the
        # representable form of the cubical file of the same name
        base = os.path.basename(path)
        if base.endswith(".rep.txt"):
            base = base[:-8] + ".txt"
        src = ref_of.get((level, "read", base))
        return src.written if src is not None and src.ok else None

    for r in runs:
        reads = [cells_read(r.level, p) for p in r.inputs]
        r.read = sum(reads) if None not in reads else None
        cells = max([c for c in (r.read, r.written) if c is not None] or [0])
        r.per_cell = r.peak_kb * 1024.0 / cells if r.peak_kb and cells else None
        r.x_ident = None
        if r.ref is None and not r.words and r.ok:
            r.x_ident = 1.0  # an identity run is its own reference
        elif r.ref and r.ok:
            refs = [ref_of.get(k) for k in r.ref]
            if all(x is not None and x.ok for x in refs):
                r.x_ident = ratio(r.wall, sum(x.wall for x in refs))
        r.check = ""
        if r.gives_groups:
            if r.ok and r.expect is not None:
                r.check = check_groups(r.groups, r.expect)
        elif r.expect is not None and r.written is not None:
            r.check = "ok" if r.written == r.expect else "!= %s" % fmt_int(r.expect)
    small = {r.pairing: r for r in runs if r.level == "small"}
    for r in runs:
        r.g_cells = r.g_t = r.g_mem = None
        s = small.get(r.pairing)
        if r.level == "large" and s is not None and s.ok and r.ok:
            r.g_cells = ratio(max(r.read or 0, r.written or 0), max(s.read or 0, s.written or 0))
            r.g_t = ratio(r.wall, s.wall)
            r.g_mem = ratio(r.peak_kb, s.peak_kb)


COLUMNS = ["command", "input", "status", "cells read", "cells written", "check", "wall s",
           "peak MB", "B/cell", "x ident", "grow cells", "grow t", "grow mem"]


def row_cells(r):
    status = r.status + (" (msg)" if r.messages and r.ok else "")
    written = "-" if r.gives_groups else fmt_int(r.written)
    return [r.command_shown, r.label, status, fmt_int(r.read), written, r.check,
            fmt(r.wall, "%.3f"), fmt(r.peak_kb / 1024.0 if r.peak_kb else None, "%.1f"),
            fmt(r.per_cell, "%.0f"), fmt(r.x_ident), fmt(r.g_cells), fmt(r.g_t), fmt(r.g_mem)]


def markdown(rows):
    out = ["| " + " | ".join(COLUMNS) + " |", "|" + "|".join("---" for _ in COLUMNS) + "|"]
    out += ["| " + " | ".join(row_cells(r)) + " |" for r in rows]
    return "\n".join(out)


def throughput(runs):
    lines = ["| run | input | input MB | output MB | wall s | read MB/s | write MB/s |",
             "|---|---|---|---|---|---|---|"]
    for r in runs:
        if not r.ok or not r.wall:
            continue
        if r.command == "identity" or r.command == "getdim 9":
            mb_in = r.in_bytes / 1e6
            mb_out = (r.out_bytes or 0) / 1e6
            lines.append("| %s | %s | %.2f | %.2f | %.3f | %.1f | %s |" % (
                r.command_shown, r.label, mb_in, mb_out, r.wall, mb_in / r.wall,
                "%.1f" % (mb_out / r.wall) if r.command == "identity" else "(read only)"))
    return "\n".join(lines) if len(lines) > 2 else "(no successful identity or getdim 9 run)"


def preflight(vormel, work):
    """A 3-cell identity run; returns None when the program wrote it, else why not."""
    src = os.path.join(work, "preflight.txt")
    out = os.path.join(work, "preflight.out.txt")
    gen.write_text(src, "Type of set : C\nSpace Dimension : 1\n[0,1]\n")
    if os.path.exists(out):
        os.remove(out)
    try:
        p = subprocess.run([vormel, src, "-o", out, "-b"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=30)
    except subprocess.TimeoutExpired:
        return "it did not finish within 30 s"
    except OSError as e:
        return "it cannot be started: %s" % e
    console = p.stdout.decode("latin-1").strip().split("\n")
    said = " | ".join(l for l in console if l.strip())[:160]
    if p.returncode < 0:
        return "killed by signal %d; console: %s" % (-p.returncode, said)
    if p.returncode != 0:
        return "exit status %d; console: %s" % (p.returncode, said)
    if not os.path.exists(out):
        return "it wrote no output file; console: %s" % said
    count, body = count_output(out)
    if count != 3 or body != 3:
        return "its output does not list the 3 cells of [0,1] (count line %s)" % count
    return None


def git(*args):
    """The output of a git command in this checkout, or None outside git."""
    try:
        r = subprocess.run(["git", "-C", REPO] + list(args), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, universal_newlines=True)
    except OSError:
        return None
    return r.stdout.strip() if r.returncode == 0 else None


def main_checkout():
    """The top of the main checkout when this one is a git worktree (else this
    one's top), or None outside git."""
    common = git("rev-parse", "--path-format=absolute", "--git-common-dir")
    return os.path.dirname(common) if common else None


def binary_line(vormel, stamp):
    """The header line naming what was measured: the binary by its place in
    this checkout (or by its file name alone: the folder of another machine
    means nothing to a reader), its size and build time, and the commit of
    the checkout, marked when it has changes not committed."""
    rel = os.path.relpath(vormel, REPO)
    name = rel if not rel.startswith(os.pardir) else os.path.basename(vormel)
    commit = git("rev-parse", "--short", "HEAD")
    if commit and git("status", "--porcelain", "--untracked-files=no"):
        commit += " with changes"
    return "binary: %s (%d bytes, built %s), checkout at commit %s" % (
        name, stamp.st_size, time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(stamp.st_mtime)),
        commit or "unknown")


def read_command_line(argv, opts, flags, doc, die=die):
    """The options of a bench script: `opts` maps each option taking a value to
    its default, `flags` each flag to False; both are filled in place. Prints
    `doc` for -h or --help and exits. Returns the program to run: the one
    binary path given, or build/vormel of this repository. `die` reports a
    wrong command line in the calling script's name."""
    positional = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("-h", "--help"):
            print(doc.strip())
            sys.exit(0)
        if a in flags:
            flags[a] = True
        elif a in opts:
            if i + 1 >= len(argv):
                die("%s needs a value" % a)
            opts[a] = argv[i + 1]
            i += 1
        elif a.startswith("--"):
            die("unknown option %s (see --help)" % a)
        else:
            positional.append(a)
        i += 1
    if len(positional) > 1:
        die("one binary path expected, got %s" % " ".join(positional))
    vormel = os.path.abspath(positional[0]) if positional else os.path.join(REPO, "build", "vormel")
    if not os.path.isfile(vormel) or not os.access(vormel, os.X_OK):
        die("no vormel binary at %s; build it first (cmake --build build) or give its path" % vormel)
    return vormel


def main(argv):
    args = list(argv)
    opts = {"--seed": "1", "--timeout": None, "--timer": None, "--out": os.path.join(HERE, "out"),
            "--repeat": None}
    flags = {"--quick": False, "--keep": False}
    vormel = read_command_line(args, opts, flags, __doc__)
    try:
        seed = int(opts["--seed"])
        timeout = float(opts["--timeout"]) if opts["--timeout"] else (30.0 if flags["--quick"] else 300.0)
        repeat = int(opts["--repeat"]) if opts["--repeat"] else (1 if flags["--quick"] else 3)
    except ValueError:
        die("--seed and --repeat need an integer and --timeout a number of seconds")
    if repeat < 1:
        die("--repeat needs 1 or more")
    timer = opts["--timer"] or ("time" if os.access("/usr/bin/time", os.X_OK) else "python")
    if timer not in ("time", "python"):
        die("--timer is time or python")
    if timer == "time" and not os.access("/usr/bin/time", os.X_OK):
        die("/usr/bin/time is missing; install GNU time or use --timer python")
    mode = "quick" if flags["--quick"] else "full"
    sizes = SIZES[mode]
    outdir = os.path.abspath(opts["--out"])
    data = os.path.join(outdir, "data")
    for d in [data] + [os.path.join(outdir, s, lv) for s in ("res", "logs") for lv in LEVELS]:
        os.makedirs(d, exist_ok=True)

    started = time.time()
    stamp = os.stat(vormel)
    why = preflight(vormel, data)
    if why:
        progress("warning: %s does not yet write a simple set (%s).\n"
                 "         The program looks incomplete; the table will show the failed runs." % (vormel, why))

    ref_of = {}
    runs = []
    for level in LEVELS:
        progress("%s sizes: generating workloads (seed %d)" % (level, seed))
        expect = generate(level, sizes, seed, data)
        level_runs = build_runs(level, sizes, data, os.path.join(outdir, "res", level), ref_of, expect)
        for n, r in enumerate(level_runs, 1):
            measure_best(r, vormel, timer, timeout, os.path.join(outdir, "logs", level), repeat)
            progress("  [%s %2d/%d] %-16s %-34s %-10s %s" % (
                level, n, len(level_runs), r.command_shown, r.label, r.status,
                "%.3f s %.0f MB" % (r.wall, (r.peak_kb or 0) / 1024.0) if r.ok else r.note))
            if not flags["--keep"] and not r.needed and os.path.exists(r.out):
                os.remove(r.out)  # measured; only the closed sets' .rep.txt files are read again
        runs += level_runs
    finish(runs, ref_of)

    order = []
    for r in runs:  # small and large of one command next to each other
        if r.level == "small":
            order.append(r)
            order += [q for q in runs if q.level == "large" and q.pairing == r.pairing]
    order += [r for r in runs if r not in order]

    failed = [r for r in runs if not r.ok]
    wrong = [r for r in runs if r.check.startswith("!=")]
    notes = group_notes(order)
    groups = group_notes(order, lambda r: ", ".join(
        "H%d = %s" % (d, group_text(g)) for d, g in enumerate(r.groups)) if r.groups else "")
    elapsed = time.time() - started
    head = [
        "vormel benchmark, %s sizes, seed %d, %s" % (mode, seed, time.strftime("%Y-%m-%d %H:%M:%S %Z")),
        binary_line(vormel, stamp),
        "machine: %d cores, %s; timer: %s; best of %d runs each; whole table %.0f s" % (
            os.cpu_count() or 0, cpu_model(), timer, repeat, elapsed),
    ]
    now = os.stat(vormel) if os.path.exists(vormel) else None
    if now is None or (now.st_mtime, now.st_size) != (stamp.st_mtime, stamp.st_size):
        head.append("WARNING: the binary changed while the table ran; the figures mix builds, run it again")
        progress(head[-1])
    summary = "%d runs: %d ok, %d failed; %d outputs differ from what the generator expects" % (
        len(runs), len(runs) - len(failed), len(failed), len(wrong))
    text = "\n".join(head) + "\n\n" + markdown(order) + "\n\n" + summary + "\n"
    text += "\nGoals:\n" + "\n".join(goals(order, flags["--quick"])) + "\n"
    if groups:
        text += "\nGroups written by homology:\n" + "\n".join(groups) + "\n"
    if notes:
        text += "\nNotes:\n" + "\n".join(notes) + "\n"
    text += "\nThroughput (identity: read and write; getdim 9: read only):\n\n" + throughput(order) + "\n"
    print(text)
    with open(os.path.join(outdir, "table.md"), "w") as f:
        f.write(text)
    with open(os.path.join(outdir, "table.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["level"] + COLUMNS + ["input bytes", "output bytes", "peak KB", "note"])
        for r in order:
            w.writerow([r.level] + row_cells(r) + [r.in_bytes, r.out_bytes or "", r.peak_kb or "", r.note])
    progress("saved %s and %s" % (os.path.join(outdir, "table.md"), os.path.join(outdir, "table.csv")))
    return 0


def group_notes(rows, text_of=lambda r: r.note):
    """One line per distinct note, naming the runs it came from."""
    by_note = {}
    for r in rows:
        if text_of(r):
            by_note.setdefault(text_of(r), []).append("%s %s" % (r.command_shown, r.label))
    lines = []
    for note, where in by_note.items():
        shown = ", ".join(where[:3]) + (" and %d more" % (len(where) - 3) if len(where) > 3 else "")
        lines.append("- %s: %s" % (note, shown))
    return lines


def verdict(values, limit):
    """"met", "OVER" when one of the values is above the limit, "?" when one is unknown."""
    if any(v is None for v in values):
        return "?"
    return "OVER" if any(v > limit for v in values) else "met"


def goals(runs, quick):
    """Lines of the section Goals: the figures the program should achieve,
    from the rows of the table."""
    at = {r.key: r for r in runs}
    large = [r for r in runs if r.level == "large"]
    lines = []
    if quick:
        lines.append("(quick sizes: the goals are meant for the full sizes)")

    growth = [r for r in large if r.command == "homology"]
    if growth:
        parts = ["%s %s" % (r.label, "x" + fmt(r.g_t) if r.g_t is not None else r.status) for r in growth]
        lines.append("- homology, wall time growth for about 4x the cells (at most %.1f): %s: %s" % (
            GOAL_HOMOLOGY_GROWTH, ", ".join(parts), verdict([r.g_t for r in growth], GOAL_HOMOLOGY_GROWTH)))

    pairs = []
    for r in runs:
        if r.command == "homology" and r.label.endswith(".rep.txt"):
            g = at.get((r.level, "getdim 9", r.label))
            t = ratio(r.wall, g.wall) if r.ok and g is not None and g.ok else None
            m = ratio(r.peak_kb, g.peak_kb) if r.ok and g is not None and g.ok else None
            pairs.append((r, t, m))
    if pairs:
        parts = ["%s: time %s, peak %s" % (r.label, fmt(t) + "x" if t else "?", fmt(m) + "x" if m else "?")
                 for r, t, m in pairs]
        big = [x for r, t, m in pairs if r.level == "large" for x in (t, m)]
        lines.append("- homology over getdim 9 on the same file (at most %.1fx each at the large size): %s: %s" % (
            GOAL_HOMOLOGY_READ, "; ".join(parts), verdict(big, GOAL_HOMOLOGY_READ)))

    for level in LEVELS:
        text = [r for r in runs if r.level == level and r.group == "picture2" and r.command == "getdim 9"
                and r.label.endswith(".txt")]
        if not text:
            continue
        base = text[0].label[:-4]
        parts, values = [], []
        for ext in PICTURE_FILES[1:]:
            r = at.get((level, "getdim 9", base + ext))
            x = ratio(r.wall, text[0].wall) if r is not None and r.ok and text[0].ok else None
            values.append(x)
            parts.append("%s %s" % (ext, fmt(x) + "x" if x else "?"))
        goal = ": " + verdict(values, GOAL_PICTURE_TEXT) if level == "large" else ""
        lines.append("- getdim 9 on each picture over getdim 9 on its text %s (at most %.1fx at the large size): %s%s" % (
            base + ".txt", GOAL_PICTURE_TEXT, ", ".join(parts), goal))
        read = [at.get((level, "identity", base + ext)) for ext in PICTURE_FILES]
        counts = [r.written if r is not None and r.ok else None for r in read]
        if None in counts:
            lines.append("  identity on the four files: not every run wrote its cells")
        elif len(set(counts)) == 1:
            lines.append("  identity on the four files: the same %s cells each" % fmt_int(counts[0]))
        else:
            lines.append("  identity on the four files DIFFERS: " + ", ".join(
                "%s %s" % (ext, fmt_int(c)) for ext, c in zip(PICTURE_FILES, counts)))
    return lines


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
