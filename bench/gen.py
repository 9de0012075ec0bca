#!/usr/bin/env python3
"""Deterministic workload generator for the vormel benchmark.

Writes set files in vormel's two text forms: the cubical form (type C,
closed unit cubes in square brackets) and the representable form (type R,
cells in round brackets); and pictures and arrays of unit cubes (picture2).
The same arguments give the same bytes on every run and with every Python 3
(only random.Random.random and getrandbits are used, and the seed is derived
with SHA-256, not with hash()).

Usage:
  gen.py grid2   S   OUT [--seed N]   S x S unit squares, about 30% missing (C)
  gen.py full2   S   OUT              all S x S unit squares (C)
  gen.py grid3   S   OUT [--seed N]   S x S x S unit cubes, about 30% missing (C)
  gen.py sparse2 N   OUT [--seed N]   N distinct random cells of every
                                      dimension, coordinates up to +-10^6 (R)
  gen.py rep2    S   OUT [--seed N]   each cell of the box [0,S]^2 kept with
                                      probability 1/2: not closed (R)
  gen.py pair2   S   OUTA OUTB [--seed N]
                                      two such mixes in overlapping S x S boxes,
                                      the second shifted by (S/2, S/4) (R)
  gen.py picture2 S  PBM PNG NPY TXT [--seed N]
                                      one S x S picture, each pixel dark with
                                      probability 1/2, as a raw PBM, an 8-bit
                                      grey PNG, a uint8 .npy of shape (S, S)
                                      indexed (c, S-1-r), and the cubical text
                                      of the same set (C)
  gen.py selftest                     test the generator (counts, determinism,
                                      expected results)

The module also computes, without vormel, what some commands must give on
these workloads (CellMasks below); bench/table.py uses that as a check.
"""

import ast
import hashlib
import itertools
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import zlib

KINDS = ("grid2", "full2", "grid3", "sparse2", "rep2", "pair2")
CUBICAL = ("grid2", "full2", "grid3")
MISSING = 0.3          # share of unit cubes left out of grid2 and grid3
SPARSE_RANGE = 10 ** 6  # sparse2 coordinates lie in [-10^6, 10^6]


def popcount(x):
    return bin(x).count("1")


def make_rng(kind, size, seed):
    digest = hashlib.sha256(("vormel-bench %s %d %d" % (kind, size, seed)).encode("ascii")).digest()
    return random.Random(int.from_bytes(digest[:8], "big"))


# ---------------------------------------------------------------------------
# Sets of cells as bit rows, to know what vormel must answer.

