"""The module against the program: every operation gives the bytes the
program saves for the same input, and every refusal the program's words."""

import copy
import gc
import itertools
import os
import pickle
import _thread
import pydoc
import shutil
import signal
import subprocess
import sys
import threading
import tracemalloc

import numpy as np
import pytest

import vormel
from conftest import EXAMPLES, program_file, random_cells, random_cubes, run_program

# --- inputs, written as files for the program -------------------------------


def inputs(tmp_path):
    """Named inputs of several kinds and embedding numbers, as files."""
    files = {}
    for name in ["cells.txt", "cube.txt", "interval.txt", "line.txt", "ring.txt",
                 "twosquares.txt", "letter.pbm"]:
        shutil.copy(EXAMPLES / name, tmp_path / name)
        files[name] = tmp_path / name
    np.save(tmp_path / "mask.npy", random_cubes(1, (7, 9), 0.55))
    np.save(tmp_path / "volume.npy", random_cubes(2, (4, 3, 5), 0.4))
    lower, open_ = random_cells(3, 2, 25)
    vormel.Set.from_cells(lower, open_).write(tmp_path / "scatter.txt")
    for name in ["mask.npy", "volume.npy", "scatter.txt"]:
        files[name] = tmp_path / name
    return files


UNARY = [
    ("closedhull", lambda s: s.closed_hull()),
    ("openhull", lambda s: s.open_hull()),
    ("freefaces", lambda s: s.free_faces()),
    ("properfaces", lambda s: s.proper_faces()),
    ("maximalfaces", lambda s: s.maximal_faces()),
    ("topobounds", lambda s: s.boundary()),
    ("getdim 1", lambda s: s.cells_of_dimension(1)),
    ("getdim 0", lambda s: s.cells_of_dimension(0)),
    ("getdim 7", lambda s: s.cells_of_dimension(7)),
]

BINARY = [
    ("union", lambda s, t: s | t),
    ("intersection", lambda s, t: s & t),
    ("disjunion", lambda s, t: s ^ t),
]


def homology_text(groups):
    """The program's lines for the groups."""
    lines = []
    for d, (rank, torsion) in enumerate(groups):
        parts = ([] if rank == 0 else ["Z" if rank == 1 else f"Z^{rank}"]) + [f"Z/{t}" for t in torsion]
        lines.append(f"H{d} = " + (" + ".join(parts) if parts else "0") + "\n")
    return "".join(lines)


def program_ranks(lines):
    """The ranks of the groups in the program's lines "H1 = Z^2 + Z/2"."""
    ranks = []
    for line in lines.splitlines():
        terms = line.split(" = ", 1)[1].split(" + ")
        ranks.append(sum(1 if t == "Z" else int(t[2:]) if t.startswith("Z^") else 0 for t in terms))
    return ranks


def refusal_words(console):
    """What the program says of a refused operation: the lines after the load
    lines, without the heading "Error", joined as the module joins them."""
    lines = [l for l in console.splitlines() if l and not l.startswith(("Load ", "vormel - ", "(Time", "Save file "))]
    return " ".join(l.removeprefix(" -!- ") for l in lines if l != "Error")


def test_reading_and_each_operation_give_the_programs_bytes(tmp_path):
    files = inputs(tmp_path)
    for name, path in files.items():
        s = vormel.Set.read(path)
        for cubical in (False, True):
            c = ["-c"] if cubical else []
            expected = program_file(tmp_path, path, "-o", "out.txt", "-b", *c)
            if s.is_closed() or not cubical:
                assert s.text(cubical).encode() == expected, (name, cubical)
        for command, operation in UNARY:
            console, status = run_program(*command.split(), path, "-o", "out.txt", "-b", cwd=tmp_path)
            try:
                result = operation(s)
            except ValueError as refused:
                assert status == 21, (name, command)
                assert str(refused) == refusal_words(console), (name, command)
                continue
            assert status == 0, (name, command, console)
            assert result.text().encode() == (tmp_path / "out.txt").read_bytes(), (name, command)
        console, status = run_program("homology", path, "-o", "out.txt", "-b", cwd=tmp_path)
        try:
            groups = s.homology()
        except ValueError as refused:
            assert status == 21 and str(refused) == refusal_words(console), name
            with pytest.raises(ValueError) as betti_refused:
                s.betti()
            assert str(betti_refused.value) == str(refused)
        else:
            assert homology_text(groups) == (tmp_path / "out.txt").read_text(), name
            assert s.betti() == program_ranks((tmp_path / "out.txt").read_text()), name


