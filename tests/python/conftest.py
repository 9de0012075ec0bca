"""Shared fixtures of the module's tests: the program beside the module, the
shipped examples, a few sets made on the spot, and the program's lines for
the module's pairs."""

import math
import os
import pathlib
import subprocess

import numpy as np
import pytest

import vormel

SOURCE = pathlib.Path(os.environ.get("VORMEL_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
PROGRAM = os.environ.get("VORMEL_EXE", str(SOURCE / "build" / "vormel"))
EXAMPLES = SOURCE / "examples"


def run_program(*arguments, cwd):
    """The program's console output and status for one command line."""
    done = subprocess.run([PROGRAM, *map(str, arguments)], cwd=cwd, capture_output=True)
    return done.stdout.decode(), done.returncode


def program_file(tmp_path, *arguments, name="out.txt"):
    """The bytes of the text file (-o) or picture (-g) the program saves."""
    run_program(*arguments, cwd=tmp_path)
    return (tmp_path / name).read_bytes()


def random_cubes(seed, shape, fill=0.5):
    """A seeded random boolean array."""
    return np.random.default_rng(seed).random(shape) < fill


def random_cells(seed, n, k, span=4):
    """k random cells of embedding number n with coordinates in 0..span-1: a set
    that is as a rule not closed."""
    rng = np.random.default_rng(seed)
    return rng.integers(0, span, size=(k, n)), rng.random((k, n)) < 0.5


NEVER = np.iinfo(np.int64).min


def never_dies(pairs):
    """Of a row, or of every row of a table: its destroyer is none."""
    return (pairs["destroyer"] == NEVER).all(axis=(-2, -1))


def cell_text(ends):
    return " x ".join(f"({lo})" if lo == hi else f"({lo},{hi})" for lo, hi in ends.tolist())


def value_text(v, dtype):
    """A birth or death as the program writes it for values of type dtype:
    float32 (and narrower) in float32's shortest form."""
    if v.dtype.kind != "f":
        return str(int(v))
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    if dtype.kind != "f":
        return str(int(v))
    return str(np.float32(v)) if dtype.itemsize < 8 else repr(float(v))


def pair_lines(pairs, dtype):
    """The program's lines for the pairs. A class that never dies has "inf"
    (from above "-inf"), also where the deaths keep the values' own integer
    type and it dies at the greatest (least) value of the type."""
    lines = []
    for row in pairs:
        dies = not never_dies(row)
        if dies or row["death"].dtype.kind == "f":
            death = value_text(row["death"], dtype)
        else:
            death = "-inf" if row["death"] == np.iinfo(row["death"].dtype).min else "inf"
        lines.append(f"{row['dim']} {value_text(row['birth'], dtype)} {death} "
                     f"{cell_text(row['creator'])} {cell_text(row['destroyer']) if dies else '-'}")
    return lines


def program_pairs(tmp_path, path, *options):
    """The pair lines of the program's console for persistence of path."""
    console, status = run_program("persistence", path, *options, cwd=tmp_path)
    assert status == 0, console
    body = console.split("\n\n", 3)[-1]
    return [l for l in body.splitlines() if l and not l.startswith("(Time")]


@pytest.fixture
def examples():
    return EXAMPLES
