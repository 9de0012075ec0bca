// The steps that make the chain complex small: collapses, the spanning forest
// of the components, and the boundaries of what remains.

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "vrxchaincomplex.h"
#include "vrxoverflow.h"

VRXchaincomplex::VRXchaincomplex(const VRXflatcells& closed)
    : cells(static_cast<std::size_t>(closed.embedding) + 1, 0),
      boundaries(static_cast<std::size_t>(closed.embedding) + 1) {
    top_ = -1;
    for (int d = 0; d <= closed.embedding; ++d) {
        if (closed.count(d) > UINT32_MAX)
            throw VRXoverflow("a dimension holds more cells than 32-bit indices can number");
        if (closed.count(d) > 0) top_ = d;
    }
    if (top_ < 0) return;
    layers_.resize(static_cast<std::size_t>(top_) + 1);
    for (int d = 1; d <= top_; ++d) {
        find_facets(closed, d);
        layers_[d].live.assign(closed.count(d), 1);
    }
    count_cofaces();
    collapse();
    join_components(closed.count(0));
    make_boundaries();
    layers_.clear();
    layers_.shrink_to_fit();
}

long long VRXchaincomplex::sign_of_slot(int slot) {
    const bool upper = slot % 2 == 1, even_axis = (slot / 2) % 2 == 0;
    return upper == even_axis ? 1 : -1;
}

void VRXchaincomplex::count_cofaces() {
    for (int d = 1; d < top_; ++d) {
        layers_[d].cofaces.assign(layers_[d].live.size(), 0);
        layers_[d].coface_xor.assign(layers_[d].live.size(), 0);
    }
    for (int d = 2; d <= top_; ++d) {
        cell_state& below = layers_[d - 1];
        const std::vector<index>& facets = layers_[d].facets;
        for (std::size_t slot = 0; slot < facets.size(); ++slot) {
            const index f = facets[slot];
            ++below.cofaces[f];
            below.coface_xor[f] ^= static_cast<index>(slot / (2 * d));
        }
    }
}

// From the top down: collapses of a pair (d, d-1) only take cofaces away from
// cells of dimension d-2, so no pair of a higher level appears later.
// Vertices are left to the spanning forest.
void VRXchaincomplex::collapse() {
    for (int d = top_; d >= 2; --d) collapse_free_faces(d);
}

void VRXchaincomplex::collapse_free_faces(int d) {
    cell_state& faces = layers_[d - 1];
    std::vector<index> free_faces;
    for (index b = 0; b < faces.cofaces.size(); ++b)
        if (faces.cofaces[b] == 1) free_faces.push_back(b);
    while (!free_faces.empty()) {
        const index b = free_faces.back();
        free_faces.pop_back();
        if (!faces.live[b] || faces.cofaces[b] != 1) continue;
        remove(d, faces.coface_xor[b], &free_faces);
        remove(d - 1, b, nullptr);
    }
}

// Takes a cell away from the cofaces of its facets; facets left with one
// coface go on `free_faces` when given.
void VRXchaincomplex::remove(int d, index cell, std::vector<index>* free_faces) {
    layers_[d].live[cell] = 0;
    if (d < 2) return;
    cell_state& below = layers_[d - 1];
    const index* facets = &layers_[d].facets[2 * static_cast<std::size_t>(d) * cell];
    for (int slot = 0; slot < 2 * d; ++slot) {
        const index f = facets[slot];
        below.coface_xor[f] ^= cell;
        if (--below.cofaces[f] == 1 && free_faces != nullptr && below.live[f])
            free_faces->push_back(f);
    }
}

// Union-find over the vertices along the live edges. An edge that joins two
// trees cancels against the vertex it reaches; the root of each tree is the
// vertex left out of the relative chains.
void VRXchaincomplex::join_components(std::size_t vertices) {
    std::vector<index> parent(vertices);
    std::iota(parent.begin(), parent.end(), index{0});
    auto root = [&parent](index v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    long long joins = 0;
    if (top_ >= 1) {
        cell_state& edges = layers_[1];
        for (index e = 0; e < edges.live.size(); ++e) {
            if (!edges.live[e]) continue;
            const index u = root(edges.facets[2 * std::size_t{e}]);
            const index v = root(edges.facets[2 * std::size_t{e} + 1]);
            if (u == v) continue;
            parent[std::max(u, v)] = std::min(u, v);
            edges.live[e] = 0;
            ++joins;
        }
    }
    components = static_cast<long long>(vertices) - joins;
}

// The live cells are numbered anew, layer by layer (the XOR of the cofaces has
// done its work and holds the numbers), and each boundary keeps its live
// facets with the sign of their slot.
void VRXchaincomplex::make_boundaries() {
    for (int d = 1; d <= top_; ++d) {
        cell_state& layer = layers_[d];
        std::vector<index>().swap(layer.cofaces);
        index next = 0;
        if (d < top_) {
            for (std::size_t j = 0; j < layer.live.size(); ++j)
                if (layer.live[j]) layer.coface_xor[j] = next++;
        } else {
            next = static_cast<index>(std::count(layer.live.begin(), layer.live.end(), 1));
        }
        cells[d] = next;
    }
    for (int d = 2; d <= top_; ++d) {
        cell_state& layer = layers_[d];
        const cell_state& below = layers_[d - 1];
        std::vector<column>& out = boundaries[d];
        out.reserve(cells[d]);
        const int width = 2 * d;
        for (std::size_t j = 0; j < layer.live.size(); ++j) {
            if (!layer.live[j]) continue;
            column c;
            const index* facets = &layer.facets[width * j];
            for (int slot = 0; slot < width; ++slot)
                if (below.live[facets[slot]])
                    c.push_back({below.coface_xor[facets[slot]], sign_of_slot(slot)});
            std::sort(c.begin(), c.end(),
                      [](const VRXsmithform::entry& a, const VRXsmithform::entry& b) {
                          return a.row < b.row;
                      });
            out.push_back(std::move(c));
        }
        std::vector<index>().swap(layer.facets);
        layers_[d - 1] = cell_state();
    }
}
