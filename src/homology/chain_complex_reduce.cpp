// The steps that make the chain complex small: collapses, the spanning forest
// of the components, and the boundaries of what remains.

#include <algorithm>
#include <climits>

#include "chain_complex.h"
#include "checked_arithmetic.h"

namespace vormel {

namespace {

// The lowest dimension from `from` up to `to` with a cell ready, or -1.
int lowest_ready(const std::vector<std::deque<std::uint32_t>>& ready, int from, int to) {
    for (int d = from; d <= to; ++d)
        if (!ready[d].empty()) return d;
    return -1;
}

}  // namespace

chain_complex::chain_complex(const vormel::cellset& set)
    : cells(static_cast<std::size_t>(set.embedding) + 1, 0),
      boundaries(static_cast<std::size_t>(set.embedding) + 1) {
    top_ = -1;
    for (int d = 0; d <= set.embedding; ++d) {
        if (set.count(d) > UINT32_MAX) throw overflow::too_many_cells();
        if (set.count(d) > 0) top_ = d;
    }
    // A cell has at most 2n cofaces, counted in 31 bits.
    if (set.embedding > (INT_MAX >> 1) - 1)
        throw overflow("a cell could have more cofaces than the program can count");
    if (top_ < 0) return;
    layers_.resize(static_cast<std::size_t>(top_) + 1);
    for (int d = 0; d <= top_; ++d) {
        // Those of the edges wait for the spanning forest.
        if (d > 1 && !(closed = find_facets(set, d))) return;
        layers_[d].state.assign(set.count(d), cell_state{1, 0, 0});
    }
    count_cofaces();
    if (set.embedding == 2)
        collapse_in_the_plane();
    else
        collapse();
    if (!(closed = join_components(set))) return;
    make_boundaries();
    layers_.clear();
    layers_.shrink_to_fit();
}

long long chain_complex::sign_of_slot(int slot) {
    const bool upper = slot % 2 == 1, even_axis = (slot / 2) % 2 == 0;
    return upper == even_axis ? 1 : -1;
}

void chain_complex::count_cofaces() {
    for (int d = 2; d <= top_; ++d) {
        std::vector<cell_state>& below = layers_[d - 1].state;
        const std::vector<index>& facets = layers_[d].facets;
        const std::size_t width = 2 * static_cast<std::size_t>(d);
        for (std::size_t j = 0, slot = 0; slot < facets.size(); ++j)
            for (std::size_t end = slot + width; slot < end; ++slot) {
                cell_state& f = below[facets[slot]];
                ++f.count;
                f.neighbours ^= static_cast<index>(j);
            }
    }
}

// A face with a single coface goes with it, breadth first: fronts grow evenly
// from every free face, so that they meet in few walls, and a wall they leave
// behind is eaten as soon as it has a free face of its own (the lowest
// dimension goes first). Vertices are left to the spanning forest.
void chain_complex::collapse() {
    queues ready(static_cast<std::size_t>(top_) + 1);
    for (int d = 1; d < top_; ++d) {
        const std::vector<cell_state>& state = layers_[d].state;
        for (index b = 0; b < state.size(); ++b)
            if (state[b].count == 1) ready[d].push_back(b);
    }
    for (int d; (d = lowest_ready(ready, 1, top_ - 1)) >= 0;) {
        const index b = ready[d].front();
        ready[d].pop_front();
        const cell_state& s = layers_[d].state[b];
        if (s.live && s.count == 1) collapse_pair(d, b, ready);
    }
}

// In the plane every order of collapses takes all the squares (the square
// with the highest rows has a free upper edge) and leaves the same number of
// edges, so the cheapest order serves: a sweep of the edges in row order,
// with the edges freed behind it on a stack. Both stay within a few rows.
void chain_complex::collapse_in_the_plane() {
    if (top_ < 2) return;
    queues ready(static_cast<std::size_t>(top_) + 1);
    std::deque<index>& behind = ready[1];
    const std::vector<cell_state>& edges = layers_[1].state;
    for (index b = 0; b < edges.size(); ++b) {
        if (edges[b].live && edges[b].count == 1) collapse_pair(1, b, ready);
        while (!behind.empty()) {
            const index c = behind.back();
            behind.pop_back();
            if (c <= b && edges[c].live && edges[c].count == 1) collapse_pair(1, c, ready);
        }
    }
}

// A face of dimension d and its only coface leave; their facets lose a coface.
void chain_complex::collapse_pair(int d, index face, queues& ready) {
    const index coface = layers_[d].state[face].neighbours;
    for (const auto& [e, cell] : {std::pair<int, index>{d + 1, coface}, {d, face}}) {
        layers_[e].state[cell].live = 0;
        if (e < 2) continue;
        std::vector<cell_state>& below = layers_[e - 1].state;
        const index* facets = &layers_[e].facets[2 * static_cast<std::size_t>(e) * cell];
        for (int slot = 0; slot < 2 * e; ++slot) {
            cell_state& f = below[facets[slot]];
            f.neighbours ^= cell;
            if (--f.count == 1 && f.live) ready[e - 1].push_back(facets[slot]);
        }
    }
}

// The live cells are numbered anew, layer by layer (the XOR of the cofaces has
// done its work and holds the numbers), and each boundary keeps its live
// facets with the sign of their slot.
//
// The rows of a column need no sort: points sort before intervals on one
// axis, so of two facets at open axes j_m < j_n the one at j_m, a point where
// the other has the interval, comes first, and at one axis (k) comes before
// (k+1). The slot order is the row order, and numbering keeps it.
void chain_complex::make_boundaries() {
    for (int d = 1; d <= top_; ++d) {
        index next = 0;
        for (cell_state& s : layers_[d].state)
            if (s.live) s.neighbours = next++;
        cells[d] = next;
    }
    for (int d = 2; d <= top_; ++d) {
        const layer& l = layers_[d];
        const std::vector<cell_state>& below = layers_[d - 1].state;
        const std::size_t width = 2 * static_cast<std::size_t>(d);
        std::size_t entries = 0;
        for (std::size_t j = 0; j < l.state.size(); ++j)
            if (l.state[j].live)
                for (std::size_t slot = 0; slot < width; ++slot)
                    entries += below[l.facets[width * j + slot]].live;
        matrix& out = boundaries[d];
        out.rows = cells[d - 1];
        out.start.reserve(cells[d] + 1);
        out.entries.reserve(entries);
        for (std::size_t j = 0; j < l.state.size(); ++j) {
            if (!l.state[j].live) continue;
            for (std::size_t slot = 0; slot < width; ++slot) {
                const cell_state& f = below[l.facets[width * j + slot]];
                if (f.live)
                    out.entries.push_back({f.neighbours, sign_of_slot(static_cast<int>(slot))});
            }
            out.end_column();
        }
        layers_[d - 1] = layer();
    }
}

}  // namespace vormel
