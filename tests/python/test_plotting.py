"""plot_diagram and plot_barcode: what they draw of the pairs, and the
ImportError that tells where matplotlib comes from when it is missing."""

import subprocess
import sys

import numpy as np
import pytest

import vormel

matplotlib = pytest.importorskip("matplotlib", reason="python3-matplotlib is not installed")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def pairs_with_repeats():
    """Pairs of two dimensions: the one class of dimension 0, never dying,
    and three holes, two of them filled at 1 (one point of the diagram
    twice) and one at 2."""
    a = np.array([[0, 0, 0, 0, 0, 0, 0],
                  [0, 1, 0, 1, 0, 2, 0],
                  [0, 0, 0, 0, 0, 0, 0]], float)
    return vormel.persistence(a)


def test_the_diagram_shows_each_dimension_its_multiplicity_the_diagonal_and_infinity(tmp_path):
    pairs = pairs_with_repeats()
    assert set(pairs["dim"]) == {0, 1}
    fig, given = plt.subplots()
    ax = vormel.plot_diagram(pairs, given)
    assert ax is given
    # A collection of points per dimension, half transparent, at the
    # distinct places; the area grows with the number of classes there.
    points = ax.collections
    assert [c.get_label() for c in points] == ["H0 (%d)" % sum(pairs["dim"] == 0),
                                               "H1 (%d)" % sum(pairs["dim"] == 1)]
    assert all(c.get_alpha() == 0.5 for c in points)
    ones = vormel.intervals(pairs, 1)
    places, counts = np.unique(ones, axis=0, return_counts=True)
    assert counts.max() > 1
    assert len(points[1].get_offsets()) == len(places)
    sizes = points[1].get_sizes()
    assert sizes[counts.argmax()] > sizes[counts.argmin()]
    # The classes that never die on the line marked inf, above every death.
    infinity = ax.get_yticks()[-1]
    assert ax.get_yticklabels()[-1].get_text() == "inf"
    zeros = points[0].get_offsets()
    assert (zeros[:, 1] == infinity).sum() == np.isinf(vormel.intervals(pairs, 0)[:, 1]).sum() == 1
    assert infinity > np.nanmax(np.where(np.isinf(ones), np.nan, ones))
    # The diagonal, and the legend of the dimensions.
    diagonal = ax.lines[0].get_xydata()
    assert (diagonal[:, 0] == diagonal[:, 1]).all()
    assert [t.get_text() for t in ax.get_legend().get_texts()] == [c.get_label() for c in points]
    fig.savefig(tmp_path / "diagram.png")
    assert (tmp_path / "diagram.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    plt.close(fig)


def test_the_barcode_has_a_bar_per_class_up_to_infinity_for_those_that_never_die():
    pairs = vormel.persistence(np.random.default_rng(2).random((12, 11)))
    ax = vormel.plot_barcode(pairs, alpha=0.3)
    bars = ax.collections
    assert [c.get_label() for c in bars] == ["H%d (%d)" % (d, sum(pairs["dim"] == d)) for d in (0, 1)]
    assert all(c.get_alpha() == 0.3 for c in bars)
    ends = np.concatenate([np.array(c.get_segments()) for c in bars])
    assert len(ends) == len(pairs)
    infinity = ax.get_xticks()[-1]
    assert ax.get_xticklabels()[-1].get_text() == "inf"
    expected = np.concatenate([vormel.intervals(pairs, d) for d in (0, 1)])
    expected[np.isinf(expected[:, 1]), 1] = infinity
    assert (ends[:, 0, 0] == expected[:, 0]).all() and (ends[:, 1, 0] == expected[:, 1]).all()
    # From the bottom up, one row a class.
    assert (ends[:, 0, 1] == np.arange(len(pairs))).all()
    assert ax.get_legend() is not None
    plt.close(ax.figure)


def test_no_pairs_draw_empty_axes():
    for plot in (vormel.plot_diagram, vormel.plot_barcode):
        ax = plot(vormel.persistence(np.zeros((0, 2))))
        assert len(ax.collections) == 0
        plt.close(ax.figure)


def test_without_matplotlib_an_import_error_names_the_package():
    code = ("import sys; sys.modules['matplotlib'] = None\n"
            "import numpy, vormel\n"
            "pairs = vormel.persistence(numpy.zeros((2, 2)))\n"
            "for plot in (vormel.plot_diagram, vormel.plot_barcode):\n"
            "    try:\n"
            "        plot(pairs)\n"
            "    except ImportError as e:\n"
            "        print(e)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.stderr == ""
    told = done.stdout.splitlines()
    assert len(told) == 2
    for name, line in zip(("plot_diagram", "plot_barcode"), told):
        assert line.startswith("vormel.%s draws with matplotlib, which is not installed" % name)
        assert "python3-matplotlib" in line
