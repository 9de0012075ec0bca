"""vormel.persistence(..., superlevel=, periodic=) against the program's -s and
-w: the same pairs, line for line, and the refusals of the arguments."""


import numpy as np
import pytest

import vormel
from conftest import EXAMPLES, NEVER, cell_text, pair_lines, program_pairs

def test_superlevel_and_periodic_give_the_programs_pairs(tmp_path):
    rng = np.random.default_rng(29)
    reals = rng.random((5, 4))
    reals[0, 1], reals[2, 2], reals[4, 0] = np.nan, np.inf, -np.inf
    arrays = [rng.integers(0, 4, (9,)).astype(np.int16), rng.integers(0, 5, (6, 5)),
              reals, rng.integers(0, 3, (3, 4, 3)).astype(np.uint8), np.full((1, 4), 2.5)]
    for a in arrays:
        np.save(tmp_path / "a.npy", a)
        n = a.ndim
        # The module's arguments and the program's options that say the same.
        choices = [
            ({"superlevel": True}, ["-s"]),
            ({"periodic": True}, ["-w"]),
            ({"periodic": True, "superlevel": True}, ["-w", "-s"]),
            ({"periodic": (True,) + (False,) * (n - 1)}, ["-w", "0"]),
            ({"periodic": [i == n - 1 for i in range(n)], "superlevel": True}, ["-s", "-w", str(n - 1)]),
        ]
        for arguments, options in choices:
            for construction in ("T", "V"):
                more = ["-V"] if construction == "V" else []
                expected = program_pairs(tmp_path, tmp_path / "a.npy", *options, *more)
                got = pair_lines(vormel.persistence(a, construction, cells=True, **arguments), a.dtype)
                assert got == expected, (a.dtype, a.shape, arguments, construction)
                from_file = vormel.persistence(tmp_path / "a.npy", construction, 3, cells=True, **arguments)
                assert pair_lines(from_file, a.dtype) == \
                    program_pairs(tmp_path, tmp_path / "a.npy", *options, *more, "-p", "3")


def test_a_torus_and_the_deaths_from_above():
    torus = vormel.persistence(np.zeros((4, 5)), cells=True, periodic=True)
    assert [int((torus["dim"] == d).sum()) for d in range(3)] == [1, 2, 1]
    assert np.isinf(torus["death"]).all() and (torus["death"] > 0).all()
    # Wrapped intervals are listed from their lowest vertex: (3,4) closes an axis of 4.
    assert [cell_text(c) for c in torus["creator"]] == ["(0) x (0)", "(0) x (4,5)", "(3,4) x (0)", "(3,4) x (4,5)"]
    # A class that never dies from above dies at the least value: -inf, or
    # the least of the type where the values keep their own.
    cases = [
        (np.array([1.0, 3.0, 2.0]), -np.inf),
        (np.array([2**62, 2**62 + 5, 2**62 + 1], np.int64), np.iinfo(np.int64).min),
        (np.array([2**63, 2**63 + 5, 2**63 + 1], np.uint64), 0),
    ]
    for a, never in cases:
        pairs = vormel.persistence(a, cells=True, superlevel=True)
        assert pairs["birth"][0] == a.max() and pairs["death"][0] == never, a
        assert (pairs["destroyer"][0] == NEVER).all()


def test_sets_from_above_and_their_refusals(tmp_path):
    ring = vormel.Set.read(EXAMPLES / "ring.txt")
    expected = program_pairs(tmp_path, EXAMPLES / "ring.txt", "-s")
    assert pair_lines(vormel.persistence(ring, cells=True, superlevel=True), np.dtype(int)) == expected
    assert pair_lines(vormel.persistence(EXAMPLES / "ring.txt", cells=True, superlevel=True),
                      np.dtype(int)) == expected
    assert (vormel.persistence(ring, periodic=False)["death"] > 0).all()
    grid = np.zeros((3, 4))
    cases = [
        (lambda: vormel.persistence(ring, periodic=True), ValueError,
         "A set has no axes to wrap: periodic is for arrays and pictures."),
        (lambda: vormel.persistence(EXAMPLES / "ring.txt", periodic=(True, False)), ValueError,
         "A set has no axes to wrap: periodic is for arrays and pictures."),
        (lambda: vormel.persistence(grid, periodic=(True,)), ValueError,
         "periodic has 1 flags for a grid of 2 axes."),
        (lambda: vormel.persistence(grid, periodic=3), TypeError,
         "periodic is True, False or a tuple of one bool per axis, not 3."),
        (lambda: vormel.persistence(grid, periodic=(1, 0)), TypeError,
         "periodic is True, False or a tuple of one bool per axis, not (1, 0)."),
        (lambda: vormel.persistence(grid, periodic="01"), TypeError,
         "periodic is True, False or a tuple of one bool per axis, not '01'."),
        (lambda: vormel.persistence(grid, periodic=np.array([0, 1])), TypeError,
         "periodic is True, False or a tuple of one bool per axis, not array([0, 1])."),
    ]
    for call, error, words in cases:
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == words
    # NumPy's booleans are booleans.
    assert len(vormel.persistence(grid, periodic=(np.bool_(True), np.bool_(False)))) == 2
    assert len(vormel.persistence(grid, periodic=np.bool_(True))) == 4
    assert len(vormel.persistence(grid, periodic=np.array([False, True]))) == 2


def test_the_elements_of_wrapped_and_superlevel_pairs_hold_their_values():
    """birth_index and death_index on grids that wrap, from below and above:
    the element at each holds the birth or the death; -1 for never."""
    rng = np.random.default_rng(5)
    for trial in range(60):
        n = int(rng.integers(1, 4))
        shape = tuple(int(s) for s in rng.integers(1, 6, size=n))
        a = rng.integers(0, 4, size=shape).astype(float)
        if trial % 3 == 0:
            a[rng.random(shape) < 0.15] = np.nan
        wraps = (True,) + tuple(bool(w) for w in rng.integers(0, 2, size=n - 1))
        for construction in "TV":
            for superlevel in (False, True):
                pairs = vormel.persistence(a, construction, superlevel=superlevel, periodic=wraps)
                for value, index in (("birth", "birth_index"), ("death", "death_index")):
                    dies = np.isfinite(pairs[value])
                    assert (pairs[index][~dies] == -1).all()
                    at = tuple(pairs[index][dies].T)
                    assert (a[at] == pairs[value][dies]).all(), (shape, construction, wraps)
