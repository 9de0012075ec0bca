// The facets of every cell, as row numbers in the layer below, and the
// components along the edges.
//
// For one axis i and one end, the map "cell open at i -> its facet at that
// end of axis i" changes only key i, monotonically, so it is strictly
// increasing on the cells of a layer that are open at i: walking the layer
// once, each (axis, end) keeps a cursor in the layer below that only moves
// forward. A cursor gallops, so that an axis few cells are open at costs
// about the logarithm of the gaps it jumps, and an axis no cell is open at
// costs nothing.

#include <algorithm>
#include <climits>
#include <stdexcept>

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

[[noreturn]] void not_closed() { throw std::invalid_argument("the set is not closed"); }

// Calls found(j, facets) for each cell j of layer d, in order, with its 2d
// facets: the rows in layer d-1 of its lower and upper facet at each open axis.
template <class Found>
void walk_facets(const VRXflatcells& set, int d, Found&& found) {
    const int s = set.stride();
    const std::size_t count = set.count(d);
    VRXflatcells::with_stride(s, [&](auto width) {
        constexpr int S = decltype(width)::value;
        const rows_of<S> cells{set.layers[d].data(), count, s};
        const rows_of<S> below{set.layers[d - 1].data(), set.count(d - 1), s};
        std::vector<std::size_t> cursor(2 * static_cast<std::size_t>(s), 0);
        std::vector<index> facets(2 * static_cast<std::size_t>(d));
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
                    facets[slot++] = static_cast<index>(at++);
                }
            }
            if (slot != 2 * d) not_closed();
            found(j, facets.data());
        }
    });
}

}  // namespace

void VRXchaincomplex::find_facets(const VRXflatcells& set, int d) {
    std::vector<index>& facets = layers_[d].facets;
    const std::size_t width = 2 * static_cast<std::size_t>(d);
    facets.resize(width * set.count(d));
    walk_facets(set, d, [&](std::size_t j, const index* found) {
        std::copy(found, found + width, &facets[width * j]);
    });
}

// Union-find over the vertices along the live edges, whose vertices come
// straight from their walk. An edge that joins two trees goes with the vertex
// it reaches; each root is the vertex left out of its component. A vertex
// keeps its parent in the field that holds the XOR of the cofaces of the
// other cells. Afterwards no vertex is live.
void VRXchaincomplex::join_components(const VRXflatcells& set) {
    std::vector<cell_state>& vertices = layers_[0].state;
    for (index v = 0; v < vertices.size(); ++v) vertices[v] = cell_state{0, 0, v};
    auto root = [&vertices](index v) {
        while (vertices[v].neighbours != v)
            v = vertices[v].neighbours = vertices[vertices[v].neighbours].neighbours;
        return v;
    };
    long long joins = 0;
    if (top_ >= 1) {
        std::vector<cell_state>& edges = layers_[1].state;
        walk_facets(set, 1, [&](std::size_t e, const index* ends) {
            if (!edges[e].live) return;
            const index u = root(ends[0]), v = root(ends[1]);
            if (u == v) return;
            vertices[std::max(u, v)].neighbours = std::min(u, v);
            edges[e].live = 0;
            ++joins;
        });
    }
    components = static_cast<long long>(vertices.size()) - joins;
}
