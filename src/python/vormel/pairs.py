"""What is computed from the pairs vormel.persistence gives."""

import numpy as np


def never_dies(pairs):
    """Whether each pair's class never dies, as a bool array: told by
    death_index (-1), or by the destroyer of a table that has only that."""
    names = pairs.dtype.names
    if "death_index" in names:
        return (pairs["death_index"] == -1).all(axis=1)
    if "destroyer" in names:
        return (pairs["destroyer"] == np.iinfo(np.int64).min).all(axis=(1, 2))
    return np.isinf(pairs["death"].astype(float))


def intervals(pairs, dim):
    """The (birth, death) of each class of dimension dim among the pairs that
    vormel.persistence gives: a (k, 2) float64 array in the pairs' order,
    death inf for a class that never dies. Exact integer values (int64 or
    uint64 beyond 2^53) become their nearest floats."""
    chosen = pairs[pairs["dim"] == dim]
    out = np.empty((len(chosen), 2))
    out[:, 0] = chosen["birth"]
    out[:, 1] = chosen["death"]
    out[never_dies(chosen), 1] = np.inf
    return out
