// The persistence of a closed set whose cells all enter at 0, in the order
// of dimension, then the cell order: no class dies, so the pairs are the
// classes of its homology over Z/p, each with the cell that made it.
//
// The cells of a layer are taken by their place in the cell order, which is
// not the order of the blocks they are kept in. Dimension 0 by union-find on
// the edges; the others by reducing the boundary columns from the top
// dimension down, a cell that a column of the dimension above pairs as its
// pivot being skipped as a column (it reduces to zero), and in dimension 1
// the rows cut to the edges that close a loop.

#include <algorithm>
#include <climits>
#include <functional>
#include <numeric>

#include "column_reduction.h"
#include "diagram_order.h"
#include "facets.h"
#include "persistence.h"
#include "union_find.h"

namespace vormel {

namespace {

// One layer by the cell order: the number (block by block) of the cell at
// each place, and the place of each number.
struct layer_order {
    std::vector<std::uint32_t> number, place;
};

layer_order order_of(const cellset& set, int d) {
    const layer& cells = set.at(d);
    const std::size_t count = cells.count();
    layer_order order;
    order.number.resize(count);
    std::iota(order.number.begin(), order.number.end(), std::uint32_t{0});
    if (cells.blocks.size() > 1) {
        // visit names a block by its pattern's address: the blocks by those
        // addresses, each with its index.
        std::vector<std::pair<const axes*, std::size_t>> blocks;
        std::vector<std::uint32_t> start;  // the number of each block's first cell
        std::uint32_t first = 0;
        for (std::size_t b = 0; b < cells.blocks.size(); ++b) {
            blocks.push_back({&cells.blocks[b].open, b});
            start.push_back(first);
            first += static_cast<std::uint32_t>(cells.blocks[b].rows);
        }
        const std::less<const axes*> before;
        std::sort(blocks.begin(), blocks.end(),
                  [&](const auto& x, const auto& y) { return before(x.first, y.first); });
        const std::size_t n = static_cast<std::size_t>(set.embedding);
        std::size_t at = 0;
        set.visit(d, [&](const axes& open, const std::uint32_t* row) {
            const std::size_t b =
                std::lower_bound(blocks.begin(), blocks.end(), &open,
                                 [&](const auto& x, const axes* q) { return before(x.first, q); })
                    ->second;
            const std::size_t j =
                static_cast<std::size_t>(row - cells.blocks[b].coordinates.data()) / n;
            order.number[at++] = start[b] + static_cast<std::uint32_t>(j);
        });
    }
    order.place.resize(count);
    for (std::uint32_t p = 0; p < count; ++p) order.place[order.number[p]] = p;
    return order;
}

// The facets of every cell of layer d >= 1 by places: 2d per cell, the lower
// and upper facet at each open axis in increasing order of the axes.
std::vector<std::uint32_t> facets_of(const cellset& set, int d, const layer_order& cells,
                                     const layer_order& below) {
    const std::size_t width = 2 * static_cast<std::size_t>(d);
    std::vector<std::uint32_t> facets(cells.number.size() * width);
    walk_facets<std::uint32_t>(set, d, [&](std::size_t j, const std::uint32_t* f) {
        std::uint32_t* to = &facets[cells.place[j] * width];
        for (std::size_t k = 0; k < width; ++k) to[k] = below.place[f[k]];
    });
    return facets;
}

// The cells (dimension, number) as rows of n axis keys, in that order; the
// cells come sorted, so one walk over the blocks finds them.
std::vector<key> keys_of(const cellset& set,
                         const std::vector<std::pair<int, std::uint32_t>>& cells) {
    const int n = set.embedding;
    std::vector<key> out;
    out.reserve(cells.size() * static_cast<std::size_t>(n));
    int d = -1;
    std::size_t b = 0, start = 0;  // the block and the number of its first cell
    for (const auto& [dim, j] : cells) {
        if (dim != d) {
            d = dim;
            b = start = 0;
        }
        const std::vector<block>& blocks = set.at(d).blocks;
        for (; j >= start + blocks[b].rows; ++b) start += blocks[b].rows;
        const std::uint32_t* row = blocks[b].row(j - start, n);
        for (int i = 0; i < n; ++i)
            out.push_back(key{row[i]} |
                          (cellset::is_open(blocks[b].open, i) ? cellset::open_bit : 0));
    }
    return out;
}

}  // namespace

result<diagram> persistence_of(const cellset& set, std::uint32_t p, level_sets sets) {
    if (!set.known_closed() && !is_closed(set))
        return refusal{refusal_kind::declined_operand,
                       "The persistence is computed only for closed sets: take the closed "
                       "hull first.",
                       framing::headed};
    const int n = set.embedding;
    for (int d = 0; d <= std::min(n, set.top()); ++d)
        if (set.count(d) >= UINT32_MAX)
            return refusal{refusal_kind::result_too_large,
                           "Impossible to compute the persistence: the set has too many cells."};
    diagram out;
    out.embedding = n;
    out.format = value_format::integer;
    out.values = {key_of_signed(0)};
    out.sets = sets;
    const prime_field field(p);
    std::vector<std::pair<int, std::uint32_t>> essential;  // dimension, place in its layer
    std::vector<layer_order> orders(static_cast<std::size_t>(std::max(n, 0)) + 1);
    for (int d = 0; d <= n; ++d) orders[d] = order_of(set, d);

    // Dimension 0.
    const std::size_t points = set.count(0);
    std::vector<std::uint32_t> parent(points);
    std::iota(parent.begin(), parent.end(), std::uint32_t{0});
    const auto parent_of = [&parent](std::uint32_t v) -> std::uint32_t& { return parent[v]; };
    std::vector<bool> loop_edge(n >= 1 ? set.count(1) : 0, false);
    if (n >= 1) {
        const std::vector<std::uint32_t> ends = facets_of(set, 1, orders[1], orders[0]);
        for (std::size_t e = 0; e < loop_edge.size(); ++e) {
            const std::uint32_t a = root_of(parent_of, ends[2 * e]);
            const std::uint32_t b = root_of(parent_of, ends[2 * e + 1]);
            if (a == b) {
                loop_edge[e] = true;
                continue;
            }
            // The oldest point, the first in the cell order, stays the root.
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
    for (std::uint32_t v = 0; v < points; ++v)
        if (parent[v] == v) essential.push_back({0, v});

    // The dimensions above, from the top down.
    std::vector<bool> paired_above;  // cells of dimension d paired by dimension d+1
    for (int d = n; d >= 1; --d) {
        const std::size_t count = set.count(d);
        if (d == 1) {
            for (std::uint32_t e = 0; e < count; ++e)
                if (loop_edge[e] && (paired_above.empty() || !paired_above[e]))
                    essential.push_back({1, e});
            break;
        }
        std::vector<bool> pivots(set.count(d - 1), false);
        if (count == 0) {
            paired_above = std::move(pivots);
            continue;
        }
        const std::vector<std::uint32_t> facets = facets_of(set, d, orders[d], orders[d - 1]);
        const std::size_t width = 2 * static_cast<std::size_t>(d);
        // Rows by their place in layer d-1; in dimension 1 only the edges
        // that close a loop.
        const auto column_of = [&](std::uint64_t c, std::vector<column_entry>& column) {
            column.clear();
            const std::uint32_t* f = &facets[c * width];
            int sign = 1;
            for (std::size_t k = 0; k < width; k += 2, sign = -sign)
                for (int upper = 0; upper < 2; ++upper) {
                    const std::uint32_t row = f[k + upper];
                    if (d - 1 == 1 && !loop_edge[row]) continue;
                    column.push_back({row, row, field.of(upper ? sign : -sign)});
                }
        };
        column_reducer reducer(field, set.count(d - 1));
        column_entry pivot{};
        for (std::uint32_t c = 0; c < count; ++c) {
            if (!paired_above.empty() && paired_above[c]) continue;
            if (reducer.reduce(c, column_of, pivot))
                pivots[pivot.index] = true;
            else
                essential.push_back({d, c});
        }
        paired_above = std::move(pivots);
    }

    // By number, then listed in the cell order.
    for (auto& [d, place] : essential) place = orders[d].number[place];
    std::sort(essential.begin(), essential.end());
    for (std::size_t c = 0; c < essential.size(); ++c)
        out.pairs.push_back({essential[c].first, 0, persistence_pair::never,
                             static_cast<std::uint32_t>(c), persistence_pair::never});
    out.cells = keys_of(set, essential);
    sort_pairs(out);
    return out;
}

}  // namespace vormel
