"""vormel.persistence against the program's command persistence: the same
pairs, line for line, for arrays of every kind of value, sets and files; the
elements whose values are the births and deaths; the intervals of one
dimension."""

import decimal
import itertools

import numpy as np
import pytest

import vormel
from conftest import EXAMPLES, never_dies, pair_lines, program_pairs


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
            assert pair_lines(vormel.persistence(a, construction, p, cells=True), a.dtype) == expected, \
                (a.dtype, construction, p)
            # The file itself, and the same array in Fortran order.
            assert pair_lines(vormel.persistence(tmp_path / "a.npy", construction, p, cells=True),
                              a.dtype) == expected
            assert pair_lines(vormel.persistence(np.asfortranarray(a), construction, p, cells=True),
                              a.dtype) == expected


def test_sets_and_pictures_give_the_programs_pairs(tmp_path):
    (tmp_path / "grey.pgm").write_bytes(b"P2 4 3 9\n0 3 9 1\n4 7 2 2\n9 0 5 8\n")
    expected = program_pairs(tmp_path, tmp_path / "grey.pgm")
    assert pair_lines(vormel.persistence(tmp_path / "grey.pgm", cells=True), np.dtype(int)) == expected
    ring = vormel.Set.read(EXAMPLES / "ring.txt")
    expected = program_pairs(tmp_path, EXAMPLES / "ring.txt")
    assert pair_lines(vormel.persistence(ring, cells=True), np.dtype(int)) == expected
    assert pair_lines(vormel.persistence(EXAMPLES / "ring.txt", cells=True), np.dtype(int)) == expected
    # One pair per class of the homology, never dying.
    groups = ring.homology()
    assert [sum(1 for r in vormel.persistence(ring) if r["dim"] == d) for d in range(3)] == [g[0] for g in groups]


def test_the_pairs_array_and_its_refusals():
    pairs = vormel.persistence(np.array([[0, 2], [2, 1]]))
    assert pairs.dtype.names == ("dim", "birth", "death", "birth_index", "death_index")
    assert pairs["birth_index"].shape == pairs["death_index"].shape == (len(pairs), 2)
    with_cells = vormel.persistence(np.array([[0, 2], [2, 1]]), cells=True)
    assert with_cells.dtype.names == pairs.dtype.names + ("creator", "destroyer")
    assert with_cells["creator"].shape == (len(pairs), 2, 2)
    for name in pairs.dtype.names:
        assert (with_cells[name] == pairs[name]).all()
    immortal = with_cells[np.isinf(with_cells["death"])]
    assert len(immortal) == 1 and (immortal["destroyer"] == np.iinfo(np.int64).min).all()
    assert (immortal["death_index"] == -1).all()
    assert len(vormel.persistence(np.zeros((0, 3)))) == 0
    assert vormel.persistence(np.zeros((0, 3)))["birth_index"].shape == (0, 2)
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
        for pairs in (vormel.persistence(a, construction, cells=True),
                      vormel.persistence(tmp_path / "a.npy", construction, cells=True),
                      vormel.persistence(a[::-1][::-1], construction, cells=True)):
            assert pairs["birth"].dtype == dtype and pairs["death"].dtype == dtype, a
            got = [(int(r["dim"]), int(r["birth"]), None if never_dies(r) else int(r["death"]),
                    tuple(r["creator"][:, 0].tolist())) for r in pairs]
            assert sorted(got, key=lambda t: (t[0], t[1])) == expected, a
            if dtype == np.float64:
                assert np.isinf(pairs["death"][[never_dies(r) for r in pairs]]).all()
            # The elements whose values are the birth and the death, exactly.
            assert (a[tuple(pairs["birth_index"].T)] == pairs["birth"]).all()
            dies = ~never_dies(pairs)
            assert (a[tuple(pairs["death_index"][dies].T)] == pairs["death"][dies]).all()
        options = ["-V"] if construction == "V" else []
        assert pair_lines(vormel.persistence(a, construction, cells=True), a.dtype) == \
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


def elements_around(shape, cell, construction):
    """The indices of the elements around a cell given by the ends of its
    factors: with "T" the top cells it is a face of, with "V" its vertices."""
    axes = []
    for (low, high), size in zip(cell.tolist(), shape):
        if construction == "T":
            ks = [low] if high > low else [low - 1, low]
        else:
            ks = [low, high] if high > low else [low]
        axes.append([k for k in ks if 0 <= k < size])
    return list(itertools.product(*axes))