class CellMasks:
    """A finite set of elementary cells of Z^n held as bit rows.

    rows[t][key] is an int: t is the cell type (a tuple of n flags, True
    for an open axis (k,k+1)), key the coordinates on axes 1..n-1, and bit
    x + BASE stands for the cell at coordinate x on axis 0.  Bitwise
    operations on whole rows make closures and face counts of millions of
    cells cheap in pure Python.
    """

    BASE = 2  # room for coordinate -1 (cofaces of cells at 0)

    def __init__(self, n):
        self.n = n
        self.rows = {}

    def copy(self):
        out = CellMasks(self.n)
        out.rows = {t: dict(r) for t, r in self.rows.items()}
        return out

    def add(self, t, key, mask):
        if mask:
            r = self.rows.setdefault(t, {})
            r[key] = r.get(key, 0) | mask

    def add_shifted(self, t, key, mask, vec):
        """Adds mask moved by the integer vector vec (one entry per axis)."""
        d = vec[0]
        mask = mask << d if d >= 0 else mask >> -d
        if any(vec[1:]):
            key = tuple(k + v for k, v in zip(key, vec[1:]))
        self.add(t, key, mask)

    def count(self, dim=None):
        return sum(popcount(m) for t, r in self.rows.items()
                   if dim is None or sum(t) == dim for m in r.values())

    def types(self):
        return list(itertools.product((False, True), repeat=self.n))

    def _combine(self, other, op):
        out = CellMasks(self.n)
        for t in set(self.rows) | set(other.rows):
            a, b = self.rows.get(t, {}), other.rows.get(t, {})
            for key in set(a) | set(b):
                out.add(t, key, op(a.get(key, 0), b.get(key, 0)))
        return out

    def union(self, other):
        return self._combine(other, lambda a, b: a | b)

    def intersection(self, other):
        return self._combine(other, lambda a, b: a & b)

    def symdiff(self, other):
        return self._combine(other, lambda a, b: a ^ b)

    def minus(self, other):
        return self._combine(other, lambda a, b: a & ~b)

    def of_dim_below(self, d):
        out = CellMasks(self.n)
        out.rows = {t: dict(r) for t, r in self.rows.items() if sum(t) < d}
        return out

    def closure(self):
        """All faces of all cells: each open axis of a cell gives its two end points."""
        out = self.copy()
        for t in sorted(self.types(), key=sum, reverse=True):
            rows = out.rows.get(t)
            if not rows:
                continue
            for a in range(self.n):
                if not t[a]:
                    continue
                face = t[:a] + (False,) + t[a + 1:]
                step = [0] * self.n
                step[a] = 1
                for key, m in list(rows.items()):
                    out.add(face, key, m)
                    out.add_shifted(face, key, m, step)
        return out

    def _coface_layers(self, t):
        """For cells of type t, one position mask per possible proper coface
        (type u opening some point axes A of t, offset in {0,1}^A): a bit is
        set where that coface is in this set."""
        points = [a for a in range(self.n) if not t[a]]
        for k in range(1, len(points) + 1):
            for opened in itertools.combinations(points, k):
                u = tuple(True if a in opened else t[a] for a in range(self.n))
                src = self.rows.get(u)
                if not src:
                    continue
                for offs in itertools.product((0, 1), repeat=k):
                    vec = [0] * self.n
                    for a, o in zip(opened, offs):
                        vec[a] = o
                    layer = CellMasks(self.n)
                    for key, m in src.items():
                        layer.add_shifted(t, key, m, vec)
                    yield layer.rows.get(t, {})

    def maximal(self):
        """Cells that are not a proper face of another cell of the set."""
        out = CellMasks(self.n)
        for t, rows in self.rows.items():
            cover = {}
            for layer in self._coface_layers(t):
                for key, m in layer.items():
                    cover[key] = cover.get(key, 0) | m
            for key, m in rows.items():
                out.add(t, key, m & ~cover.get(key, 0))
        return out

    def properfaces(self):
        return self.minus(self.maximal())

    def freefaces(self):
        """Closed hull of the cells that are a proper face of exactly one maximal cell."""
        top = self.maximal()
        cand = CellMasks(self.n)
        for t in self.types():
            once, twice = {}, {}
            for layer in top._coface_layers(t):
                for key, m in layer.items():
                    seen = once.get(key, 0)
                    twice[key] = twice.get(key, 0) | (seen & m)
                    once[key] = seen | m
            for key, m in once.items():
                cand.add(t, key, m & ~twice.get(key, 0))
        return cand.closure()

    def topobounds(self):
        return self.maximal().of_dim_below(self.n).closure().union(self.freefaces())

    def openhull(self):
        """Every cell having a cell of the set as a face."""
        out = self.copy()
        for s, rows in self.rows.items():
            points = [a for a in range(self.n) if not s[a]]
            for k in range(1, len(points) + 1):
                for opened in itertools.combinations(points, k):
                    u = tuple(True if a in opened else s[a] for a in range(self.n))
                    for offs in itertools.product((0, -1), repeat=k):
                        vec = [0] * self.n
                        for a, o in zip(opened, offs):
                            vec[a] = o
                        for key, m in rows.items():
                            out.add_shifted(u, key, m, vec)
        return out

    def euler(self):
        """The Euler characteristic: cells of even dimension less cells of odd."""
        return sum((-1) ** sum(t) * popcount(m) for t, r in self.rows.items() for m in r.values())

    def cells(self):
        """The cells as tuples ((coordinate, open), ...), one pair per axis."""
        out = set()
        for t, rows in self.rows.items():
            for key, m in rows.items():
                rest = tuple(zip(key, t[1:]))
                bits = bin(m)[:1:-1]
                for b, ch in enumerate(bits):
                    if ch == "1":
                        out.add(((b - self.BASE, t[0]),) + rest)
        return out


def cube_components(masks):
    """Connected components of the closure of the full-dimensional cells of
    masks: two closed unit cubes meet when their positions differ by at most
    1 on every axis.  Runs of cubes along axis 0 are joined (union-find) with
    the runs they touch in the neighbouring lines."""
    n = masks.n
    runs, first, parent = {}, {}, []
    for key, m in masks.rows.get((True,) * n, {}).items():
        found = [(r.start(), r.end() - 1) for r in re.finditer("1+", bin(m)[:1:-1])]
        if found:
            runs[key], first[key] = found, len(parent)
            parent.extend(range(len(parent), len(parent) + len(found)))

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    components = len(parent)
    # half of the neighbouring lines: each pair of lines is looked at once
    steps = [d for d in itertools.product((-1, 0, 1), repeat=n - 1) if d > (0,) * (n - 1)]
    for key, mine in runs.items():
        for d in steps:
            other_key = tuple(k + e for k, e in zip(key, d))
            other = runs.get(other_key)
            if not other:
                continue
            i = j = 0
            while i < len(mine) and j < len(other):
                (a, b), (c, e) = mine[i], other[j]
                if c <= b + 1 and a <= e + 1:
                    x, y = root(first[key] + i), root(first[other_key] + j)
                    if x != y:
                        parent[x] = y
                        components -= 1
                # runs of one line are at least 2 apart: the run ending first touches no later one
                if b < e:
                    i += 1
                else:
                    j += 1
    return components


