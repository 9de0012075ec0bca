"""vormel.persistence against the program's command persistence: the same
pairs, line for line, for arrays of every kind of value, sets and files."""

import decimal
import math

import numpy as np
import pytest

import vormel
from conftest import EXAMPLES, run_program


def cell_text(ends):
    return " x ".join(f"({lo})" if lo == hi else f"({lo},{hi})" for lo, hi in ends.tolist())


def value_text(v, dtype):
    if v.dtype.kind != "f":
        return str(int(v))
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    if dtype.kind != "f":
        return str(int(v))
    return str(np.float32(v)) if dtype.itemsize < 8 else repr(float(v))


def never_dies(row):
    return (row["destroyer"] == np.iinfo(np.int64).min).all()


def pair_lines(pairs, dtype):
    """The program's lines for the pairs."""
    lines = []
    for row in pairs:
        dies = not never_dies(row)
        death = value_text(row["death"], dtype) if dies else "inf"
        lines.append(f"{row['dim']} {value_text(row['birth'], dtype)} {death} "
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


def test_integers_beyond_a_doubles_keep_their_exact_values(tmp_path):
    """Values float64 would merge stay apart and come back in the input's own
    dtype; within 2^53 they come as float64, death inf for a class that never dies."""
    big = 2**53
    cases = [
        (np.array([big + 1, big + 3, big], np.int64), "T", np.int64,
         [(0, big, None, (2,)), (0, big + 1, big + 3, (0,))]),
        (np.array([2**62 + 1, 2**62 + 3, 2**62], np.int64), "V", np.int64,
         [(0, 2**62, None, (2,)), (0, 2**62 + 1, 2**62 + 3, (0,))]),
        (np.array([2**63 - 2, 2**63 - 1, -2**63, 2**63 - 1], np.int64), "T", np.int64,
         [(0, -2**63, None, (2,)), (0, 2**63 - 2, 2**63 - 1, (0,))]),
        (np.array([2**64 - 2, 2**64 - 1, 2**63, 2**64 - 3], np.uint64), "T", np.uint64,
         [(0, 2**63, None, (2,)), (0, 2**64 - 2, 2**64 - 1, (0,))]),
        (np.array([5, 9, 1], np.uint64), "T", np.float64, [(0, 1, None, (2,)), (0, 5, 9, (0,))]),
    ]
    for a, construction, dtype, expected in cases:
        np.save(tmp_path / "a.npy", a)
        for pairs in (vormel.persistence(a, construction), vormel.persistence(tmp_path / "a.npy", construction),
                      vormel.persistence(a[::-1][::-1], construction)):
            assert pairs["birth"].dtype == dtype and pairs["death"].dtype == dtype, a
            got = [(int(r["dim"]), int(r["birth"]), None if never_dies(r) else int(r["death"]),
                    tuple(r["creator"][:, 0].tolist())) for r in pairs]
            assert sorted(got, key=lambda t: (t[0], t[1])) == expected, a
            if dtype == np.float64:
                assert np.isinf(pairs["death"][[never_dies(r) for r in pairs]]).all()
        options = ["-V"] if construction == "V" else []
        assert pair_lines(vormel.persistence(a, construction), a.dtype) == \
            program_pairs(tmp_path, tmp_path / "a.npy", *options)


def test_float16_values_are_listed_in_their_own_shortest_form(tmp_path):
    """Every finite float16 below the greatest is born once between walls of
    the greatest; the program lists each birth as the shortest decimal that
    reads back as that float16, the one NumPy gives."""
    every = np.arange(2**16, dtype=np.uint16).view(np.float16)
    values = np.unique(every[np.isfinite(every) & (every < np.float16(65504))])
    a = np.full(2 * len(values), np.float16(65504))
    a[::2] = values
    np.save(tmp_path / "halves.npy", a)
    births = [line.split()[1] for line in program_pairs(tmp_path, tmp_path / "halves.npy")]
    assert len(births) == len(values)
    for text, v in zip(births, values):
        assert decimal.Decimal(text) == decimal.Decimal(np.format_float_scientific(v, unique=True)), (text, v)
        assert np.float16(text) == v
    # The module gives them exactly, as float64.
    assert (vormel.persistence(a)["birth"] == values.astype(np.float64)).all()