def test_two_set_operations_give_the_programs_bytes(tmp_path):
    files = inputs(tmp_path)
    # Pairs of one embedding number, and pairs of two (a copy, or the empty set).
    pairs = [("ring.txt", "twosquares.txt"), ("scatter.txt", "ring.txt"), ("mask.npy", "letter.pbm"),
             ("interval.txt", "line.txt"), ("cube.txt", "ring.txt"), ("line.txt", "scatter.txt")]
    for (a, b), (command, operation) in itertools.product(pairs, BINARY):
        expected = program_file(tmp_path, command, files[a], files[b], "-o", "out.txt", "-b")
        result = operation(vormel.Set.read(files[a]), vormel.Set.read(files[b]))
        assert result.text().encode() == expected, (a, b, command)


def test_pictures_are_the_programs_bmp_files(tmp_path):
    files = inputs(tmp_path)
    for name in ["ring.txt", "line.txt", "cells.txt", "letter.pbm", "scatter.txt"]:
        expected = program_file(tmp_path, files[name], "-g", "p.bmp", "-b", name="p.bmp")
        vormel.Set.read(files[name]).picture(tmp_path / "q.bmp")
        assert (tmp_path / "q.bmp").read_bytes() == expected, name


# --- brute force: the algebra and the cells, against Python's own sets --------


def cell_tuples(s):
    lower, open_ = s.cells()
    return [(tuple(l), tuple(o)) for l, o in zip(lower.tolist(), open_.tolist())]


def cell_order(cell):
    lower, open_ = cell
    return (sum(open_), [(o, l) for l, o in zip(lower, open_)])


def from_tuples(cells, n):
    lower = np.array([c[0] for c in cells], dtype=np.int64).reshape(-1, n)
    open_ = np.array([c[1] for c in cells], dtype=bool).reshape(-1, n)
    return vormel.Set.from_cells(lower, open_)


def test_algebra_membership_and_cell_order_agree_with_python_sets():
    for seed in range(20):
        n = 1 + seed % 3
        s, t = (vormel.Set.from_cells(*random_cells(seed * 2 + i, n, 12, 3)) for i in range(2))
        a, b = set(cell_tuples(s)), set(cell_tuples(t))
        # Listed once each, in the cell order.
        assert cell_tuples(s) == sorted(a, key=cell_order)
        for result, expected in [(s | t, a | b), (s & t, a & b), (s - t, a - b), (s ^ t, a ^ b)]:
            assert cell_tuples(result) == sorted(expected, key=cell_order)
        for cell in itertools.islice(itertools.product(itertools.product(range(-1, 3), repeat=n),
                                                       itertools.product((False, True), repeat=n)), 200):
            assert (cell in s) == (cell in a)
        assert len(s) == len(a) == sum(s.count(d) for d in range(n + 1))
        for d in range(n + 1):
            lower, open_ = s.cells(d)
            assert (open_.sum(axis=1) == d).all() and len(lower) == s.count(d)
        assert from_tuples(list(a), n) == s


def test_copies_and_pickles_are_the_same_set():
    for s in [vormel.Set.read(EXAMPLES / "cells.txt"), vormel.Set.from_array(random_cubes(5, (4, 3, 2))),
              vormel.Set.from_array(np.ones((2, 2))),
              vormel.Set.from_cells([[-2147483648, 2147483647]], [[True, False]]),
              vormel.Set.from_cells(np.zeros((0, 3), int), np.zeros((0, 3), bool))]:
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            back = pickle.loads(pickle.dumps(s, protocol))
            assert type(back) is vormel.Set and back == s and back.text() == s.text(), protocol
        assert copy.copy(s) == s and copy.deepcopy(s) == s
        assert copy.deepcopy([s, s]) == [s, s]


