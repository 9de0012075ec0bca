// The hulls, the dimension filter and the re-embedding.

#include <string>
#include <utility>

#include "hull_limits.h"
#include "operations.h"

namespace vormel {
namespace {

// The hull of a set's cells, or a refusal when it cannot be held.
result<cellset> hull_of(const cellset& x, direction towards) {
    const bool faces = towards == direction::faces;
    if (!hull_fits_coordinates(x, towards))
        return refusal{refusal_kind::declined_operand,
                       faces ? "Impossible to compute the closed hull: a face would need a "
                               "coordinate above 2147483647."
                             : "Impossible to compute the open hull: a cell would need a "
                               "coordinate outside -2147483648..2147483647."};
    return hull_within_limits(x, towards,
                              faces ? "compute the closed hull" : "compute the open hull",
                              refusal_kind::result_too_large);
}

}  // namespace

// A closed set is its own closed hull: found so by one walk, it keeps its
// cells and no second copy is made.
result<cellset> closed_hull(cellset x) {
    if (x.embedding == 0 || x.empty() || x.known_closed || is_closed(x)) return x;
    return hull_of(x, direction::faces);
}

result<cellset> open_hull(const cellset& x) {
    if (x.embedding == 0 || x.empty()) return x;
    return hull_of(x, direction::cofaces);
}

cellset cells_of_dimension(const cellset& x, int k) {
    cellset out(x.embedding);
    if (k >= 0 && k <= x.top() && x.count(k) > 0) out.layer_at(k) = x.layers[k];
    return out;
}

// Appending the same point axes keeps the order of the patterns and of the
// rows.
result<cellset> inclusion(const cellset& x, int n) {
    if (n <= x.embedding)
        return refusal{refusal_kind::declined_operand,
                       "The new embedding number must be greater than the embedding "
                       "number of the set, which is " +
                           std::to_string(x.embedding) + ".",
                       framing::headed};
    cellset out(n);
    const int s = x.embedding;
    for (int d = 0; d <= x.top(); ++d)
        for (const block& b : x.layers[d].blocks) {
            block wide{b.open, b.rows, {}};
            wide.open.resize(static_cast<std::size_t>(out.words()), 0);
            wide.coordinates.reserve(b.rows * static_cast<std::size_t>(n));
            for (std::size_t j = 0; j < b.rows; ++j) {
                wide.coordinates.insert(wide.coordinates.end(), b.row(j, s), b.row(j, s) + s);
                wide.coordinates.insert(wide.coordinates.end(), static_cast<std::size_t>(n - s),
                                        cellset::biased(0));
            }
            out.layer_at(d).blocks.push_back(std::move(wide));
        }
    return out;
}

}  // namespace vormel
