// The cells of one dimension, and a set put into more axes.

#include <string>
#include <utility>

#include "operations.h"

namespace vormel {

cellset cells_of_dimension(const cellset& x, int k) {
    cellset_builder out(x.embedding);
    if (k >= 0 && k <= x.top())
        for (const block& b : x.at(k).blocks) out.append(k, b);
    return out.finish();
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
    cellset_builder out(n);
    const int s = x.embedding;
    for (int d = 0; d <= x.top(); ++d)
        for (const block& b : x.at(d).blocks) {
            block wide{b.open, b.rows, {}};
            wide.open.resize(static_cast<std::size_t>(cellset::words_of(n)), 0);
            wide.coordinates.reserve(b.rows * static_cast<std::size_t>(n));
            for (std::size_t j = 0; j < b.rows; ++j) {
                wide.coordinates.insert(wide.coordinates.end(), b.row(j, s), b.row(j, s) + s);
                wide.coordinates.insert(wide.coordinates.end(), static_cast<std::size_t>(n - s),
                                        cellset::biased(0));
            }
            out.append(d, std::move(wide));
        }
    return out.finish();
}

}  // namespace vormel
