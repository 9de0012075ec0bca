// The persistence of a closed set whose cells all enter at 0, in the order
// of dimension, then the cell order: no class dies, so the pairs are the
// classes of its homology over Z/p, each with the cell that made it.
//
// Dimension 0 by union-find on the edges; the others by reducing the
// boundary columns from the top dimension down, a cell that a column of the
// dimension above pairs as its pivot being skipped as a column (it reduces
// to zero), and in dimension 1 the rows cut to the edges that close a loop.

#include <algorithm>
#include <numeric>

#include "column_reduction.h"
#include "diagram_order.h"
#include "persistence.h"

namespace vormel {

namespace {

using key = VRXflatcells::key;

// The index of the row in a sorted layer of rows of s keys; the row is there.
std::size_t find_row(const std::vector<key>& layer, int s, const key* row) {
    std::size_t lo = 0, hi = layer.size() / static_cast<std::size_t>(s);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const key* at = &layer[mid * static_cast<std::size_t>(s)];
        if (std::lexicographical_compare(at, at + s, row, row + s))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

std::variant<diagram, refusal> persistence_of(const VRXflatcells& set, std::uint32_t p) {
    if (!set.is_closed())
        return refusal{{"Error",
                        "The persistence is computed only for closed sets: take the closed hull "
                        "first."}};
    const int n = set.embedding, s = set.stride();
    diagram out;
    out.embedding = n;
    out.format = value_format::integer;
    out.values = {0.0};
    const prime_field field(p);
    std::vector<std::pair<int, std::size_t>> essential;  // dimension, index in its layer

    // Dimension 0.
    const std::size_t points = set.count(0);
    std::vector<std::uint32_t> parent(points);
    std::iota(parent.begin(), parent.end(), std::uint32_t{0});
    std::vector<bool> loop_edge(n >= 1 ? set.count(1) : 0, false);
    std::vector<key> end(static_cast<std::size_t>(s));
    for (std::size_t e = 0; e < loop_edge.size(); ++e) {
        const key* edge = &set.layers[1][e * s];
        std::uint32_t ends[2];
        for (int upper = 0; upper < 2; ++upper) {
            std::copy(edge, edge + s, end.begin());
            for (int i = 0; i < n; ++i)
                if (VRXflatcells::is_open(edge[i]))
                    end[i] = VRXflatcells::point(VRXflatcells::coordinate_of(edge[i]) + upper);
            ends[upper] = find_root(parent, static_cast<std::uint32_t>(
                                                find_row(set.layers[0], s, end.data())));
        }
        if (ends[0] == ends[1]) {
            loop_edge[e] = true;
            continue;
        }
        // The oldest point, the first in the cell order, stays the root.
        parent[std::max(ends[0], ends[1])] = std::min(ends[0], ends[1]);
    }
    for (std::uint32_t v = 0; v < points; ++v)
        if (parent[v] == v) essential.push_back({0, v});

    // The dimensions above, from the top down.
    std::vector<bool> paired_above;  // cells of dimension d paired by dimension d+1
    std::vector<key> facet(static_cast<std::size_t>(s));
    for (int d = n; d >= 1; --d) {
        const std::size_t count = set.count(d);
        std::vector<bool> pivots(set.count(d - 1), false);
        if (d == 1) {
            for (std::size_t e = 0; e < count; ++e)
                if (loop_edge[e] && (paired_above.empty() || !paired_above[e]))
                    essential.push_back({1, e});
            break;
        }
        // Rows by their index in layer d-1; in dimension 1 only the edges
        // that close a loop.
        const auto column_of = [&](std::uint64_t c, std::vector<column_entry>& out) {
            out.clear();
            const key* cell = &set.layers[d][c * s];
            int sign = 1;
            for (int i = 0; i < n; ++i) {
                if (!VRXflatcells::is_open(cell[i])) continue;
                for (int upper = 0; upper < 2; ++upper) {
                    std::copy(cell, cell + s, facet.begin());
                    facet[i] = VRXflatcells::point(VRXflatcells::coordinate_of(cell[i]) + upper);
                    const std::size_t row = find_row(set.layers[d - 1], s, facet.data());
                    if (d - 1 == 1 && !loop_edge[row]) continue;
                    out.push_back({row, static_cast<std::uint32_t>(row), field.of(upper ? sign : -sign)});
                }
                sign = -sign;
            }
        };
        column_reducer reducer(field, set.count(d - 1));
        column_entry pivot{};
        for (std::size_t c = 0; c < count; ++c) {
            if (!paired_above.empty() && paired_above[c]) continue;
            if (reducer.reduce(c, column_of, pivot))
                pivots[pivot.index] = true;
            else
                essential.push_back({d, c});
        }
        paired_above = std::move(pivots);
    }

    out.cells.reserve(essential.size() * static_cast<std::size_t>(n));
    for (const auto& [d, index] : essential) {
        const key* cell = &set.layers[d][index * s];
        out.pairs.push_back({d, 0, persistence_pair::never,
                             static_cast<std::uint32_t>(out.pairs.size()),
                             persistence_pair::never});
        out.cells.insert(out.cells.end(), cell, cell + n);
    }
    sort_pairs(out);
    return out;
}

}  // namespace vormel
