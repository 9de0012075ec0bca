"""vormel.persistence against the program's command persistence: the same
pairs, line for line, for arrays of every kind of value, sets and files."""

import math

import numpy as np
import pytest

import vormel
from conftest import EXAMPLES, run_program


def cell_text(ends):
    return " x ".join(f"({lo})" if lo == hi else f"({lo},{hi})" for lo, hi in ends.tolist())


def value_text(v, dtype):
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    if dtype.kind != "f":
        return str(int(v))
    return str(np.float32(v)) if dtype.itemsize < 8 else repr(float(v))


def pair_lines(pairs, dtype):
    """The program's lines for the pairs."""
    lines = []
    for row in pairs:
        dies = not math.isinf(row["death"])
        lines.append(f"{row['dim']} {value_text(row['birth'], dtype)} {value_text(row['death'], dtype)} "
                     f"{cell_text(row['creator'])} {cell_text(row['destroyer']) if dies else '-'}")
    return lines


def program_pairs(tmp_path, path, *options):
    console, status = run_program("persistence", path, *options, cwd=tmp_path)
    assert status == 0, console
    body = console.split("\n\n", 3)[-1]
    return [l for l in body.splitlines() if l and not l.startswith("(Time")]


def test_arrays_give_the_programs_pairs(tmp_path):
    rng = np.random.default_rng(4)
    arrays = [rng.integers(0, 6, (5, 6)).astype(np.int32), rng.integers(0, 9, (4, 3, 3)).astype(np.uint8),
              rng.random((6, 5)).astype(np.float32), rng.random((7,)), rng.random((5, 5)) < 0.5]
    with_nan = rng.random((4, 5))
    with_nan[1, 2] = np.nan
    with_nan[3, 0] = np.inf
    arrays.append(with_nan)
    for a in arrays:
        np.save(tmp_path / "a.npy", a)
        for construction, p in [("T", 2), ("V", 2), ("T", 3)]:
            options = (["-V"] if construction == "V" else []) + ["-p", str(p)]
            expected = program_pairs(tmp_path, tmp_path / "a.npy", *options)
            assert pair_lines(vormel.persistence(a, construction, p), a.dtype) == expected, (a.dtype, construction, p)
            # The file itself, and the same array in Fortran order.
            assert pair_lines(vormel.persistence(tmp_path / "a.npy", construction, p), a.dtype) == expected
            assert pair_lines(vormel.persistence(np.asfortranarray(a), construction, p), a.dtype) == expected


def test_sets_and_pictures_give_the_programs_pairs(tmp_path):
    (tmp_path / "grey.pgm").write_bytes(b"P2 4 3 9\n0 3 9 1\n4 7 2 2\n9 0 5 8\n")
    expected = program_pairs(tmp_path, tmp_path / "grey.pgm")
    assert pair_lines(vormel.persistence(tmp_path / "grey.pgm"), np.dtype(int)) == expected
    ring = vormel.Set.read(EXAMPLES / "ring.txt")
    expected = program_pairs(tmp_path, EXAMPLES / "ring.txt")
    assert pair_lines(vormel.persistence(ring), np.dtype(int)) == expected
    assert pair_lines(vormel.persistence(EXAMPLES / "ring.txt"), np.dtype(int)) == expected
    # One pair per class of the homology, never dying.
    groups = ring.homology()
    assert [sum(1 for r in vormel.persistence(ring) if r["dim"] == d) for d in range(3)] == [g[0] for g in groups]


def test_the_pairs_array_and_its_refusals():
    pairs = vormel.persistence(np.array([[0, 2], [2, 1]]))
    assert pairs.dtype.names == ("dim", "birth", "death", "creator", "destroyer")
    assert pairs["creator"].shape == (len(pairs), 2, 2)
    immortal = pairs[np.isinf(pairs["death"])]
    assert len(immortal) == 1 and (immortal["destroyer"] == np.iinfo(np.int64).min).all()
    assert len(vormel.persistence(np.zeros((0, 3)))) == 0
    not_closed = vormel.Set.read(EXAMPLES / "cells.txt")
    cases = [
        (lambda: vormel.persistence(not_closed), ValueError,
         "The persistence is computed only for closed sets: take the closed hull first."),
        (lambda: vormel.persistence(pairs["dim"], p=4), ValueError, "p = 4 is not a prime below 2^31."),
        (lambda: vormel.persistence(pairs["dim"], p=2**31), ValueError,
         "p = 2147483648 is not a prime below 2^31."),
        (lambda: vormel.persistence(pairs["dim"], "X"), ValueError,
         'The construction is "T" (values on the top cells) or "V" (values on the points), not "X".'),
        (lambda: vormel.persistence(np.zeros(3, complex)), ValueError, "The data type '<c16' is not supported."),
        (lambda: vormel.persistence(np.array(1.0)), ValueError, "The array has no axes."),
        (lambda: vormel.persistence(EXAMPLES / "missing.npy"), FileNotFoundError, None),
    ]
    for call, error, words in cases:
        with pytest.raises(error) as raised:
            call()
        assert words is None or str(raised.value) == words
