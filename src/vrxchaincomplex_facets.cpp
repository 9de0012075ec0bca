// The facets of every cell, as row numbers in the layer below.
//
// For one axis i and one end, the map "cell open at i -> its facet at that
// end of axis i" changes only key i, monotonically, so it is strictly
// increasing on the cells of a layer that are open at i: walking the layer
// once, each (axis, end) keeps a cursor in the layer below that only moves
// forward. A cursor gallops, so that an axis few cells are open at costs
// about the logarithm of the gaps it jumps, and an axis no cell is open at
// costs nothing.

#include <climits>
#include <stdexcept>
#include <type_traits>

#include "vrxchaincomplex.h"

namespace {

using key = VRXflatcells::key;
using index = VRXchaincomplex::index;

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

template <class F>
void with_width(int s, F&& f) {
    switch (s) {
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    case 4: f(std::integral_constant<int, 4>{}); break;
    default: f(std::integral_constant<int, 0>{}); break;
    }
}

[[noreturn]] void not_closed() { throw std::invalid_argument("the set is not closed"); }

}  // namespace

void VRXchaincomplex::find_facets(const VRXflatcells& set, int d) {
    const int s = set.stride();
    const std::size_t count = set.count(d);
    std::vector<index>& facets = layers_[d].facets;
    facets.resize(2 * static_cast<std::size_t>(d) * count);
    with_width(s, [&](auto width) {
        constexpr int S = decltype(width)::value;
        const rows_of<S> cells{set.layers[d].data(), count, s};
        const rows_of<S> below{set.layers[d - 1].data(), set.count(d - 1), s};
        std::vector<std::size_t> cursor(2 * static_cast<std::size_t>(s), 0);
        index* out = facets.data();
        for (std::size_t j = 0; j < count; ++j) {
            const key* cell = cells.row(j);
            int slot = 0;
            for (int i = 0; i < cells.width(); ++i) {
                if (!VRXflatcells::is_open(cell[i])) continue;
                const int k = VRXflatcells::coordinate_of(cell[i]);
                if (slot == 2 * d || k == INT_MAX) not_closed();
                const key ends[2] = {VRXflatcells::point(k), VRXflatcells::point(k + 1)};
                for (int end = 0; end < 2; ++end) {
                    std::size_t& at = cursor[2 * i + end];
                    at = below.seek(at, cell, i, ends[end]);
                    if (at == below.count || !below.equal(at, cell, i, ends[end])) not_closed();
                    out[slot++] = static_cast<index>(at++);
                }
            }
            if (slot != 2 * d) not_closed();
            out += 2 * d;
        }
    });
}