def test_equal_sets_hash_alike_and_are_keys():
    """A Set hashes as it compares: equal sets made in other ways hash alike,
    and the sets of a table that differ by a cell, an embedding number or a
    dimension all differ, in value and (as a rule) in hash."""
    ring = vormel.Set.read(EXAMPLES / "ring.txt")
    cubes = random_cubes(7, (20, 30))
    same = [(ring, vormel.Set.parse(ring.text()), pickle.loads(pickle.dumps(ring)), copy.copy(ring),
             vormel.Set.from_cells(*ring.cells()), ring.closed_hull()),
            (vormel.Set.from_array(cubes), vormel.Set.from_array(np.asfortranarray(cubes)),
             vormel.Set.from_array(cubes.astype(np.float32)), vormel.Set.from_array(cubes).open_hull().closed_hull()
             & vormel.Set.from_array(cubes))]
    for group in same:
        assert all(s == group[0] and hash(s) == hash(group[0]) for s in group)
    lower, open_ = ring.cells()
    empty = np.zeros((0, 2), int), np.zeros((0, 2), bool)
    different = [ring, vormel.Set.from_cells(lower[1:], open_[1:]), vormel.Set.from_cells(lower[:-1], open_[:-1]),
                 vormel.Set.from_cells(lower + 1, open_), ring.embed(3), ring.cells_of_dimension(0),
                 vormel.Set.from_cells(*empty), vormel.Set.from_cells(np.zeros((0, 3), int), np.zeros((0, 3), bool)),
                 vormel.Set.from_array(cubes), vormel.Set.from_array(cubes.T)]
    assert all(a != b for a, b in itertools.combinations(different, 2))
    assert len({hash(s) for s in different}) == len(different)
    table = {s: k for k, s in enumerate(different)}
    assert [table[s] for s in (vormel.Set.parse(ring.text()), same[1][2])] == [0, 8]
    assert len(set(different) | {g for group in same for g in group}) == len(different)


def test_pickles_of_the_first_release_still_load():
    # Protocol 2 as the module wrote it before pickles went through Set.parse:
    # Set.__new__, then __setstate__ with the set's text.
    old = (b"\x80\x02cvormel\nSet\nq\x00)\x81q\x01X\\\x00\x00\x00Type of set : R\nSpace Dimension : 2\n"
           b"; Number of elementary cell : 2\n(0) x (0,1)\n(3,4) x (2)\nq\x02\x85q\x03b.")
    back = pickle.loads(old)
    assert back == vormel.Set.from_cells([[0, 0], [3, 2]], [[False, True], [True, False]])
    with pytest.raises(TypeError):
        vormel.Set.__new__(vormel.Set).__setstate__(("Type of set : R\nSpace Dimension : 1\n", 2))


def test_a_set_is_made_only_by_its_static_methods():
    # Set() refuses; an instance made by Set.__new__ alone holds no set, and
    # every method refuses it rather than read what is not there.
    for make in [vormel.Set, lambda: vormel.Set("Type of set : R\nSpace Dimension : 1\n"),
                 lambda: object.__new__(vormel.Set)]:
        with pytest.raises(TypeError):
            make()
    assert type(vormel.Set.__base__.__new__(vormel.Set)) is vormel.Set
    hollow = vormel.Set.__new__(vormel.Set)
    s = vormel.Set.from_array(np.ones((2, 2)))
    cell = ((0, 0), (False, False))
    calls = {
        "__repr__": repr, "__len__": len, "embedding": lambda o: o.embedding, "count": lambda o: o.count(0),
        "__contains__": lambda o: cell in o, "__eq__": lambda o: o == s, "__ne__": lambda o: s != o,
        "__or__": lambda o: o | s, "__and__": lambda o: s & o, "__xor__": lambda o: o ^ s,
        "__sub__": lambda o: s - o, "closed_hull": lambda o: o.closed_hull(), "open_hull": lambda o: o.open_hull(),
        "free_faces": lambda o: o.free_faces(), "proper_faces": lambda o: o.proper_faces(),
        "maximal_faces": lambda o: o.maximal_faces(), "boundary": lambda o: o.boundary(),
        "cells_of_dimension": lambda o: o.cells_of_dimension(0), "embed": lambda o: o.embed(3),
        "is_closed": lambda o: o.is_closed(), "homology": lambda o: o.homology(), "betti": lambda o: o.betti(),
        "__hash__": hash, "cells": lambda o: o.cells(),
        "to_array": lambda o: o.to_array(), "text": lambda o: o.text(), "write": lambda o: o.write("never.txt"),
        "picture": lambda o: o.picture("never.bmp"), "__copy__": copy.copy, "__deepcopy__": copy.deepcopy,
        "__reduce__": pickle.dumps, "persistence": vormel.persistence,
    }
    public = {n for n in dir(vormel.Set) if not n.startswith("_")} - {"read", "parse", "from_array", "from_cells"}
    assert public <= calls.keys()
    for name, call in calls.items():
        with pytest.raises(TypeError):
            call(hollow)
    assert not os.path.exists("never.txt") and not os.path.exists("never.bmp")


