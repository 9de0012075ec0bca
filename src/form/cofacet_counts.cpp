// The cofacet counts behind the closedness test and the face operators.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "cellset.h"
#include "facets.h"

namespace vormel {

// A set is closed exactly when every facet of each of its cells is in it
// (faces of faces being faces); looking every facet up both tests that and
// counts cofacets. The facets of a block at one end of one axis are rows of
// one block below, met in increasing order: one pass with one cursor each, so
// that the rows read and the counts written are two forward streams.
bool count_facets_of(const cellset& x, int d, row_counts& counts) {
    const int n = x.embedding;
    const layer& below = x.at(d - 1);
    std::vector<std::size_t> start(below.blocks.size() + 1, 0);
    for (std::size_t b = 0; b < below.blocks.size(); ++b)
        start[b + 1] = start[b] + below.blocks[b].rows;
    const std::vector<std::uint8_t>& mine = counts[d];
    std::vector<std::uint8_t>& met = counts[d - 1];
    bool closed = true;
    cellset::with_width(n, [&](auto width) {
        constexpr int S = decltype(width)::value;
        std::size_t offset = 0;  // of the block in the numbering of layer d
        for (const block& b : x.at(d).blocks) {
            const rows_of<S> rows{b.coordinates.data(), b.rows, n};
            int open = 0;
            for (int i = 0; i < n; ++i) {
                if (!cellset::is_open(b.open, i)) continue;
                ++open;
                axes pattern = b.open;
                cellset::set_open(pattern, i, false);
                const auto t =
                    std::lower_bound(below.blocks.begin(), below.blocks.end(), pattern,
                                     [](const block& c, const axes& p) { return c.open < p; });
                if (t == below.blocks.end() || t->open != pattern) return void(closed = false);
                const rows_of<S> in{t->coordinates.data(), t->rows, n};
                std::uint8_t* into =
                    met.data() + start[static_cast<std::size_t>(t - below.blocks.begin())];
                for (std::uint32_t end = 0; end < 2; ++end) {
                    std::size_t at = 0;
                    for (std::size_t j = 0; j < b.rows; ++j) {
                        const std::uint32_t* cell = rows.row(j);
                        // The upper facet of an interval at the top of the
                        // range is in no set.
                        if (end == 1 && cell[i] == cellset::biased(INT_MAX))
                            return void(closed = false);
                        const std::uint32_t c = cell[i] + end;
                        // Most often the facet is the row the cursor is at.
                        if (at == in.count || !in.equal(at, cell, i, c)) {
                            at = in.seek(at, cell, i, c);
                            if (at == in.count || !in.equal(at, cell, i, c))
                                return void(closed = false);
                        }
                        std::uint8_t& m = into[at++];
                        if ((m & cofacets_counted) < 2) ++m;
                        m |= mine[offset + j] & in_closure;
                    }
                }
            }
            if (open != d) return void(closed = false);
            offset += b.rows;
        }
    });
    return closed;
}

bool cofacet_counts(const cellset& x, row_counts& counts) {
    counts.assign(static_cast<std::size_t>(x.top()) + 1, {});
    for (int d = 0; d <= x.top(); ++d) counts[d].assign(x.count(d), 0);
    for (int d = x.top(); d >= 1; --d)
        if (!x.at(d).empty() && !count_facets_of(x, d, counts)) return false;
    return true;
}

bool is_closed(const cellset& x) {
    row_counts counts;
    return cofacet_counts(x, counts);
}

}  // namespace vormel