def test_the_indices_point_at_the_elements_of_the_births_and_deaths(tmp_path):
    """On every row: the element at birth_index holds the birth, the one at
    death_index the death (-1 in every entry where the class never dies);
    each is, of the elements around the creator or the destroyer that hold
    that value, the first in C order. The .npy file gives the same rows."""
    rng = np.random.default_rng(9)
    odd = rng.random((6, 7))
    odd[1, 2], odd[3, 3], odd[4, 0], odd[0, 5] = np.nan, np.inf, -np.inf, -np.inf
    arrays = [rng.integers(0, 5, (7, 8)).astype(np.int16), rng.random((6, 5, 4)),
              rng.integers(0, 4, 30).astype(np.uint8), rng.random((1, 9, 1, 7)).astype(np.float32),
              rng.integers(0, 3, (4, 4, 3, 3)).astype(np.int8),
              np.array([[2**53 + 1, 2**53 + 3, 7], [2**53, 5, 2**53 + 3]], np.int64), odd]
    for a in arrays:
        np.save(tmp_path / "a.npy", a)
        for construction in "TV":
            pairs = vormel.persistence(a, construction, cells=True)
            assert len(pairs) > 0
            dies = ~never_dies(pairs)
            assert (pairs["death_index"][~dies] == -1).all()
            for cell, index, value, rows in [("creator", "birth_index", "birth", pairs),
                                             ("destroyer", "death_index", "death", pairs[dies])]:
                assert (a[tuple(rows[index].T)] == rows[value]).all(), (a.dtype, construction)
                for row in rows:
                    holding = [e for e in elements_around(a.shape, row[cell], construction)
                               if a[e] == row[value]]
                    assert tuple(row[index].tolist()) == min(holding), (a.dtype, construction, row)
            assert vormel.persistence(tmp_path / "a.npy", construction).tobytes() == \
                vormel.persistence(a, construction).tobytes()


def test_the_indices_of_pictures_and_sets(tmp_path):
    # A picture's pixel (row, column) is the element (column, rows from the
    # bottom) of the grid it is read as.
    (tmp_path / "grey.pgm").write_bytes(b"P2 4 3 9\n0 3 9 1\n4 7 2 2\n9 0 5 8\n")
    grid = np.array([[0, 3, 9, 1], [4, 7, 2, 2], [9, 0, 5, 8]])[::-1].T
    pairs = vormel.persistence(tmp_path / "grey.pgm")
    dies = pairs["death_index"][:, 0] >= 0
    assert (grid[tuple(pairs["birth_index"].T)] == pairs["birth"]).all()
    assert (grid[tuple(pairs["death_index"][dies].T)] == pairs["death"][dies]).all()
    # A set has no elements: the lowest vertex of the creator, and no death.
    ring = vormel.Set.read(EXAMPLES / "ring.txt")
    for pairs in (vormel.persistence(ring, cells=True), vormel.persistence(EXAMPLES / "ring.txt", cells=True)):
        assert (pairs["birth_index"] == pairs["creator"][:, :, 0]).all()
        assert (pairs["death_index"] == -1).all()


def test_intervals_are_the_births_and_deaths_the_program_lists(tmp_path):
    rng = np.random.default_rng(6)
    volume = rng.random((9, 8, 7))
    volume[2, 3, 4] = np.nan
    exact = np.array([2**53 + 1, 2**53 + 3, 2**53, 2**53 + 7, 2**53 + 2], np.int64)
    for a in (volume, exact, rng.integers(0, 4, (12, 13)).astype(np.uint8)):
        np.save(tmp_path / "a.npy", a)
        lines = [line.split() for line in program_pairs(tmp_path, tmp_path / "a.npy")]
        pairs = vormel.persistence(a)
        for d in range(a.ndim + 1):
            expected = [[float(birth), float(death)] for dim, birth, death, *_ in lines if int(dim) == d]
            got = vormel.intervals(pairs, d)
            assert got.dtype == np.float64 and got.shape == (len(expected), 2)
            assert got.tolist() == expected, (a.dtype, d)
            assert vormel.intervals(vormel.persistence(a, cells=True), d).tolist() == expected
    assert any(np.isinf(vormel.intervals(vormel.persistence(exact), 0)[:, 1]))
