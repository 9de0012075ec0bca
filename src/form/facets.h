#ifndef VORMEL_FACETS_H
#define VORMEL_FACETS_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cellset.h"

// The facets of every cell of a layer, as row numbers in the layer below.
//
// For one axis i and one end, the map "cell open at i -> its facet at that
// end of axis i" changes only coordinate i, monotonically, so it is strictly
// increasing on the cells of a layer that are open at i: walking the layer
// once, each (axis, end) keeps a cursor in the layer below that only moves
// forward. A cursor gallops, so that an axis few cells are open at costs
// about the logarithm of the gaps it jumps, and an axis no cell is open at
// costs nothing.
namespace vormel {

// Rows of S coordinates, S known at compile time when it is small (0: only
// at run time).
template <int S>
struct rows_of {
    const std::uint32_t* coordinates;
    std::size_t count;
    int s;

    int width() const { return S > 0 ? S : s; }
    const std::uint32_t* row(std::size_t j) const { return coordinates + j * width(); }

    // Row j is below the cell `cell` with coordinate c put at axis i.
    bool below(std::size_t j, const std::uint32_t* cell, int axis, std::uint32_t c) const {
        const std::uint32_t* r = row(j);
        for (int a = 0; a < width(); ++a) {
            const std::uint32_t k = a == axis ? c : cell[a];
            if (r[a] != k) return r[a] < k;
        }
        return false;
    }

    bool equal(std::size_t j, const std::uint32_t* cell, int axis, std::uint32_t c) const {
        const std::uint32_t* r = row(j);
        for (int a = 0; a < width(); ++a)
            if (r[a] != (a == axis ? c : cell[a])) return false;
        return true;
    }

    // The first row at or after `from` that is not below the target.
    std::size_t seek(std::size_t from, const std::uint32_t* cell, int axis, std::uint32_t c) const {
        if (from >= count || !below(from, cell, axis, c)) return from;
        std::size_t low = from, step = 1;  // row `low` is below the target
        std::size_t high = count;
        while (low + step < count) {
            if (!below(low + step, cell, axis, c)) {
                high = low + step;
                break;
            }
            low += step;
            step *= 2;
        }
        // Rows low+1 .. high-1 are undecided; high is not below (or the end).
        ++low;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (below(mid, cell, axis, c))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }
};

// Calls found(j, facets) for each cell j of layer d >= 1, in order of its
// number, with its 2d facets: the numbers in layer d-1 of its lower and
// upper facet at each open axis, in increasing order of the axes, as Index.
// False as soon as a facet is missing (the set is not closed); the cells
// before it were all passed to found.
template <class Index, class Found>
bool walk_facets(const cellset& set, int d, Found&& found) {
    const int n = set.embedding;
    const layer& cells = set.at(d);
    const layer& below = set.at(d - 1);
    // Where each block of the layer below starts in its numbering.
    std::vector<std::size_t> start(below.blocks.size() + 1, 0);
    for (std::size_t b = 0; b < below.blocks.size(); ++b)
        start[b + 1] = start[b] + below.blocks[b].rows;
    const auto block_of = [&below](const axes& pattern) {
        const auto at = std::lower_bound(below.blocks.begin(), below.blocks.end(), pattern,
                                         [](const block& b, const axes& p) { return b.open < p; });
        return at != below.blocks.end() && at->open == pattern
                   ? static_cast<std::size_t>(at - below.blocks.begin())
                   : below.blocks.size();
    };
    bool closed = true;
    std::size_t number = 0;
    std::vector<Index> facets(2 * static_cast<std::size_t>(d));
    cellset::with_width(n, [&](auto width) {
        constexpr int S = decltype(width)::value;
        for (const block& b : cells.blocks) {
            // Per open axis: the block of its facets and two cursors in it.
            std::vector<int> open;
            std::vector<std::size_t> target, cursor;
            for (int i = 0; i < n; ++i) {
                if (!cellset::is_open(b.open, i)) continue;
                axes pattern = b.open;
                cellset::set_open(pattern, i, false);
                open.push_back(i);
                target.push_back(block_of(pattern));
                if (target.back() == below.blocks.size()) return void(closed = false);
                cursor.push_back(0);
                cursor.push_back(0);
            }
            if (open.size() != static_cast<std::size_t>(d)) return void(closed = false);
            const rows_of<S> rows{b.coordinates.data(), b.rows, n};
            for (std::size_t j = 0; j < b.rows; ++j, ++number) {
                const std::uint32_t* cell = rows.row(j);
                for (std::size_t a = 0; a < open.size(); ++a) {
                    const int i = open[a];
                    // The upper facet of an interval at the top of the range
                    // is in no set.
                    if (cell[i] == cellset::biased(INT_MAX)) return void(closed = false);
                    const block& t = below.blocks[target[a]];
                    const rows_of<S> in{t.coordinates.data(), t.rows, n};
                    for (int end = 0; end < 2; ++end) {
                        const std::uint32_t c = cell[i] + static_cast<std::uint32_t>(end);
                        std::size_t& at = cursor[2 * a + end];
                        at = in.seek(at, cell, i, c);
                        if (at == in.count || !in.equal(at, cell, i, c))
                            return void(closed = false);
                        facets[2 * a + end] = static_cast<Index>(start[target[a]] + at++);
                    }
                }
                found(number, facets.data());
            }
        }
    });
    return closed;
}

}  // namespace vormel

#endif
