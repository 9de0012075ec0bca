// The hulls as operations: refused when a cell would leave the coordinate
// range or the hull the memory of the run.

#include <string>

#include "hull_limits.h"
#include "operations.h"

namespace vormel {
namespace {

// The hull of a set's cells, or a refusal when it cannot be held.
result<cellset> hull_of(const cellset& x, direction towards, thread_count threads) {
    const bool faces = towards == direction::faces;
    if (!hull_fits_coordinates(x, towards))
        return refusal{refusal_kind::declined_operand,
                       faces ? "Impossible to compute the closed hull: a face would need a "
                               "coordinate above 2147483647."
                             : "Impossible to compute the open hull: a cell would need a "
                               "coordinate outside -2147483648..2147483647."};
    return hull_within_limits(x, towards,
                              faces ? "compute the closed hull" : "compute the open hull",
                              refusal_kind::result_too_large, threads);
}

}  // namespace

// A closed set is its own closed hull: found so by one walk, it keeps its
// cells and no second copy is made.
result<cellset> closed_hull(cellset x, thread_count threads) {
    if (x.embedding == 0 || x.empty() || x.known_closed() || is_closed(x, threads)) return x;
    return hull_of(x, direction::faces, threads);
}

result<cellset> open_hull(const cellset& x, thread_count threads) {
    if (x.embedding == 0 || x.empty()) return x;
    return hull_of(x, direction::cofaces, threads);
}

}  // namespace vormel