def test_cells_outside_the_32_bit_range_are_not_cells():
    s = vormel.Set.from_cells([[2147483647, -2147483648]], [[False, True]])
    assert ((2147483647, -2147483648), (False, True)) in s
    assert ((2147483648, 0), (False, False)) not in s
    assert ((0,), (False,)) not in s  # another embedding number
    # Unsigned 64-bit values above the int64 range are not read as negative numbers.
    for lower, open_ in [([[2147483648]], [[False]]), ([[2147483647]], [[True]]),
                         ([[-2147483649]], [[False]]), (np.array([[2**64 - 1]], np.uint64), [[0]]),
                         (np.array([[2**63]], np.uint64), [[0]]), (np.array([[2**32]], np.uint64), [[0]]),
                         (np.array([[0, 2**32 - 1]], np.uint32), [[0, 0]])]:
        with pytest.raises(ValueError, match="The coordinate is not ok"):
            vormel.Set.from_cells(lower, open_)
    for big in [2**64 - 1, 2**63]:
        assert ((np.uint64(big),), (False,)) not in vormel.Set.from_cells([[-1]], [[False]])
    top = vormel.Set.from_cells(np.array([[2147483647]], np.uint64), [[0]])
    assert top.cells()[0].tolist() == [[2147483647]]
    # Any nonzero flag is an interval, 256 included.
    assert vormel.Set.from_cells([[5, 5]], [[256, 0]]) == vormel.Set.parse(
        "Type of set : R\nSpace Dimension : 2\n(5,6) x (5)\n")
    # The embedding number is a positive 32-bit integer, as in a set file.
    for n in [2**32 + 1, 2**31, 0]:
        with pytest.raises(ValueError, match="^The space dimension is not valid.$"):
            vormel.Set.from_cells(np.zeros((0, n), int), np.zeros((0, n), bool))
    widest = vormel.Set.from_cells(np.zeros((0, 2**31 - 1), int), np.zeros((0, 2**31 - 1), bool))
    assert (widest.embedding, len(widest)) == (2**31 - 1, 0)


# --- arrays ---------------------------------------------------------------------------

PROGRAM_DTYPES = ["?", "i1", "u1", "<i2", ">i2", "<u4", ">i4", "<i8", ">u8",
                  "<f2", ">f2", "<f4", ">f4", "<f8", ">f8"]


def mixed_values(seed, shape):
    """Zeros of both signs, NaN, infinities and ordinary values."""
    rng = np.random.default_rng(seed)
    values = np.array([0, -0.0, np.nan, np.inf, -np.inf, 1, -3, 0.5, 2], dtype=np.float64)
    return values[rng.integers(0, len(values), size=shape)]


def test_arrays_of_every_dtype_and_layout_read_as_the_npy_file(tmp_path):
    # Lines of the last axis longer than the stretch read at once (4096).
    for dtype, shape in itertools.product(PROGRAM_DTYPES, [(11,), (6, 7), (3, 4, 5), (2, 9000)]):
        values = mixed_values(len(shape), shape)
        if np.dtype(dtype).kind != "f":
            values = np.nan_to_num(values, nan=0, posinf=1, neginf=-1)
            if np.dtype(dtype).kind in "ub":
                values = np.abs(values)
        a = values.astype(dtype)
        np.save(tmp_path / "a.npy", a)
        expected = vormel.Set.read(tmp_path / "a.npy")
        views = [a, np.asfortranarray(a), a.T.copy().T, np.lib.stride_tricks.as_strided(a)]
        for view in views:
            assert vormel.Set.from_array(view) == expected, (dtype, shape)
        # Views that stand in another array's memory: a slice with steps and
        # a reversed axis.
        big = np.repeat(a, 2, axis=0)[::2]
        assert vormel.Set.from_array(big) == expected
        # A broadcast view repeats one element through a stride of 0.
        wide = np.broadcast_to(a[..., :1], a.shape)
        np.save(tmp_path / "w.npy", np.ascontiguousarray(wide))
        assert vormel.Set.from_array(wide) == vormel.Set.read(tmp_path / "w.npy")
        flipped = a[::-1]
        np.save(tmp_path / "f.npy", np.ascontiguousarray(flipped))
        assert vormel.Set.from_array(flipped) == vormel.Set.read(tmp_path / "f.npy")


