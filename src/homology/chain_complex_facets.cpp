// The facets of every cell, as row numbers in the layer below, and the
// components along the edges.

#include <algorithm>

#include "chain_complex.h"
#include "facets.h"
#include "union_find.h"

namespace vormel {

namespace {

using index = chain_complex::index;

}  // namespace

bool chain_complex::find_facets(const vormel::cellset& set, int d) {
    std::vector<index>& facets = layers_[d].facets;
    const std::size_t width = 2 * static_cast<std::size_t>(d);
    facets.resize(width * set.count(d));
    return vormel::walk_facets<index>(set, d, [&](std::size_t j, const index* found) {
        std::copy(found, found + width, &facets[width * j]);
    });
}

// Union-find over the vertices along the live edges, whose vertices come
// straight from their walk. An edge that joins two trees goes with the vertex
// it reaches; each root is the vertex left out of its component. A vertex
// keeps its parent in the field that holds the XOR of the cofaces of the
// other cells. Afterwards no vertex is live.
bool chain_complex::join_components(const vormel::cellset& set) {
    std::vector<cell_state>& vertices = layers_[0].state;
    for (index v = 0; v < vertices.size(); ++v) vertices[v] = cell_state{0, 0, v};
    auto root = [&vertices](index v) {
        return vormel::root_of([&vertices](index u) -> index& { return vertices[u].neighbours; },
                               v);
    };
    long long joins = 0;
    if (top_ >= 1) {
        std::vector<cell_state>& edges = layers_[1].state;
        const bool found =
            vormel::walk_facets<index>(set, 1, [&](std::size_t e, const index* ends) {
                if (!edges[e].live) return;
                const index u = root(ends[0]), v = root(ends[1]);
                if (u == v) return;
                vertices[std::max(u, v)].neighbours = std::min(u, v);
                edges[e].live = 0;
                ++joins;
            });
        if (!found) return false;
    }
    components = static_cast<long long>(vertices.size()) - joins;
    return true;
}

}  // namespace vormel
