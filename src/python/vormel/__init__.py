"""Cubical sets and their persistence; the manual is the compiled module's."""

from . import _vormel
from ._vormel import Set, __version__, persistence
from .pairs import intervals
from .plotting import plot_barcode, plot_diagram

__doc__ = _vormel.__doc__
__all__ = ["Set", "persistence", "intervals", "plot_diagram", "plot_barcode", "__version__"]

# The class is the package's: its pickles, its repr and help() name vormel.Set.
Set.__module__ = __name__
