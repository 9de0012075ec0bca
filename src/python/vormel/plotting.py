"""The persistence diagram and the barcode of the pairs vormel.persistence
gives, drawn with matplotlib, which is needed only here."""

import numpy as np

from .pairs import intervals, never_dies

# The colours of the dimensions, those of the program's diagram picture.
DIMENSION_COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                     "#9467bd", "#8c564b", "#e377c2", "#17becf"]


def _pyplot(caller):
    try:
        import matplotlib.pyplot as pyplot
    except ImportError as missing:
        raise ImportError(
            "vormel.%s draws with matplotlib, which is not installed: install the Debian "
            "package python3-matplotlib (or pip install matplotlib)." % caller) from missing
    return pyplot


def _axes(ax, caller):
    if ax is not None:
        return ax
    return _pyplot(caller).subplots()[1]


def _colour(dim):
    return DIMENSION_COLOURS[int(dim) % len(DIMENSION_COLOURS)]


def _finite_range(pairs):
    """The least and greatest finite birth or death, and a margin: the span
    the pictures give to the values."""
    values = np.concatenate([intervals(pairs, d).ravel() for d in np.unique(pairs["dim"])]
                            or [np.empty(0)])
    values = values[np.isfinite(values)]
    if len(values) == 0:
        return 0.0, 1.0, 0.05
    low, high = float(values.min()), float(values.max())
    margin = (high - low) * 0.05 if high > low else max(abs(low), 1.0) * 0.05
    return low, high, margin


def plot_diagram(pairs, ax=None, *, alpha=0.5):
    """The persistence diagram of the pairs on the matplotlib Axes ax (a new
    figure's when None), which is returned: a point (birth, death) per class,
    in the colour of its dimension and half transparent (alpha), the area of
    a point growing with the number of classes at the same place (its
    multiplicity, shown in the legend when above 1); the diagonal; the
    classes that never die on a line of their own above the others, marked
    "inf"; births of -inf on the left edge. ImportError without matplotlib."""
    ax = _axes(ax, "plot_diagram")
    low, high, margin = _finite_range(pairs)
    left, infinity = low - 2 * margin, high + 2 * margin
    ax.plot([left, infinity], [left, infinity], color="grey", linewidth=0.8, zorder=0)
    ax.axhline(infinity, color="grey", linestyle="--", linewidth=0.8, zorder=0)
    most = 1
    for d in np.unique(pairs["dim"]):
        points = _drawn_intervals(pairs, d, left, infinity)
        places, counts = np.unique(points, axis=0, return_counts=True)
        most = max(most, int(counts.max()))
        ax.scatter(places[:, 0], places[:, 1], s=16 * np.sqrt(counts), color=_colour(d),
                   alpha=alpha, linewidths=0, label="H%d (%d)" % (d, len(points)))
    ax.set_xlim(left - margin, infinity)
    ax.set_ylim(left - margin, infinity + margin)
    ticks = [t for t in ax.get_yticks() if left - margin <= t < infinity - margin]
    ax.set_yticks(ticks + [infinity])
    ax.set_yticklabels(["%g" % t for t in ticks] + ["inf"])
    ax.set_xlabel("birth")
    ax.set_ylabel("death")
    if len(pairs):
        ax.legend(title="dimension (classes)" if most == 1 else
                  "dimension (classes); area: up to %d at a point" % most, loc="lower right")
    return ax


def _drawn_intervals(pairs, d, left, infinity):
    """The intervals of dimension d as they are drawn: an endless death at
    the line `infinity`, a birth of -inf at the edge `left`."""
    drawn = intervals(pairs, d)
    drawn[np.isinf(drawn[:, 1]), 1] = infinity
    drawn[drawn[:, 0] == -np.inf, 0] = left
    return drawn


def plot_barcode(pairs, ax=None, *, alpha=0.8):
    """The barcode of the pairs on the matplotlib Axes ax (a new figure's
    when None), which is returned: a bar from birth to death per class, from
    the bottom up by dimension, birth and death, in the colour of its
    dimension (alpha its transparency), every class its own bar; the classes
    that never die run to a line of their own at the right, marked "inf".
    ImportError without matplotlib."""
    ax = _axes(ax, "plot_barcode")
    low, high, margin = _finite_range(pairs)
    left, infinity = low - 2 * margin, high + 2 * margin
    ax.axvline(infinity, color="grey", linestyle="--", linewidth=0.8, zorder=0)
    row = 0
    for d in np.unique(pairs["dim"]):
        bars = _drawn_intervals(pairs, d, left, infinity)
        rows = np.arange(row, row + len(bars))
        ax.hlines(rows, bars[:, 0], bars[:, 1], color=_colour(d), alpha=alpha,
                  label="H%d (%d)" % (d, len(bars)))
        row += len(bars)
    ax.set_xlim(left - margin, infinity + margin)
    ticks = [t for t in ax.get_xticks() if left - margin <= t < infinity - margin]
    ax.set_xticks(ticks + [infinity])
    ax.set_xticklabels(["%g" % t for t in ticks] + ["inf"])
    ax.set_ylim(-1, max(row, 1))
    ax.set_yticks([])
    ax.set_xlabel("value")
    if len(pairs):
        ax.legend(title="dimension (classes)", loc="upper left")
    return ax
