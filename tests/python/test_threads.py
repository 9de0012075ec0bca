"""threads= and progress= of the module: the answer of one thread whatever
the number, the numbers refused, and the course of a computation told."""

import numpy as np
import pytest

import vormel
from conftest import random_cells


def test_persistence_is_that_of_one_thread():
    values = np.random.default_rng(3).random((450, 330))
    for cells in (False, True):
        one = vormel.persistence(values, threads=1, cells=cells)
        assert len(one) > 40000
        for threads in (2, 3, 7, None):
            assert vormel.persistence(values, threads=threads, cells=cells).tobytes() == one.tobytes()


def test_set_text_is_that_of_one_thread(tmp_path):
    lower, open_ = random_cells(5, 3, 400000, span=80)
    s = vormel.Set.from_cells(lower, open_)
    closed = s.closed_hull()
    one, cubes = s.text(threads=1), closed.text(True, threads=1)
    for threads in (2, 7, None):
        assert s.text(threads=threads) == one
        assert closed.text(cubical=True, threads=threads) == cubes
        s.write(tmp_path / "s.txt", threads=threads)
        assert (tmp_path / "s.txt").read_text() == one
    assert s.text() == one


def test_set_operations_are_those_of_one_thread(tmp_path):
    lower, open_ = random_cells(3, 3, 60000, span=40)
    s = vormel.Set.from_cells(lower, open_)
    closed = s.closed_hull(threads=1)
    text = closed.text(True, threads=1)
    lines = text.split("\n")
    broken = "\n".join(lines[:len(lines) // 2] + ["[0,1] x [2]"] + lines[len(lines) // 2:])
    (tmp_path / "c.txt").write_text(text)
    ones = [closed, s.open_hull(threads=1), closed.free_faces(threads=1),
            closed.proper_faces(threads=1), closed.maximal_faces(threads=1),
            closed.boundary(threads=1), s.is_closed(threads=1), closed.homology(threads=1),
            closed.betti(threads=1), vormel.Set.read(tmp_path / "c.txt", threads=1)]
    with pytest.raises(ValueError) as one_error:
        vormel.Set.parse(broken, threads=1)
    # Told at the next cell, where the third axis was due.
    assert "Error in line %d." % (len(lines) // 2 + 2) in str(one_error.value)
    for threads in (2, 3, 7, None):
        assert [s.closed_hull(threads=threads), s.open_hull(threads=threads),
                closed.free_faces(threads=threads), closed.proper_faces(threads=threads),
                closed.maximal_faces(threads=threads), closed.boundary(threads=threads),
                s.is_closed(threads=threads), closed.homology(threads=threads),
                closed.betti(threads=threads),
                vormel.Set.read(tmp_path / "c.txt", threads=threads)] == ones
        with pytest.raises(ValueError) as error:
            vormel.Set.parse(broken, threads=threads)
        assert str(error.value) == str(one_error.value)


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-1, ValueError), (1025, ValueError),
                                            ("2", TypeError), (2.0, TypeError), (True, TypeError)])
def test_numbers_of_threads_refused(threads, error):
    s = vormel.Set.parse("Type of set : R\nSpace Dimension : 1\n(0)\n")
    with pytest.raises(error):
        vormel.persistence(np.zeros((3, 3)), threads=threads)
    with pytest.raises(error):
        s.text(threads=threads)
    with pytest.raises(error):
        s.closed_hull(threads=threads)
    with pytest.raises(TypeError):
        vormel.persistence(np.zeros((3, 3)), "T", 2, 4)  # threads by keyword only


def test_progress_is_told_and_what_it_raises_ends_the_call():
    told = []
    pairs = vormel.persistence(np.arange(12.0).reshape(3, 4),
                               progress=lambda *args: told.append(args))
    assert len(pairs) == 1
    # The five phases in turn, each told from 0 up to 1.
    phases = []
    for name, number, count, detail, share in told:
        assert (name, count) == ("persistence", 5)
        if not phases or phases[-1][0] != (number, detail):
            phases.append(((number, detail), []))
        phases[-1][1].append(share)
    assert [p[0] for p in phases] == [(1, "value order"), (2, "apparent pairs"),
                                      (3, "dimension 0"), (4, "top dimension"),
                                      (5, "dimensions between")]
    for _, shares in phases:
        assert shares == sorted(shares) and shares[0] == 0.0 and shares[-1] == 1.0

    def stop(*args):
        raise KeyError("enough")
    with pytest.raises(KeyError, match="enough"):
        vormel.persistence(np.zeros((5, 5)), progress=stop)


def test_docstrings_tell_the_keywords():
    assert "threads" in vormel.persistence.__doc__ and "progress" in vormel.persistence.__doc__
    assert "threads" in vormel.Set.text.__doc__ and "threads" in vormel.Set.write.__doc__
