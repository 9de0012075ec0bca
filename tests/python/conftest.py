"""Shared fixtures of the module's tests: the program beside the module, the
shipped examples, and a few sets made on the spot."""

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


@pytest.fixture
def examples():
    return EXAMPLES