def test_types_no_npy_file_holds_read_as_nonzero_and_not_nan(tmp_path):
    values = mixed_values(5, (5, 6))
    reference = vormel.Set.from_array((values != 0) & ~np.isnan(values))
    assert vormel.Set.from_array(values.astype(np.longdouble)) == reference
    # Complex numbers are refused, in the words of the program for the .npy file.
    for complex_type in [np.complex64, np.complex128, np.clongdouble, ">c8"]:
        z = values.astype(complex_type)
        np.save(tmp_path / "z.npy", z)
        console, status = run_program("z.npy", "-b", cwd=tmp_path)
        with pytest.raises(ValueError) as raised:
            vormel.Set.from_array(z)
        assert status == 20 and str(raised.value) == refusal_words(console).split(". ", 1)[1]
    assert vormel.Set.from_array([[1, 0], [0, 2]]) == vormel.Set.from_array(np.eye(2, dtype=bool))
    # No elements: the empty set of the array's embedding number.
    empty = vormel.Set.from_array(np.zeros((0, 3)))
    assert len(empty) == 0 and empty.embedding == 2 and empty.is_closed()


def test_from_array_copies_nothing_and_keeps_nothing():
    a = random_cubes(7, (600, 800))
    f = np.asfortranarray(a.astype(">f8"))
    views = [a, a[:, ::2], f, f[::3, 1::2]]
    expected = [vormel.Set.from_array(np.array(v, dtype=bool, order="C")) for v in views]
    for v, e in zip(views, expected):
        v.flags.writeable = False
        before = v.copy()
        tracemalloc.start()
        s = vormel.Set.from_array(v)
        peak = tracemalloc.get_traced_memory()[1]
        tracemalloc.stop()
        # NumPy traces its allocations: a copy of the array would show here.
        assert peak < v.nbytes // 20, (peak, v.nbytes)
        assert np.array_equal(v, before, equal_nan=True)
        assert s == e
    # The set outlives the array it was read from.
    b = random_cubes(8, (50, 40)).astype(np.int16)
    s = vormel.Set.from_array(b)
    text = vormel.Set.from_array(b.astype(bool)).text()
    del b
    gc.collect()
    np.full((50, 40), 7, np.int16)  # reuses the freed memory, as a rule
    assert s.text() == text and s.homology() == vormel.Set.parse(text).homology()


def test_to_array_gives_the_cubes_over_their_bounding_box():
    a = np.zeros((9, 8, 7), bool)
    a[2:7, 1:5, 3] = True
    a[4, 6, 6] = True
    cubes, origin = vormel.Set.from_array(a).to_array()
    assert origin == (2, 1, 3) and cubes.dtype == bool
    assert np.array_equal(cubes, a[2:7, 1:7, 3:7])
    # Lower cells are not cubes; a set without cubes is the empty array.
    point = vormel.Set.from_cells([[-5, 3]], [[False, False]])
    cubes, origin = point.to_array()
    assert cubes.shape == (0, 0) and origin == (0, 0)
    cubes, origin = (point | vormel.Set.from_cells([[-5, 3]], [[True, True]])).to_array()
    assert cubes.tolist() == [[True]] and origin == (-5, 3)


# --- refusals -------------------------------------------------------------------------


