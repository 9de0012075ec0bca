#!/usr/bin/env python3
"""A slow stand-in for vormel, for testing bench/table.py without the program.

Understands just what the table runs: [command [#dim]] X [Y] -o FILE -b, and
writes the result in the representable form (homology: the lines of the
groups).  Inputs are set files, or pictures (raw PBM, 8-bit grey PNG, uint8
.npy as gen.py writes them), told apart by their first bytes.  The
operations are the definitions of gen.py, on Python sets; the homology is
computed over Z/2, which gives the integral groups of these sets (subsets
of the plane or of space have no torsion), so use it with --quick sizes only.

FAKE_FAULT="command:fault,..." makes a command misbehave, to see how the
table shows it; faults: exit (status 3), signal (SIGSEGV), hang, nofile,
badcount (count line off by one), message (an "Error" line on the console),
wrong (one cell missing from the result; homology: H1 one larger).  For
homology badcount drops the last line of the groups.  "identity" names
command 0.
"""

import os
import signal
import sys
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

WORDS = {"unio": "union", "inte": "intersection", "disj": "disjunion", "free": "freefaces",
         "prop": "properfaces", "maxi": "maximalfaces", "topo": "topobounds", "getd": "getdim",
         "open": "openhull", "clos": "closedhull", "homo": "homology"}

PICTURES = ((b"P4", gen.picture_from_pbm), (b"\x89PNG", gen.picture_from_png),
            (b"\x93NUMPY", gen.picture_from_npy))


def read(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
        for magic, decode in PICTURES:
            if data.startswith(magic):
                return 2, gen.bf_closure([((c, True), (y, True)) for c, y in decode(data)])
        form, n, cells = gen.parse(data)
    except (OSError, gen.ParseError, AssertionError):
        return 0, set()
    cells = set(cells)
    return n, gen.bf_closure(cells) if form == "C" else cells


def betti(cells, n):
    """Ranks of the homology over Z/2 of a closed set, dimensions 0..n."""
    by_dim = [sorted(c for c in cells if sum(o for _, o in c) == d) for d in range(n + 1)]
    index = [{c: i for i, c in enumerate(cs)} for cs in by_dim]
    ranks = [0] * (n + 2)  # ranks[d]: rank of the boundary of the d-cells
    for d in range(1, n + 1):
        pivots = {}
        for c in by_dim[d]:
            v = 0
            for f in gen.bf_faces(c):
                if sum(o for _, o in f) == d - 1:
                    v ^= 1 << index[d - 1][f]
            while v:
                top = v.bit_length() - 1
                if top not in pivots:
                    pivots[top] = v
                    break
                v ^= pivots[top]
        ranks[d] = len(pivots)
    return [len(by_dim[d]) - ranks[d] - ranks[d + 1] for d in range(n + 1)]


def text(cell):
    return " x ".join("(%d,%d)" % (k, k + 1) if o else "(%d)" % k for k, o in cell)


def order(cell):
    return (sum(o for _, o in cell), [(o, k) for k, o in cell])


def misbehave(fault):
    if fault == "exit":
        sys.exit(3)
    if fault == "signal":
        os.kill(os.getpid(), signal.SIGSEGV)
    if fault == "message":
        print("Error\n The set is not closed.")


def main(argv):
    t0 = time.time()
    print("vormel - stand-in for the benchmark runner\n\n", end="")
    out = None
    words, files = [], []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "-o":
            out = argv[i + 1]
            i += 1
        elif a.startswith("-"):
            pass
        elif "." in a:
            files.append(a)
        else:
            words.append(a)
        i += 1
    command = WORDS.get(words[0][:4], "identity") if words else "identity"
    faults = dict(f.split(":") for f in os.environ.get("FAKE_FAULT", "").split(",") if ":" in f)
    fault = faults.get(command)
    if fault == "hang":
        time.sleep(3600)
    n, x = read(files[0])
    print("Load " + files[0])
    if command in ("union", "intersection", "disjunion"):
        _, y = read(files[1])
        print("Load " + files[1])
        r = {"union": x | y, "intersection": x & y, "disjunion": x ^ y}[command]
    elif command == "getdim":
        k = int(words[1])
        r = {c for c in x if sum(o for _, o in c) == k}
    elif command == "freefaces":
        r = gen.bf_free(x)
    elif command == "properfaces":
        r = x - gen.bf_maximal(x)
    elif command == "maximalfaces":
        r = gen.bf_maximal(x)
    elif command == "topobounds":
        r = gen.bf_topobounds(x, n)
    elif command == "openhull":
        r = gen.bf_openhull(x)
    elif command == "closedhull":
        r = gen.bf_closure(x)
    elif command == "homology":
        if gen.bf_closure(x) != x:
            print("Error\nThe homology is computed only for closed sets: take the closed hull first.")
            return 21
        b = betti(x, n)
        if fault == "wrong":
            b[1] += 1
        lines = "".join("H%d = %s\n" % (d, "0" if k == 0 else "Z" if k == 1 else "Z^%d" % k)
                        for d, k in enumerate(b))
        if fault == "badcount":
            lines = lines[:lines.rstrip("\n").rfind("\n") + 1]
        misbehave(fault)
        if out and fault != "nofile":
            with open(out, "w") as f:
                f.write(lines)
            print("Save file %s" % out)
        elif not out:
            print(lines, end="")
        print("(Time used: %d seconds.)" % (time.time() - t0))
        return 0
    else:
        r = x
    misbehave(fault)
    if fault == "wrong" and r:
        r = set(sorted(r, key=order)[1:])
    if out and fault != "nofile":
        count = len(r) + (1 if fault == "badcount" else 0)
        body = "".join(text(c) + "\n" for c in sorted(r, key=order))
        with open(out, "w") as f:
            f.write("Type of set : R\nSpace Dimension : %d\n; Number of elementary cell : %d\n%s"
                    % (n, count, body))
        print("Save file %s as a representable set ." % out)
    print("(Time used: %d seconds.)" % (time.time() - t0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