def expected_counts(kind, masks):
    """What vormel must write for each run of the table on one workload,
    as {run name: number of cells}; runs not listed are not checked."""
    if kind in CUBICAL:
        x = masks.closure()
        n = x.count()
        return {
            "read": n, "identity": n, "closedhull": n, "getdim 9": 0,
            "getdim 1": x.count(1),
            "maximalfaces": x.maximal().count(),
            "properfaces": x.properfaces().count(),
            "freefaces": x.freefaces().count(),
            "topobounds": x.topobounds().count(),
            "openhull": x.openhull().count(),
            # homology: (embedding number, components = rank of H0, Euler characteristic)
            "homology": (masks.n, cube_components(masks), x.euler()),
        }
    if kind == "rep2":
        return {"read": masks.count(), "openhull": masks.openhull().count()}
    return {"read": masks.count()}


def expected_pair(a, b):
    return {"union": a.union(b).count(), "intersection": a.intersection(b).count(),
            "disjunion": a.symdiff(b).count()}


# ---------------------------------------------------------------------------
# Workloads.  Each maker returns (text, masks, listed): the file text, its
# cells as CellMasks (None for sparse2), and the number of cells listed.

def _bits_to_int(flags):
    """flags[i] truthy -> bit i + BASE."""
    s = "".join("1" if f else "0" for f in reversed(flags))
    return int(s, 2) << CellMasks.BASE if s else 0


def _cubical(n, size, rng, keep):
    ivs = ["[%d,%d]" % (i, i + 1) for i in range(size)]
    top = (True,) * n
    masks = CellMasks(n)
    lines = []
    rand = rng.random if rng is not None else None
    for key in itertools.product(range(size), repeat=n - 1):
        # last axes vary slowest: lines come row by row, z outermost
        key = key[::-1]
        tail = "".join(" x " + ivs[c] for c in key)
        if keep >= 1.0:
            row = [True] * size
        else:
            row = [rand() < keep for _ in range(size)]
        lines.extend(ivs[i] + tail for i in range(size) if row[i])
        masks.add(top, key, _bits_to_int(row))
    head = "Type of set : C\nSpace Dimension : %d\n; Number of elements : %d\n" % (n, len(lines))
    return head + "".join(line + "\n" for line in lines), masks, len(lines)


def _rep_head(n, count):
    return "Type of set : R\nSpace Dimension : %d\n; Number of elementary cell : %d\n" % (n, count)


def _axis_texts(lo, size):
    """Texts of the 2*size+1 cells of one axis over [lo, lo+size], point first."""
    out = []
    for k in range(lo, lo + size):
        out.append("(%d)" % k)
        out.append("(%d,%d)" % (k, k + 1))
    out.append("(%d)" % (lo + size))
    return out