def test_refusals_raise_the_usual_exceptions_with_the_programs_words(tmp_path):
    not_closed = vormel.Set.read(EXAMPLES / "cells.txt")
    ring = vormel.Set.read(EXAMPLES / "ring.txt")
    big = vormel.Set.from_cells(np.zeros((1, 20), int), np.ones((1, 20), bool))
    top = vormel.Set.from_cells([[0, 2147483647]], [[False, False]])
    (tmp_path / "bad.txt").write_text("Type of set : R\nSpace Dimension : 2\n(0) x (0)\n(1 x (0)\n")
    cases = [
        (not_closed.homology, ValueError,
         "The homology is computed only for closed sets: take the closed hull first."),
        (not_closed.free_faces, ValueError, "The operator freefaces is applied only for closed figures"),
        (not_closed.proper_faces, ValueError,
         "The operator get_properfaces is applied only for closed figures"),
        (not_closed.maximal_faces, ValueError,
         "The operator boundarytopo is applied only for closed figures"),
        (not_closed.boundary, ValueError, "The operator boundarytopo is applied only for closed figures"),
        (lambda: not_closed.text(cubical=True), ValueError,
         "The set is not closed, so it has no cubical form."),
        (lambda: ring.embed(2), ValueError,
         "The new embedding number must be greater than the embedding number of the set, which is 2."),
        (lambda: vormel.Set.read(tmp_path / "bad.txt"), ValueError,
         "Error in line 4. The coordinate is not ok."),
        (lambda: vormel.Set.parse("Type of set : Q"), ValueError,
         "Error in line 1. The type of the set is not valid."),
        (lambda: vormel.Set.read(tmp_path / "missing.txt"), FileNotFoundError, "No such file or directory"),
        (lambda: vormel.Set.read(tmp_path), IsADirectoryError, "Is a directory"),
        (lambda: ring.write(tmp_path / "no" / "such.txt"), FileNotFoundError, "No such file or directory"),
        (lambda: vormel.Set.read(EXAMPLES / "cube.txt").picture(tmp_path / "c.bmp"), ValueError,
         "Impossible to create an image of a representable set with an embedding number equal to 3."),
        (lambda: vormel.Set.parse("Type of set : C\nSpace Dimension : 20\n" + " x ".join(["[0,1]"] * 20)),
         MemoryError,
         "Impossible to read the cubical set with all its faces: it could hold more than 2147483647 cells."),
        (big.closed_hull, MemoryError,
         "Impossible to compute the closed hull: it could hold more than 2147483647 cells."),
        (top.open_hull, ValueError,
         "Impossible to compute the open hull: a cell would need a coordinate outside -2147483648..2147483647."),
        (lambda: vormel.Set.from_array(np.array(1)), ValueError, "The array has no axes."),
        (lambda: vormel.Set.from_array(np.zeros(2, "M8[s]")), ValueError,
         "The data type '<M8[s]' is not supported."),
        # A coordinate that is not an integer is no coordinate, rather than cut to one.
        (lambda: vormel.Set.from_cells([[0.5]], [[True]]), TypeError,
         "The lower ends must be integers or booleans."),
        (lambda: ((0.5, 0), (True, False)) in ring, TypeError,
         "A cell's lower ends must be integers or booleans."),
        (lambda: vormel.Set.from_cells([[0, 1]], [[True]]), ValueError,
         "Set.from_cells needs the lower ends and the open flags of one shape (k, n)."),
    ]
    for call, error, words in cases:
        with pytest.raises(error) as raised:
            call()
        shown = raised.value.strerror if issubclass(error, OSError) else str(raised.value)
        assert shown == words
    assert not (tmp_path / "c.bmp").exists()


def test_refusal_words_match_the_programs_console(tmp_path):
    # The words of each refusal are read off the program's console for the same input.
    shutil.copy(EXAMPLES / "cells.txt", tmp_path)
    (tmp_path / "letter.pbm").write_bytes((EXAMPLES / "letter.pbm").read_bytes()[:-12])
    (tmp_path / "bad.txt").write_text("Type of set : C\nSpace Dimension : 1\n[0,2]\n")
    np.save(tmp_path / "cut.npy", np.ones((4, 4), np.uint8))
    (tmp_path / "cut.npy").write_bytes((tmp_path / "cut.npy").read_bytes()[:-3])
    for command, call in [(["cut.npy"], lambda: vormel.Set.read(tmp_path / "cut.npy")),
                          (["letter.pbm"], lambda: vormel.Set.read(tmp_path / "letter.pbm")),(["freefaces", "cells.txt"], lambda: vormel.Set.read(tmp_path / "cells.txt").free_faces()),
                          (["homology", "cells.txt"], lambda: vormel.Set.read(tmp_path / "cells.txt").homology()),
                          (["bad.txt"], lambda: vormel.Set.read(tmp_path / "bad.txt"))]:
        console, status = run_program(*command, "-b", cwd=tmp_path)
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == refusal_words(console), command


def test_each_kind_of_refusal_has_its_status_and_its_exception(tmp_path):
    # One refusal of each kind the program meets on small inputs: the
    # program's status, the module's exception, and the same words.
    shutil.copy(EXAMPLES / "cells.txt", tmp_path)
    shutil.copy(EXAMPLES / "cube.txt", tmp_path)
    (tmp_path / "bad.txt").write_text("Type of set : C\nSpace Dimension : 1\n[0,2]\n")
    (tmp_path / "wide.pgm").write_bytes(b"P5\n3000000000 1\n255\n")
    (tmp_path / "open.txt").write_text("Type of set : R\nSpace Dimension : 20\n" + " x ".join(["(0,1)"] * 20))
    read = lambda name: (lambda: vormel.Set.read(tmp_path / name))
    cases = [
        ("the input unreadable", ["bad.txt"], 20, read("bad.txt"), ValueError),
        ("the input too large", ["wide.pgm"], 20, read("wide.pgm"), MemoryError),
        ("the operand declined", ["freefaces", "cells.txt"], 21,
         lambda: vormel.Set.read(tmp_path / "cells.txt").free_faces(), ValueError),
        ("the result too large", ["closedhull", "open.txt"], 21,
         lambda: vormel.Set.read(tmp_path / "open.txt").closed_hull(), MemoryError),
        ("the output not made", ["cube.txt", "-g"], 22,
         lambda: vormel.Set.read(tmp_path / "cube.txt").picture(tmp_path / "cube.bmp"), ValueError),
    ]
    for kind, command, status, call, error in cases:
        console, got = run_program(*command, "-b", cwd=tmp_path)
        with pytest.raises(error) as raised:
            call()
        assert type(raised.value) is error, kind
        assert got == status, kind
        assert str(raised.value) == refusal_words(console), kind


