// The cofacet counts behind the closedness test and the face operators.

#include <algorithm>
#include <atomic>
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
//
// Over threads, the rows of one block are walked in stretches, each with a
// cursor of its own: for one axis and one end the facets of distinct cells
// are distinct, so the stretches write distinct counts, and the counts are
// those of one walk.
bool count_facets_of(const cellset& x, int d, row_counts& counts, thread_count threads) {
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
                    // The facets of the rows from `first` up to `last`; false
                    // when one is missing.
                    const auto walk = [&](std::size_t first, std::size_t last) {
                        std::size_t at = 0;
                        for (std::size_t j = first; j < last; ++j) {
                            const std::uint32_t* cell = rows.row(j);
                            // The upper facet of an interval at the top of the
                            // range is in no set.
                            if (end == 1 && cell[i] == cellset::biased(INT_MAX)) return false;
                            const std::uint32_t c = cell[i] + end;
                            // Most often the facet is the row the cursor is at.
                            if (at == in.count || !in.equal(at, cell, i, c)) {
                                at = in.seek(at, cell, i, c);
                                if (at == in.count || !in.equal(at, cell, i, c)) return false;
                            }
                            std::uint8_t& m = into[at++];
                            if ((m & cofacets_counted) < 2) ++m;
                            m |= mine[offset + j] & in_closure;
                        }
                        return true;
                    };
                    const std::size_t stretches =
                        b.rows < rows_worth_a_split ? 1 : std::size_t{4} * threads.value();
                    if (stretches == 1 || threads == thread_count::one()) {
                        if (!walk(0, b.rows)) return void(closed = false);
                        continue;
                    }
                    std::atomic<bool> found{true};
                    run_parts(stretches, threads, [&](std::size_t k) {
                        if (!walk(b.rows * k / stretches, b.rows * (k + 1) / stretches))
                            found = false;
                    });
                    if (!found) return void(closed = false);
                }
            }
            if (open != d) return void(closed = false);
            offset += b.rows;
        }
    });
    return closed;
}

bool cofacet_counts(const cellset& x, row_counts& counts, thread_count threads) {
    counts.assign(static_cast<std::size_t>(x.top()) + 1, {});
    for (int d = 0; d <= x.top(); ++d) counts[d].assign(x.count(d), 0);
    for (int d = x.top(); d >= 1; --d)
        if (!x.at(d).empty() && !count_facets_of(x, d, counts, threads)) return false;
    return true;
}

bool is_closed(const cellset& x, thread_count threads) {
    row_counts counts;
    return cofacet_counts(x, counts, threads);
}

}  // namespace vormel
