#ifndef VORMEL_FACETS_H
#define VORMEL_FACETS_H

#include <climits>
#include <cstddef>
#include <vector>

#include "cellset.h"

// The facets of every cell of a layer, as row numbers in the layer below.
//
// For one axis i and one end, the map "cell open at i -> its facet at that
// end of axis i" changes only key i, monotonically, so it is strictly
// increasing on the cells of a layer that are open at i: walking the layer
// once, each (axis, end) keeps a cursor in the layer below that only moves
// forward. A cursor gallops, so that an axis few cells are open at costs
// about the logarithm of the gaps it jumps, and an axis no cell is open at
// costs nothing.
namespace vormel {

// Rows of S keys, S known at compile time when it is small (0: only at run time).
template <int S>
struct rows_of {
    const key* keys;
    std::size_t count;
    int s;

    int width() const { return S > 0 ? S : s; }
    const key* row(std::size_t j) const { return keys + j * width(); }

    // Row j is below the cell `cell` with key k put at axis i.
    bool below(std::size_t j, const key* cell, int axis, key k) const {
        const key* r = row(j);
        for (int a = 0; a < width(); ++a) {
            const key c = a == axis ? k : cell[a];
            if (r[a] != c) return r[a] < c;
        }
        return false;
    }

    bool equal(std::size_t j, const key* cell, int axis, key k) const {
        const key* r = row(j);
        for (int a = 0; a < width(); ++a)
            if (r[a] != (a == axis ? k : cell[a])) return false;
        return true;
    }

    // The first row at or after `from` that is not below the target.
    std::size_t seek(std::size_t from, const key* cell, int axis, key k) const {
        if (from >= count || !below(from, cell, axis, k)) return from;
        std::size_t low = from, step = 1;  // row `low` is below the target
        std::size_t high = count;
        while (low + step < count) {
            if (!below(low + step, cell, axis, k)) {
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
            if (below(mid, cell, axis, k))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }
};

// Calls found(j, facets) for each cell j of layer d >= 1, in order, with its
// 2d facets: the rows in layer d-1 of its lower and upper facet at each open
// axis, as Index. False as soon as a facet is missing (the set is not
// closed); the cells before it were all passed to found.
template <class Index, class Found>
bool walk_facets(const cellset& set, int d, Found&& found) {
    const int s = set.stride();
    const std::size_t count = set.count(d);
    bool closed = true;
    cellset::with_stride(s, [&](auto width) {
        constexpr int S = decltype(width)::value;
        const rows_of<S> cells{set.layer(d).data(), count, s};
        const rows_of<S> below{set.layer(d - 1).data(), set.count(d - 1), s};
        std::vector<std::size_t> cursor(2 * static_cast<std::size_t>(s), 0);
        std::vector<Index> facets(2 * static_cast<std::size_t>(d));
        for (std::size_t j = 0; j < count; ++j) {
            const key* cell = cells.row(j);
            int slot = 0;
            for (int i = 0; i < cells.width(); ++i) {
                if (!cellset::is_open(cell[i])) continue;
                const int k = cellset::coordinate_of(cell[i]);
                // The upper facet of an interval at the top of the range is
                // in no set.
                if (slot == 2 * d || k == INT_MAX) return void(closed = false);
                const key ends[2] = {cellset::point(k), cellset::point(k + 1)};
                for (int end = 0; end < 2; ++end) {
                    std::size_t& at = cursor[2 * i + end];
                    at = below.seek(at, cell, i, ends[end]);
                    if (at == below.count || !below.equal(at, cell, i, ends[end]))
                        return void(closed = false);
                    facets[slot++] = static_cast<Index>(at++);
                }
            }
            if (slot != 2 * d) return void(closed = false);
            found(j, facets.data());
        }
    });
    return closed;
}

}  // namespace vormel

#endif