# The first bytes of files of kinds the program knows but does not read.
UNREAD_FILES = [
    ("photo.bmp", b"BM6\x00\x00\x00\x00\x00", "a BMP picture"),
    ("cells.txt.gz", b"\x1f\x8b\x08\x00\x00\x00\x00\x00", "a gzip-compressed file"),
    ("a.gif", b"GIF89a\x01\x00\x01\x00", "a GIF picture"),
    ("a.zip", b"PK\x03\x04\x14\x00", "a zip archive"),
]
READERS = [("Set.read", vormel.Set.read), ("persistence", vormel.persistence)]


@pytest.mark.parametrize("reader", [r for _, r in READERS], ids=[n for n, _ in READERS])
def test_the_readers_tell_what_a_file_is(tmp_path, reader):
    # The program's words for a file of a kind it does not read, and the
    # system's error for a file that cannot be opened or read.
    for name, first, kind in UNREAD_FILES:
        (tmp_path / name).write_bytes(first + bytes(100))
        console, status = run_program(name, "-b", cwd=tmp_path)
        reason = console.splitlines()[console.splitlines().index(f" -!- Impossible to read the file {name}.") + 1]
        with pytest.raises(ValueError) as raised:
            reader(tmp_path / name)
        assert status == 20 and reason.startswith(f" -!- It is {kind}, which is not read")
        assert str(raised.value) == reason.removeprefix(" -!- ")
    cases = [(tmp_path / "missing.txt", FileNotFoundError), (tmp_path, IsADirectoryError)]
    if os.geteuid() != 0:  # root may read anything
        (tmp_path / "secret.txt").write_text("Type of set : R\nSpace Dimension : 1\n")
        (tmp_path / "secret.txt").chmod(0)
        cases.append((tmp_path / "secret.txt", PermissionError))
    for path, error in cases:
        with pytest.raises(error) as raised:
            reader(path)
        assert raised.value.filename == str(path)


@pytest.mark.parametrize("reader", [r for _, r in READERS], ids=[n for n, _ in READERS])
def test_the_readers_read_a_pipe_from_its_first_byte(tmp_path, reader):
    # What the first bytes tell is known without reading the file twice.
    pgm = b"P2\n3 3\n9\n1 1 1\n1 7 1\n1 1 1\n"
    for content, path in [(pgm, "ring.pgm"), ((EXAMPLES / "ring.txt").read_bytes(), EXAMPLES / "ring.txt")]:
        fifo = tmp_path / "pipe"
        os.mkfifo(fifo)
        writer = threading.Thread(target=(fifo.write_bytes), args=(content,))
        writer.start()
        got = reader(fifo)
        writer.join()
        fifo.unlink()
        (tmp_path / "file").write_bytes(content)
        expected = reader(tmp_path / "file")
        assert (got == expected).all() if isinstance(got, np.ndarray) else got == expected, path


def interrupted(call, signal_sent=False):
    """Whether call() ends with KeyboardInterrupt when Ctrl-C comes while it
    runs; call() must run far longer than the moment it comes. The signal
    itself is sent to the thread when signal_sent, to break off a wait."""
    if signal_sent:
        ctrl_c = threading.Timer(0.2, signal.pthread_kill, (threading.get_ident(), signal.SIGINT))
    else:
        ctrl_c = threading.Timer(0.2, _thread.interrupt_main)
    ctrl_c.start()
    try:
        call()
    except KeyboardInterrupt:
        return True
    finally:
        ctrl_c.cancel()
        ctrl_c.join()
    return False