def _mix_lines(x0, y0, size, rng, lines, masks):
    """Each cell of the box [x0,x0+size] x [y0,y0+size] with probability 1/2."""
    xs = _axis_texts(x0, size)
    ys = _axis_texts(y0, size)
    width = 2 * size + 1
    for v in range(width):
        bits = bin(rng.getrandbits(width))[2:].zfill(width)[::-1]  # bits[u]: cell u
        tail = " x " + ys[v]
        lines.extend(xs[u] + tail for u in range(width) if bits[u] == "1")
        y_open = v % 2 == 1
        key = (y0 + v // 2,)
        for x_open, sub in ((False, bits[0::2]), (True, bits[1::2])):
            m = int(sub[::-1], 2) << (CellMasks.BASE + x0) if sub else 0
            masks.add((x_open, y_open), key, m)


def make_rep2(size, seed):
    rng = make_rng("rep2", size, seed)
    masks, lines = CellMasks(2), []
    _mix_lines(0, 0, size, rng, lines, masks)
    return _rep_head(2, len(lines)) + "".join(line + "\n" for line in lines), masks, len(lines)


def make_pair2(size, seed):
    rng = make_rng("pair2", size, seed)
    out = []
    for x0, y0 in ((0, 0), (size // 2, size // 4)):
        masks, lines = CellMasks(2), []
        _mix_lines(x0, y0, size, rng, lines, masks)
        out.append((_rep_head(2, len(lines)) + "".join(line + "\n" for line in lines),
                    masks, len(lines)))
    return out


def make_sparse2(count, seed):
    """count distinct cells, the four kinds (point, two edges, square) alike,
    listed in random order."""
    rng = make_rng("sparse2", count, seed)
    width = 2 * SPARSE_RANGE + 1
    getbits = rng.getrandbits
    seen = set()
    lines = []
    while len(lines) < count:
        r = getbits(44)  # 2 bits of kind, 21 bits per coordinate
        x, y = (r >> 2) & 0x1FFFFF, r >> 23
        if x >= width or y >= width or r in seen:
            continue
        seen.add(r)
        x -= SPARSE_RANGE
        y -= SPARSE_RANGE
        ax = "(%d,%d)" % (x, x + 1) if r & 1 else "(%d)" % x
        ay = "(%d,%d)" % (y, y + 1) if r & 2 else "(%d)" % y
        lines.append(ax + " x " + ay)
    return _rep_head(2, count) + "".join(line + "\n" for line in lines), None, count


def make(kind, size, seed=1):
    """Returns a list of (text, masks, listed): two entries for pair2, else one."""
    if kind == "grid2":
        return [_cubical(2, size, make_rng(kind, size, seed), 1.0 - MISSING)]
    if kind == "full2":
        return [_cubical(2, size, None, 1.0)]
    if kind == "grid3":
        return [_cubical(3, size, make_rng(kind, size, seed), 1.0 - MISSING)]
    if kind == "sparse2":
        return [make_sparse2(size, seed)]
    if kind == "rep2":
        return [make_rep2(size, seed)]
    if kind == "pair2":
        return make_pair2(size, seed)
    raise ValueError("unknown workload kind: %s" % kind)


def write_text(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("ascii"))


# ---------------------------------------------------------------------------
# picture2: one random picture in four files.  Pixel (c, r), row r from the
# top, is the square [c,c+1] x [y,y+1] with y = S-1-r; the array holds it at
# index (c, y).

PICTURE_EXTENSIONS = (".pbm", ".png", ".npy", ".txt")


def picture_rows(size, seed):
    """The rows from the top, each an int: bit c set for a dark pixel."""
    rng = make_rng("picture2", size, seed)
    return [rng.getrandbits(size) for _ in range(size)]


def _row_bytes(bits, size, dark, light):
    """One byte per pixel of a row, column 0 first."""
    flags = bin(bits)[2:].zfill(size)[::-1]
    return flags.replace("1", dark).replace("0", light).encode("latin-1")


def _png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def make_picture2(size, seed=1):
    """Returns (pbm, png, npy, txt) as bytes and the number of dark pixels."""
    rows = picture_rows(size, seed)
    pad = (-size) % 8
    pbm = [b"P4\n%d %d\n" % (size, size)]
    for bits in rows:
        msb_first = int(bin(bits)[2:].zfill(size)[::-1] + "0" * pad, 2) if size else 0
        pbm.append(msb_first.to_bytes((size + pad) // 8, "big"))
    grey = b"".join(b"\0" + _row_bytes(bits, size, "\x00", "\xff") for bits in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           _png_chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 0, 0, 0, 0)) +
           _png_chunk(b"IDAT", zlib.compress(grey, 6)) + _png_chunk(b"IEND", b""))
    # by_y[y * S + c] is pixel (c, y); the array's row c is every S-th byte from c
    by_y = b"".join(_row_bytes(bits, size, "\x01", "\x00") for bits in reversed(rows))
    header = "{'descr': '|u1', 'fortran_order': False, 'shape': (%d, %d), }" % (size, size)
    header += " " * ((-(10 + len(header) + 1)) % 64) + "\n"
    npy = (b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode("ascii") +
           b"".join(by_y[c::size] for c in range(size)))
    ivs = ["[%d,%d]" % (i, i + 1) for i in range(size)]
    lines = ["Type of set : C\nSpace Dimension : 2\n"]
    for c in range(size):
        column = by_y[c::size]
        lines.extend("%s x %s\n" % (ivs[c], ivs[y]) for y in range(size) if column[y])
    return (b"".join(pbm), png, npy, "".join(lines).encode("ascii")), len(lines) - 1


def picture_masks(size, seed=1):
    """The squares of the picture as CellMasks (the cells the files list)."""
    masks = CellMasks(2)
    for r, bits in enumerate(picture_rows(size, seed)):
        masks.add((True, True), (size - 1 - r,), bits << CellMasks.BASE)
    return masks


def picture_from_files(pbm, png, npy):
    """The dark pixels of each of the three picture files, as sets of
    (c, y), decoded here from the formats as gen.py writes them."""
    return picture_from_pbm(pbm), picture_from_png(png), picture_from_npy(npy)


def picture_from_pbm(pbm):
    head, _, raster = pbm.partition(b"\n")
    dims, _, raster = raster.partition(b"\n")
    w, h = map(int, dims.split())
    assert head == b"P4" and len(raster) == h * ((w + 7) // 8)
    stride = (w + 7) // 8
    return {(c, h - 1 - r) for r in range(h) for c in range(w)
            if raster[r * stride + c // 8] >> (7 - c % 8) & 1}


def picture_from_png(png):
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data = 8, b""
    while at < len(png):
        n, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 4:at + 8 + n]
        assert struct.unpack(">I", png[at + 8 + n:at + 12 + n])[0] == zlib.crc32(body) & 0xFFFFFFFF
        if kind == b"IHDR":
            pw, ph, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body[4:])
            assert (depth, colour, interlace) == (8, 0, 0)
        elif kind == b"IDAT":
            data += body[4:]
        at += 12 + n
    raw = zlib.decompress(data)
    assert len(raw) == ph * (pw + 1)
    return {(c, ph - 1 - r) for r in range(ph) for c in range(pw)
            if raw[r * (pw + 1)] == 0 and raw[r * (pw + 1) + 1 + c] < 128}


def picture_from_npy(npy):
    assert npy[:8] == b"\x93NUMPY\x01\x00"
    (n,) = struct.unpack("<H", npy[8:10])
    meta = ast.literal_eval(npy[10:10 + n].decode("latin-1"))
    assert meta["descr"] == "|u1" and not meta["fortran_order"] and (10 + n) % 64 == 0
    a, b = meta["shape"]
    values = npy[10 + n:]
    assert len(values) == a * b
    return {(i, j) for i in range(a) for j in range(b) if values[i * b + j]}


# ---------------------------------------------------------------------------
# The generator's own files read back: the header lines it writes and then
# one cell a line, the factors joined by " x ". Checking files against
# the reader is the program's business (bench/table.py runs it).

_FACTOR = re.compile(rb"[(\[](-?\d+)(?:,(-?\d+))?[)\]]")


def parse(data):
    """Returns (form, n, cells) of a file this module wrote: form "R" or
    "C" and the cells listed, in order, as tuples ((coordinate, open), ...)."""
    lines = data.split(b"\n")
    form = lines[0].rsplit(b" ", 1)[1].decode()
    n = int(lines[1].rsplit(b" ", 1)[1])
    cells = []
    for line in lines[2:]:
        if line[:1] in (b"(", b"["):
            cells.append(tuple((int(a), b != b"") for a, b in _FACTOR.findall(line)))
    return form, n, cells


# Definitions straight from the theory, on Python sets of cells: the
# referee for CellMasks in the self-test.

def bf_faces(cell):
    axes = [[(k, True), (k, False), (k + 1, False)] if o else [(k, False)] for k, o in cell]
    return set(itertools.product(*axes))


def bf_star(cell):
    axes = [[(k, True)] if o else [(k, False), (k - 1, True), (k, True)] for k, o in cell]
    return set(itertools.product(*axes))


def bf_closure(cells):
    return set().union(*(bf_faces(c) for c in cells)) if cells else set()


def bf_maximal(cells):
    proper = set()
    for c in cells:
        proper |= bf_faces(c) - {c}
    return set(cells) - proper


def bf_free(cells):
    times = {}
    for m in bf_maximal(cells):
        for f in bf_faces(m) - {m}:
            times[f] = times.get(f, 0) + 1
    return bf_closure([f for f, k in times.items() if k == 1])


def bf_topobounds(cells, n):
    low = [m for m in bf_maximal(cells) if sum(o for _, o in m) < n]
    return bf_closure(low) | bf_free(cells)


def bf_openhull(cells):
    return set().union(*(bf_star(c) for c in cells)) if cells else set()


def bf_components(cells):
    """Components of a closed set: a cell is joined to each of its faces."""
    parent = {c: c for c in cells}

    def root(c):
        while parent[c] != c:
            parent[c] = parent[parent[c]]
            c = parent[c]
        return c

    for c in cells:
        for f in bf_faces(c):
            parent[root(f)] = root(c)
    return sum(1 for c in cells if parent[c] == c)


def bf_euler(cells):
    return sum((-1) ** sum(o for _, o in c) for c in cells)


# ---------------------------------------------------------------------------
# Self-test.

# sha256 of the files for seed 1; a change means the workloads changed.
GOLDEN = {
    ("grid2", 30):
        "49bef6c4ee22e805bc24a1888ead7ff58f9a3dc3302dd8b1251df997b21160f1",
    ("full2", 7):
        "611090dbe83ceca21c4fec2b8c3391e4f24a1b01bef7d97c1b8be3685054927a",
    ("grid3", 8):
        "86b1fc96858eb908937c0b6d90ca5bd9015f6773e5f7fe4655b05ee4dfa56943",
    ("sparse2", 500):
        "00540eb05fbbc951078d0d3f9524ff3c941c59a5d9a0083f48b6e37d5366831c",
    ("rep2", 15):
        "104791656bb3c4078685dd8292245907f682fd341cf3f119f2d261b7aae51590",
    ("pair2", 12):
        "575e2e6062e0aa2324944674d384f318822ab5484fc1214512274085b82a09cd",
    ("picture2", 30):
        "7959c08e9e938f46569ba025b4fab167725a81892dec55b1c6843596c5028f0e",
}

def sha(data):
    return hashlib.sha256(data).hexdigest()


def _check_header(data, form, n, listed):
    lines = data.split(b"\n")
    count_word = b"elementary cell" if form == "R" else b"elements"
    want = [b"Type of set : " + form.encode(), b"Space Dimension : %d" % n,
            b"; Number of " + count_word + b" : %d" % listed]
    assert lines[:3] == want, lines[:3]


def selftest(verbose=True):
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL:", what)

    say = print if verbose else (lambda *a: None)

    say("workloads: counts, expected results")
    cases = [("grid2", 30), ("grid2", 1), ("full2", 7), ("grid3", 8), ("grid3", 2),
             ("sparse2", 500), ("rep2", 15), ("rep2", 1), ("pair2", 12)]
    for kind, size in cases:
        outs = make(kind, size, 1)
        check(len(outs) == (2 if kind == "pair2" else 1), "%s gives one file (two for pair2)" % kind)
        parsed = []
        for text, masks, listed in outs:
            data = text.encode("ascii")
            form, n, cells = parse(data)
            parsed.append((form, n, cells))
            _check_header(data, form, n, listed)
            check(len(cells) == listed, "%s %d: %d cells listed, count line %d" % (kind, size, len(cells), listed))
            check(len(set(cells)) == len(cells), "%s %d: cells distinct" % (kind, size))
            check(form == ("C" if kind in CUBICAL else "R"), "%s: form" % kind)
            check(n == (3 if kind == "grid3" else 2), "%s: embedding number" % kind)
            check(data.endswith(b"\n") and b"\r" not in data, "%s: plain LF lines" % kind)
            cellset = set(cells)
            if masks is not None:
                check(masks.cells() == cellset, "%s %d: masks hold the cells listed" % (kind, size))
            if kind in CUBICAL:
                check(all(all(o for _, o in c) for c in cells), "%s: only full-dimensional cubes" % kind)
                check(all(0 <= k < size for c in cells for k, _ in c), "%s: cubes inside the box" % kind)
                total = size ** n
                if kind == "full2":
                    check(listed == total, "full2 %d: all %d squares" % (size, total))
                elif size >= 8:
                    share = listed / float(total)
                    check(0.6 < share < 0.8, "%s %d: %.2f of the cubes kept, want about 0.7" % (kind, size, share))
                x = bf_closure(cellset)
                exp = expected_counts(kind, masks)
                ref = {
                    "read": len(x), "identity": len(x), "closedhull": len(x), "getdim 9": 0,
                    "getdim 1": sum(1 for c in x if sum(o for _, o in c) == 1),
                    "maximalfaces": len(bf_maximal(x)),
                    "properfaces": len(x - bf_maximal(x)),
                    "freefaces": len(bf_free(x)),
                    "topobounds": len(bf_topobounds(x, n)),
                    "openhull": len(bf_openhull(x)),
                    "homology": (n, bf_components(x), bf_euler(x)),
                }
                check(exp == ref, "%s %d: expected counts %r, brute force %r" % (kind, size, exp, ref))
                # the sets themselves, not only their sizes
                xm = masks.closure()
                check(xm.cells() == x, "%s %d: closure" % (kind, size))
                check(xm.freefaces().cells() == bf_free(x), "%s %d: free faces" % (kind, size))
                check(xm.openhull().cells() == bf_openhull(x), "%s %d: open hull" % (kind, size))
                if kind == "full2":
                    check(len(x) == (size + 1) ** 2 + 2 * size * (size + 1) + size * size,
                          "full2 %d: closure count formula" % size)
            elif kind == "sparse2":
                check(listed == size, "sparse2: %d cells" % size)
                kinds = set(tuple(o for _, o in c) for c in cells)
                check(len(kinds) == 4, "sparse2: cells of every dimension and both edge kinds")
                check(all(-SPARSE_RANGE <= k <= SPARSE_RANGE for c in cells for k, _ in c),
                      "sparse2: coordinates within +-10^6")
                span = max(abs(k) for c in cells for k, _ in c)
                check(span > SPARSE_RANGE // 2, "sparse2: coordinates spread out")
            else:
                # rep2 and the first of pair2 in [0,S]^2, the second shifted by (S/2, S/4)
                lo = (0, 0) if len(parsed) == 1 else (size // 2, size // 4)
                check(all(lo[a] <= k and k + o <= lo[a] + size for c in cells for a, (k, o) in enumerate(c)),
                      "%s %d: cells inside the box" % (kind, size))
                if size >= 10:
                    check(bf_closure(cellset) != cellset, "%s %d: not closed" % (kind, size))
                    share = listed / float((2 * size + 1) ** 2)
                    check(0.4 < share < 0.6, "%s %d: %.2f of the box, want about 0.5" % (kind, size, share))
        if kind == "rep2":
            exp = expected_counts(kind, outs[0][1])
            cells = set(parsed[0][2])
            check(exp == {"read": len(cells), "openhull": len(bf_openhull(cells))},
                  "rep2 %d: expected open hull" % size)
        if kind == "pair2":
            a, b = set(parsed[0][2]), set(parsed[1][2])
            exp = expected_pair(outs[0][1], outs[1][1])
            ref = {"union": len(a | b), "intersection": len(a & b), "disjunion": len(a ^ b)}
            check(exp == ref, "pair2: expected %r, brute force %r" % (exp, ref))
            check(0 < ref["intersection"] < min(len(a), len(b)), "pair2: the two sets overlap partly")

    say("components and Euler characteristic of hand-made sets")
    # (n, positions of unit cubes, components, Euler characteristic)
    shapes = [
        (2, [], 0, 0),
        (1, [(0,), (1,), (3,)], 2, 2),
        (2, [(x, y) for x in range(3) for y in range(3) if (x, y) != (1, 1)], 1, 0),  # annulus
        (2, [(0, 0), (1, 1)], 1, 1),            # two squares meeting at a corner
        (2, [(0, 0), (2, 0), (0, 2), (2, 2)], 4, 4),
        (2, [(1, 0), (0, 1), (2, 1), (1, 2)], 1, 0),  # four corners meeting around a hole
        (2, [(5, 0), (0, 1), (6, 1)], 2, 2),    # runs touching only at their ends
        (3, [(0, 0, 0), (1, 1, 1)], 1, 1),      # cubes meeting at a vertex
        (3, [(0, 0, 0), (1, 1, 2)], 2, 2),
        (3, [(x, y, z) for x in range(3) for y in range(3) for z in range(3)
             if (x, y, z) != (1, 1, 1)], 1, 2),  # a hollow cube: H2 = Z
    ]
    for n, cubes, comps, chi in shapes:
        masks = CellMasks(n)
        for pos in cubes:
            masks.add((True,) * n, tuple(pos[1:]), 1 << (pos[0] + CellMasks.BASE))
        cells = bf_closure([tuple((k, True) for k in pos) for pos in cubes])
        got = (cube_components(masks), masks.closure().euler(), bf_components(cells), bf_euler(cells))
        check(got == (comps, chi, comps, chi),
              "cubes %r: components and Euler characteristic %r, want %d and %d" % (cubes, got, comps, chi))

    say("picture2: four files of one set")
    for size in (1, 7, 16, 30):
        files, dark = make_picture2(size, 1)
        sets = picture_from_files(*files[:3])
        form, n, cells = parse(files[3])
        from_txt = set()
        for cell in cells:
            check(all(o for _, o in cell), "picture2 %d: only unit squares" % size)
            from_txt.add(tuple(k for k, _ in cell))
        check((form, n) == ("C", 2) and len(cells) == dark == len(from_txt),
              "picture2 %d: a cubical text of %d distinct squares" % (size, dark))
        check(list(cells) == sorted(cells), "picture2 %d: squares in cell order" % size)
        for name, got in zip(("PBM", "PNG", "npy"), sets):
            check(got == from_txt, "picture2 %d: the %s holds the set of the text" % (size, name))
        check(all(0 <= k < size for c in from_txt for k in c), "picture2 %d: inside the box" % size)
        check(picture_masks(size, 1).cells() == set(cells), "picture2 %d: picture_masks holds the squares" % size)
        if size >= 16:
            share = dark / float(size * size)
            check(0.35 < share < 0.65, "picture2 %d: %.2f dark, want about 0.5" % (size, share))
        rows = picture_rows(size, 1)
        check(all(bits >> size == 0 for bits in rows), "picture2 %d: rows of S pixels" % size)

    say("determinism")
    def all_bytes(kind, size, seed):
        if kind == "picture2":
            return b"".join(make_picture2(size, seed)[0])
        return b"".join(t.encode() for t, _, _ in make(kind, size, seed))

    for (kind, size), want in sorted(GOLDEN.items()):
        first = all_bytes(kind, size, 1)
        again = all_bytes(kind, size, 1)
        other = all_bytes(kind, size, 2)
        check(first == again, "%s %d: same seed, same bytes" % (kind, size))
        if kind != "full2":
            check(first != other, "%s %d: another seed, other bytes" % (kind, size))
        if want is not None:
            check(sha(first) == want, "%s %d: bytes as recorded (sha256 %s)" % (kind, size, sha(first)))
        else:
            print("  golden %s %d: %s" % (kind, size, sha(first)))

    # the command line, run by every Python 3 at hand
    me = os.path.abspath(__file__)
    pythons = []
    for p in ("/usr/bin/python3", sys.executable):
        if p and os.path.exists(p) and os.path.realpath(p) not in [os.path.realpath(q) for q in pythons]:
            pythons.append(p)
    with tempfile.TemporaryDirectory() as tmp:
        digests = {}
        for py in pythons:
            for kind, size in (("grid2", 30), ("sparse2", 500), ("pair2", 12)):
                outs = [os.path.join(tmp, "%s_a.txt" % kind)]
                if kind == "pair2":
                    outs.append(os.path.join(tmp, "%s_b.txt" % kind))
                r = subprocess.run([py, me, kind, str(size)] + outs + ["--seed", "1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                check(r.returncode == 0, "%s %s: exit status %d: %s" % (py, kind, r.returncode, r.stdout))
                data = b"".join(open(o, "rb").read() for o in outs)
                want = b"".join(t.encode() for t, _, _ in make(kind, size, 1))
                check(data == want, "%s %s: command line writes the module's bytes" % (py, kind))
                digests.setdefault(kind, set()).add(sha(data))
            outs = [os.path.join(tmp, "p" + ext) for ext in PICTURE_EXTENSIONS]
            r = subprocess.run([py, me, "picture2", "30"] + outs + ["--seed", "1"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            check(r.returncode == 0, "%s picture2: exit status %d: %s" % (py, r.returncode, r.stdout))
            data = b"".join(open(o, "rb").read() for o in outs)
            check(data == all_bytes("picture2", 30, 1),
                  "%s picture2: command line writes the module's bytes" % py)
            digests.setdefault("picture2", set()).add(sha(data))
        for kind, ds in digests.items():
            check(len(ds) == 1, "%s: same bytes under %s" % (kind, ", ".join(pythons)))
        say("  command line checked with " + ", ".join(pythons))
        r = subprocess.run([sys.executable, me, "grid2", "x", os.path.join(tmp, "y.txt")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        check(r.returncode == 2, "a bad size is refused with status 2")

    if failures:
        print("selftest: %d failure(s)" % len(failures))
        return 1
    print("selftest: all checks passed")
    return 0


# ---------------------------------------------------------------------------

def usage(msg=None):
    if msg:
        sys.stderr.write("gen.py: %s\n" % msg)
    sys.stderr.write(__doc__.split("\n\n")[2] + "\n")
    sys.exit(2)


def main(argv):
    args = list(argv)
    seed = 1
    if "--seed" in args:
        i = args.index("--seed")
        try:
            seed = int(args[i + 1])
        except (IndexError, ValueError):
            usage("--seed needs an integer")
        del args[i:i + 2]
    if not args or args[0] in ("-h", "--help"):
        usage()
    if args[0] == "selftest":
        return selftest()
    kind = args[0]
    if kind not in KINDS and kind != "picture2":
        usage("unknown workload %r" % kind)
    nout = {"pair2": 2, "picture2": 4}.get(kind, 1)
    if len(args) != 2 + nout:
        usage("%s needs a size and %d output file name(s)" % (kind, nout))
    try:
        size = int(args[1])
    except ValueError:
        usage("size must be an integer, not %r" % args[1])
    if size < 1:
        usage("size must be at least 1")
    if kind == "picture2":
        files, dark = make_picture2(size, seed)
        for data, path in zip(files, args[2:]):
            with open(path, "wb") as f:
                f.write(data)
            print("picture2 %d seed %d: %s, %d dark pixels, %d bytes" % (size, seed, path, dark, len(data)))
        return 0
    for (text, _, listed), path in zip(make(kind, size, seed), args[2:]):
        write_text(path, text)
        print("%s %d seed %d: %s, %d %s, %d bytes"
              % (kind, size, seed, path, listed, "cubes" if kind in CUBICAL else "cells", len(text)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