def test_ctrl_c_stops_reading_an_array_or_a_file(tmp_path):
    # 2^40 elements, a few in the set: hours of work that Ctrl-C ends at once.
    zeros = np.broadcast_to(np.zeros(1, bool), (2**20, 2**20))
    assert interrupted(lambda: vormel.Set.from_array(zeros))
    # The module goes on.
    assert vormel.Set.from_array(zeros[:3, :3]) == vormel.Set.from_array(np.zeros((3, 3)))
    # A pipe that no one opens for writing.
    os.mkfifo(tmp_path / "pipe")
    for reader in [vormel.Set.read, vormel.persistence]:
        assert interrupted(lambda: reader(tmp_path / "pipe"), signal_sent=True)
    # A set file of comments without end, through a pipe.
    def comments():
        try:
            with open(tmp_path / "pipe", "wb") as to:
                to.write(b"Type of set : R\nSpace Dimension : 1\n")
                while True:
                    to.write(b"; and so on\n" * 4096)
        except BrokenPipeError:
            pass
    writer = threading.Thread(target=comments)
    writer.start()
    assert interrupted(lambda: vormel.Set.read(tmp_path / "pipe"))
    writer.join()


def test_refusals_in_threads_keep_their_own_words():
    texts = {"Type of set : Q": "Error in line 1. The type of the set is not valid.",
             "Type of set : R\nSpace Dimension : 0": "Error in line 2. The space dimension is not valid.",
             "Type of set : R\nSpace Dimension : 1\n(0,2)": "Error in line 3. The coordinate is not ok."}
    wrong = []

    def parse_many(text, words):
        for _ in range(200):
            try:
                vormel.Set.parse(text)
            except ValueError as refused:
                if str(refused) != words:
                    wrong.append(str(refused))
    threads = [threading.Thread(target=parse_many, args=item) for item in texts.items() for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


def test_every_name_has_a_docstring():
    text = pydoc.render_doc(vormel, renderer=pydoc.plaintext)
    assert "Set.from_array(a)" in text and "homology" in text
    names = [n for n in dir(vormel.Set) if not n.startswith("_")] + ["__len__", "__contains__", "__eq__", "__ne__", "__or__",
                                                                     "__and__", "__xor__", "__sub__", "__repr__",
                                                                     "__hash__"]
    for name in names:
        assert getattr(vormel.Set, name).__doc__, name
    for name in vormel.__all__:
        assert name == "__version__" or getattr(vormel, name).__doc__, name


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers reserve more address space than the limit leaves")
def test_running_out_of_memory_is_a_memory_error_and_the_module_goes_on():
    # In a child whose address space is capped just above what it holds, a
    # set of millions of cells cannot be made.
    child = r"""
import resource, numpy as np, vormel
mask = np.ones((2000, 2000), np.uint8)
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + 64 * 2**20, resource.RLIM_INFINITY))
try:
    vormel.Set.from_array(mask).homology()
except MemoryError as refused:
    print(str(refused).startswith("Impossible to"))
print(vormel.Set.from_array(mask[:3, :3]).homology())
"""
    done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True\n[(1, []), (0, []), (0, [])]\n"


def test_the_module_prints_nothing():
    # The engine's reports become the exceptions' words; none reaches the console.
    child = r"""
import numpy as np, vormel
not_closed = vormel.Set.parse("Type of set : R\nSpace Dimension : 3\n(0,1) x (0) x (0)\n")
calls = [lambda: vormel.Set.parse("Type of set : R\nSpace Dimension : 1\n(0,2)\n"), not_closed.homology,
         not_closed.boundary, lambda: not_closed.text(cubical=True), lambda: not_closed.embed(1),
         lambda: not_closed.picture("never.bmp"), lambda: vormel.persistence(not_closed),
         vormel.Set.from_cells([[2147483647]], [[False]]).open_hull,
         vormel.Set.from_cells(np.zeros((1, 20), int), np.ones((1, 20), bool)).closed_hull]
for call in calls:
    try:
        call()
    except (ValueError, MemoryError):
        pass
    else:
        raise SystemExit("not refused")
"""
    done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


def test_long_operations_let_other_threads_run():
    # With a long switch interval a thread keeps the GIL until it lets it go:
    # the main thread runs during the homology only if the module lets it go.
    mask = random_cubes(9, (1200, 1200))
    started, done = threading.Event(), threading.Event()

    def work():
        started.set()
        vormel.Set.from_array(mask).homology()
        done.set()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        started.wait()
        ran_meanwhile = not done.is_set()
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert ran_meanwhile
