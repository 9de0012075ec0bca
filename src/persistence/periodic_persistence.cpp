// The persistence of a grid that wraps along some of its axes: a torus of
// cells, where the frame of the top cells and the apparent pairs of the
// phases of a grid that does not wrap have no place. It is reduced as a
// whole, each dimension by a method that gives the pairs of the reduction of
// the whole boundary matrix:
//
// - the top dimension by union-find on the dual graph;
// - dimension 0 by union-find on the edges;
// - the dimensions from n-2 down to 2 by the boundary columns from the top
//   down, in filtration order, each against the columns before it, a cell
//   that a column of the dimension above pairs as its pivot skipped as a
//   column (it reduces to zero);
// - in three axes and more, dimension 1 by cohomology: the coboundaries of
//   the edges that close a loop from the youngest, the squares paired from
//   above left out of the rows;
// - what no cell fills is a class that never dies.
//
// A cell is numbered as in the grids that do not wrap: its lowest vertex v
// (the coordinates of the cell, a wrapped interval (m-1,m) at m-1) times 2^n
// plus the axes it is open along. The upper facet of an interval (m-1,m) of
// a wrapped axis is the vertex (0); along a wrapped axis of one element both
// facets are that vertex, and cancel.

#include <algorithm>
#include <string>
#include <utility>

#include "column_reduction.h"
#include "diagram_order.h"
#include "grid_pairs.h"
#include "key_sort.h"
#include "persistence.h"
#include "union_find.h"

namespace vormel {

namespace {

// The rank of a value that never enters, after every value.
constexpr std::uint32_t never_rank = UINT32_MAX;
// Cell numbers are below 2^32 - 1.
constexpr std::uint32_t no_cell = UINT32_MAX;

// The key of a cell in the filtration order within its dimension: its rank,
// then its number.
std::uint64_t order_key(std::uint32_t rank, std::uint64_t cell) {
    return std::uint64_t{rank} << 32 | cell;
}
std::uint32_t cell_of(std::uint64_t key) { return static_cast<std::uint32_t>(key); }
std::uint32_t rank_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

// The filtration order of the values: each element's rank among the distinct
// values that enter (never_rank for one that never does), and the keys of
// those values, increasing.
struct ranked_values {
    std::vector<std::uint32_t> ranks;
    std::vector<std::uint64_t> values;
};

ranked_values ranks_of(const value_grid& grid, thread_count threads) {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> index;
    for (std::size_t i = 0; i < grid.values.size(); ++i)
        if (enters(grid.values[i], grid.format) && (grid.absent.empty() || !grid.absent[i])) {
            keys.push_back(grid.values[i]);
            index.push_back(static_cast<std::uint32_t>(i));
        }
    sort_keys(keys, index, threads);
    ranked_values out{std::vector<std::uint32_t>(grid.values.size(), never_rank), {}};
    for (std::size_t j = 0; j < keys.size(); ++j) {
        if (j == 0 || keys[j] != keys[j - 1]) out.values.push_back(keys[j]);
        out.ranks[index[j]] = static_cast<std::uint32_t>(out.values.size() - 1);
    }
    return out;
}

// The cells of a grid that wraps along some axes, and their values.
class torus {
public:
    torus(const std::vector<std::uint32_t>& shape, const std::vector<bool>& periodic,
          construction how, std::vector<std::uint32_t> ranks)
        : n_(static_cast<int>(shape.size())),
          top_(how == construction::top_cells),
          shape_(shape),
          ranks_(std::move(ranks)) {
        vsize_.resize(n_);
        vstride_.assign(n_, 1);
        estride_.assign(n_, 1);
        for (int i = 0; i < n_; ++i) {
            if (periodic[i]) wraps_ |= 1u << i;
            vsize_[i] = shape[i] + (top_ && !periodic[i] ? 1 : 0);
        }
        for (int i = n_ - 1; i > 0; --i) {
            vstride_[i - 1] = vstride_[i] * vsize_[i];
            estride_[i - 1] = estride_[i] * shape[i];
        }
        vertices_ = vstride_[0] * vsize_[0];
    }

    int axes() const { return n_; }
    unsigned full() const { return (1u << n_) - 1; }
    std::uint64_t vertices() const { return vertices_; }
    std::uint64_t cells() const { return vertices_ << n_; }
    std::uint64_t cell(std::uint64_t vertex, unsigned open) const { return vertex << n_ | open; }
    std::uint64_t vertex_of(std::uint64_t cell) const { return cell >> n_; }
    unsigned open_of(std::uint64_t cell) const { return static_cast<unsigned>(cell) & full(); }

    void coordinates(std::uint64_t vertex, std::uint32_t* k) const {
        for (int i = n_ - 1; i >= 0; --i) {
            k[i] = static_cast<std::uint32_t>(vertex % vsize_[i]);
            vertex /= vsize_[i];
        }
    }

    // Whether the cell open along `open` at the vertex k is one of the grid's:
    // along a wrapped axis every vertex has its interval, along another all
    // but the last.
    bool exists(const std::uint32_t* k, unsigned open) const {
        for (int i = 0; i < n_; ++i)
            if (open >> i & 1 && !(wraps_ >> i & 1) && k[i] + 1 >= vsize_[i]) return false;
        return true;
    }

    bool wraps(int i) const { return wraps_ >> i & 1; }

    // The vertex one step up along axis i, past the last one to the first
    // where the axis wraps; and one step down, before the first to the last.
    std::uint64_t step_up(std::uint64_t vertex, const std::uint32_t* k, int i) const {
        return k[i] + 1 < vsize_[i] ? vertex + vstride_[i] : vertex - k[i] * vstride_[i];
    }
    std::uint64_t step_down(std::uint64_t vertex, const std::uint32_t* k, int i) const {
        return k[i] > 0 ? vertex - vstride_[i] : vertex + (vsize_[i] - 1) * vstride_[i];
    }

    // The rank of a cell: for top cells the least rank of the elements whose
    // cubes have it as a face, for points the greatest of its vertices.
    std::uint32_t rank(const std::uint32_t* k, unsigned open) const {
        // Per axis the one or two element coordinates around the cell.
        std::uint32_t first[32], second[32];
        unsigned two = 0;
        for (int i = 0; i < n_; ++i) {
            const std::uint32_t m = shape_[i];
            const bool wraps = wraps_ >> i & 1;
            if (top_ && !(open >> i & 1)) {
                // The elements k-1 and k, those of them in the grid.
                const bool below = k[i] > 0 || wraps, at = k[i] < m;
                first[i] = below ? (k[i] > 0 ? k[i] - 1 : m - 1) : k[i];
                second[i] = at ? k[i] : first[i];
                if (below && at) two |= 1u << i;
            } else if (!top_ && open >> i & 1) {
                // The vertices k and k+1, the first again past the last.
                first[i] = k[i];
                second[i] = k[i] + 1 < m ? k[i] + 1 : 0;
                two |= 1u << i;
            } else {
                first[i] = second[i] = k[i];
            }
        }
        std::uint32_t r = top_ ? never_rank : 0;
        for (unsigned sub = two;; sub = (sub - 1) & two) {
            std::uint64_t at = 0;
            for (int i = 0; i < n_; ++i) at += (sub >> i & 1 ? second[i] : first[i]) * estride_[i];
            r = top_ ? std::min(r, ranks_[at]) : std::max(r, ranks_[at]);
            if (sub == 0) break;
        }
        return r;
    }

    // The order keys of the cells of dimension d, in filtration order.
    std::vector<std::uint64_t> sorted_cells(int d) const {
        std::vector<std::uint64_t> keys;
        std::uint32_t k[32] = {};
        for (std::uint64_t v = 0; v < vertices_; ++v) {
            for (unsigned open = 0; open <= full(); ++open)
                if (__builtin_popcount(open) == d && exists(k, open))
                    keys.push_back(order_key(rank(k, open), cell(v, open)));
            for (int i = n_ - 1; i >= 0; --i) {
                if (++k[i] < vsize_[i]) break;
                k[i] = 0;
            }
        }
        sort_keys(keys, 0, false);
        return keys;
    }

    // The boundary of a cell, each facet by its order key and number: along
    // each open axis in increasing order the upper facet minus the lower
    // one, the signs alternating from +.
    void boundary(prime_field field, std::uint64_t c, std::vector<column_entry>& out) const {
        out.clear();
        const std::uint64_t v = vertex_of(c);
        const unsigned open = open_of(c);
        std::uint32_t k[32];
        coordinates(v, k);
        int sign = 1;
        for (int i = 0; i < n_; ++i) {
            if (!(open >> i & 1)) continue;
            const unsigned facet = open & ~(1u << i);
            const std::uint64_t lower = cell(v, facet);
            out.push_back({order_key(rank(k, facet), lower), static_cast<std::uint32_t>(lower),
                           field.of(-sign)});
            const std::uint64_t upper = cell(step_up(v, k, i), facet);
            const std::uint32_t ki = k[i];
            k[i] = k[i] + 1 < vsize_[i] ? k[i] + 1 : 0;
            out.push_back({order_key(rank(k, facet), upper), static_cast<std::uint32_t>(upper),
                           field.of(sign)});
            k[i] = ki;
            sign = -sign;
        }
    }

    // The coboundary of an edge into the squares in `rows`, each by its
    // order key reversed (so that the oldest square is the pivot) and its
    // index among the rows: the transpose of boundary(). Along each other
    // axis j the edge is the lower facet of the square at its vertex and the
    // upper facet of the square a step down, with the sign of axis j's
    // facets in the square: + when j is its first open axis.
    void coboundary(prime_field field, std::uint64_t edge, const ranked_set& rows,
                    std::vector<column_entry>& out) const {
        out.clear();
        const std::uint64_t v = vertex_of(edge);
        const int i = __builtin_ctz(open_of(edge));
        std::uint32_t k[32];
        coordinates(v, k);
        for (int j = 0; j < n_; ++j) {
            if (j == i) continue;
            const unsigned open = 1u << i | 1u << j;
            const int sign = j < i ? 1 : -1;
            const std::uint64_t square = cell(v, open);
            if (exists(k, open) && rows.contains(square))
                out.push_back({~order_key(rank(k, open), square), rows.rank(square),
                               field.of(-sign)});
            if (k[j] == 0 && !wraps(j)) continue;
            const std::uint64_t below = cell(step_down(v, k, j), open);
            if (!rows.contains(below)) continue;
            const std::uint32_t kj = k[j];
            k[j] = k[j] > 0 ? k[j] - 1 : static_cast<std::uint32_t>(vsize_[j] - 1);
            out.push_back({~order_key(rank(k, open), below), rows.rank(below), field.of(sign)});
            k[j] = kj;
        }
    }

    // The cell as a row of axis keys.
    void keys(std::uint64_t c, key* row) const {
        std::uint32_t k[32];
        coordinates(vertex_of(c), k);
        const unsigned open = open_of(c);
        for (int i = 0; i < n_; ++i) {
            const int at = static_cast<int>(k[i]);
            row[i] = open >> i & 1 ? cellset::interval(at) : cellset::point(at);
        }
    }

private:
    int n_;
    bool top_;
    unsigned wraps_ = 0;  // bit i: axis i wraps
    std::vector<std::uint32_t> shape_;
    std::vector<std::uint64_t> vsize_, vstride_, estride_;
    std::uint64_t vertices_ = 0;
    std::vector<std::uint32_t> ranks_;  // of the elements, in C order
};

// A pair by value ranks and cell numbers.
struct raw_pair {
    int dim;
    std::uint32_t birth, death;
    std::uint32_t creator, destroyer;  // destroyer: no_cell for none
};

// The pairs found, by the order keys of their cells. A class born and filled
// at one value, or born at never, is no class of the filtration.
struct pair_list {
    std::vector<raw_pair> pairs;

    void add(int dim, std::uint64_t creator, std::uint64_t destroyer) {
        const std::uint32_t birth = rank_of(creator), death = rank_of(destroyer);
        if (birth == death || birth == never_rank) return;
        pairs.push_back({dim, birth, death, cell_of(creator),
                         death != never_rank ? cell_of(destroyer) : no_cell});
    }
    // A class that is never filled.
    void add(int dim, std::uint64_t creator) {
        if (rank_of(creator) == never_rank) return;
        pairs.push_back({dim, rank_of(creator), never_rank, cell_of(creator), no_cell});
    }
};

// The phases as they are told: "persistence 2/4 dimension 2".
phase phase_of(int number, int count, std::string detail) {
    return {"persistence", number, count, std::move(detail)};
}

// The top dimension by union-find on the dual graph, whose nodes are the top
// cells and, unless every axis wraps, the outside, and whose edges are the
// facets: each row of the top boundary matrix has two entries of opposite
// signs (a facet of one top cell, or of the outside), or none (along a wrapped
// axis of one element), so the pairs of the reduction are those of the dual
// graph over every field. In the reverse order a facet that joins two parts
// makes the class that the part's earliest top cell fills; one that joins
// nothing is left to the dimension below. The part left of a grid that wraps
// along every axis is its top class, made by its last top cell. Returns the
// facets paired here.
bit_set dual_components(const torus& g, pair_list& found, progress& shown, const phase& now) {
    shown.tell(now, 0);
    const int n = g.axes();
    const std::uint64_t outside = g.vertices();
    // By vertex, the top cell there as its order key; the outside the last of all.
    struct node {
        std::uint64_t parent, key;
    };
    std::vector<node> nodes(g.vertices() + 1, node{0, UINT64_MAX});
    std::uint32_t k[32] = {};
    for (std::uint64_t v = 0; v < g.vertices(); ++v) {
        g.coordinates(v, k);
        nodes[v].parent = v;
        if (g.exists(k, g.full())) nodes[v].key = order_key(g.rank(k, g.full()), g.cell(v, g.full()));
    }
    nodes[outside].parent = outside;
    const auto find = [&](std::uint64_t v) {
        return root_of([&](std::uint64_t x) -> std::uint64_t& { return nodes[x].parent; }, v);
    };
    const std::vector<std::uint64_t> facets = g.sorted_cells(n - 1);
    phase_progress walked(shown, now, facets.size());
    bit_set paired(g.cells());
    for (std::size_t j = facets.size(); j-- > 0;) {
        walked.done();
        const std::uint64_t facet = cell_of(facets[j]);
        const std::uint64_t v = g.vertex_of(facet);
        const int axis = __builtin_ctz(~g.open_of(facet) & g.full());
        g.coordinates(v, k);
        // The top cells on either side: the one at v, and the one a step down
        // along the axis (past the first vertex to the last where it wraps).
        const std::uint64_t upper = g.exists(k, g.full()) ? v : outside;
        std::uint64_t lower = outside;
        if (k[axis] > 0 || g.wraps(axis)) {
            const std::uint64_t below = g.step_down(v, k, axis);
            g.coordinates(below, k);
            if (g.exists(k, g.full())) lower = below;
        }
        std::uint64_t a = find(upper), b = find(lower);
        if (a == b) continue;
        if (nodes[a].key > nodes[b].key) std::swap(a, b);
        found.add(n - 1, facets[j], nodes[a].key);
        paired.insert(facet);
        nodes[a].parent = b;
    }
    for (std::uint64_t v = 0; v < g.vertices(); ++v)
        if (nodes[v].parent == v && nodes[v].key != UINT64_MAX) found.add(n, nodes[v].key);
    shown.tell(now, 1);
    return paired;
}

// The columns of dimension d in filtration order but those paired as rows
// from above, each reduced: one with a pivot fills the class its pivot made,
// one that reduces to zero makes a class that nothing above fills. Returns
// the cells paired as rows here.
bit_set reduce_dimension(const torus& g, prime_field field, int d, const bit_set& paired_above,
                         pair_list& found, progress& shown, const phase& now) {
    shown.tell(now, 0);
    const std::vector<std::uint64_t> columns = g.sorted_cells(d);
    phase_progress walked(shown, now, columns.size());
    bit_set paired(g.cells());
    column_reducer reducer(field, g.cells());
    const auto boundary = [&](std::uint64_t c, std::vector<column_entry>& out) {
        g.boundary(field, c, out);
    };
    column_entry pivot{};
    for (std::uint64_t c : columns) {
        walked.done();
        if (paired_above.contains(cell_of(c))) continue;
        if (reducer.reduce(cell_of(c), boundary, pivot)) {
            paired.insert(cell_of(pivot.row));
            found.add(d - 1, pivot.row, c);
        } else {
            found.add(d, c);
        }
    }
    shown.tell(now, 1);
    return paired;
}

// The edges that close a loop: as a set, and by their order keys in
// filtration order.
struct loop_edges {
    bit_set cells;
    std::vector<std::uint64_t> keys;
};

// Dimension 0 by the edges: an edge that joins two components ends the
// younger; one that does not closes a loop, a class of dimension 1 unless a
// square fills it.
loop_edges components(const torus& g, pair_list& found, progress& shown, const phase& now) {
    shown.tell(now, 0);
    struct node {
        std::uint32_t parent, rank;
    };
    std::vector<node> nodes(g.vertices());
    std::uint32_t k[32] = {};
    for (std::uint64_t v = 0; v < g.vertices(); ++v) {
        g.coordinates(v, k);
        nodes[v] = {static_cast<std::uint32_t>(v), g.rank(k, 0)};
    }
    const auto older = [&](std::uint32_t a, std::uint32_t b) {
        return nodes[a].rank < nodes[b].rank || (nodes[a].rank == nodes[b].rank && a < b);
    };
    const auto find = [&](std::uint32_t v) {
        return root_of([&](std::uint32_t x) -> std::uint32_t& { return nodes[x].parent; }, v);
    };
    const auto vertex_key = [&](std::uint32_t v) { return order_key(nodes[v].rank, g.cell(v, 0)); };
    const std::vector<std::uint64_t> edges = g.sorted_cells(1);
    phase_progress walked(shown, now, edges.size());
    loop_edges loops{bit_set(g.cells()), {}};
    for (std::uint64_t e : edges) {
        walked.done();
        const std::uint64_t v = g.vertex_of(cell_of(e));
        g.coordinates(v, k);
        const int axis = __builtin_ctz(g.open_of(cell_of(e)));
        std::uint32_t a = find(static_cast<std::uint32_t>(v));
        std::uint32_t b = find(static_cast<std::uint32_t>(g.step_up(v, k, axis)));
        if (a == b) {
            loops.cells.insert(cell_of(e));
            loops.keys.push_back(e);
            continue;
        }
        if (older(a, b)) std::swap(a, b);
        found.add(0, vertex_key(a), e);
        nodes[a].parent = b;
    }
    for (std::uint32_t v = 0; v < g.vertices(); ++v)
        if (nodes[v].parent == v) found.add(0, vertex_key(v));
    shown.tell(now, 1);
    return loops;
}

// Dimension 1 by cohomology, in three axes and more: the loop edges from the
// youngest, each coboundary reduced against those of the younger ones on its
// oldest square, the squares cut to those not paired from above (a square
// that makes a class of dimension 2 never fills a loop). An edge whose
// coboundary reduces to zero makes a class that nothing fills. Returns the
// squares that fill a loop.
bit_set loops_filled(const torus& g, prime_field field, const loop_edges& loops,
                     const bit_set& paired_above, pair_list& found, progress& shown,
                     const phase& now) {
    shown.tell(now, 0);
    bit_set candidates(g.cells());
    std::uint32_t k[32] = {};
    for (std::uint64_t v = 0; v < g.vertices(); ++v) {
        g.coordinates(v, k);
        for (unsigned open = 0; open <= g.full(); ++open)
            if (__builtin_popcount(open) == 2 && g.exists(k, open) &&
                !paired_above.contains(g.cell(v, open)))
                candidates.insert(g.cell(v, open));
    }
    const ranked_set rows(std::move(candidates));
    column_reducer reducer(field, rows.size());
    const auto coboundary = [&](std::uint64_t edge, std::vector<column_entry>& out) {
        g.coboundary(field, edge, rows, out);
    };
    phase_progress walked(shown, now, loops.keys.size());
    bit_set filled(g.cells());
    column_entry pivot{};
    for (std::size_t j = loops.keys.size(); j-- > 0;) {
        walked.done();
        const std::uint64_t e = loops.keys[j];
        if (reducer.reduce(cell_of(e), coboundary, pivot)) {
            filled.insert(cell_of(~pivot.row));
            found.add(1, e, ~pivot.row);
        } else {
            found.add(1, e);
        }
    }
    shown.tell(now, 1);
    return filled;
}

// The classes of dimension d that nothing fills: the cells of dimension d
// (of those in `among`, when given) that neither a cell above pairs nor
// fill a class below.
void endless(const torus& g, int d, const bit_set* among, const bit_set& paired_above,
             const bit_set& filling_below, pair_list& found) {
    std::uint32_t k[32] = {};
    for (std::uint64_t v = 0; v < g.vertices(); ++v) {
        g.coordinates(v, k);
        for (unsigned open = 0; open <= g.full(); ++open) {
            const std::uint64_t c = g.cell(v, open);
            if (__builtin_popcount(open) != d || !g.exists(k, open) ||
                (among && !among->contains(c)) || paired_above.contains(c) ||
                filling_below.contains(c))
                continue;
            found.add(d, order_key(g.rank(k, open), c));
        }
    }
}

}  // namespace

result<diagram> pairs_of_wrapped_grid(value_grid grid, construction how,
                                      const std::vector<bool>& periodic, std::uint32_t p,
                                      thread_count threads, progress& shown) {
    diagram out;
    out.embedding = static_cast<int>(grid.shape.size());
    out.format = grid.format;
    if (grid.shape.empty() || grid.elements() == 0) return out;
    const int n = out.embedding;
    std::uint64_t cells = std::uint64_t{1} << std::min(n, 40);
    for (std::size_t i = 0; i < grid.shape.size() && n <= 31 && cells <= UINT32_MAX; ++i)
        cells *= std::uint64_t{grid.shape[i]} +
                 (how == construction::top_cells && !periodic[i] ? 1 : 0);
    if (n > 31 || cells >= UINT32_MAX)
        return refusal{refusal_kind::result_too_large,
                       "Impossible to compute the persistence: the grid has too many cells."};
    const int phases = n + 1;
    const phase ordering = phase_of(1, phases, "value order");
    shown.tell(ordering, 0);
    ranked_values order = ranks_of(grid, threads);
    shown.tell(ordering, 1);
    std::vector<std::uint64_t>().swap(grid.values);
    std::vector<bool>().swap(grid.absent);
    const torus g(grid.shape, periodic, how, std::move(order.ranks));
    const prime_field field(p);
    pair_list found;
    bit_set paired(g.cells());
    // The phases: the value order, the top dimension, dimension 0, then the
    // dimensions between from the top down.
    int phase_number = 1;
    const auto next_phase = [&](int d) {
        return phase_of(++phase_number, phases, "dimension " + std::to_string(d));
    };
    if (n >= 2) paired = dual_components(g, found, shown, next_phase(n - 1));
    const loop_edges loops = components(g, found, shown, next_phase(0));
    for (int d = n - 1; d >= 3; --d)
        paired = reduce_dimension(g, field, d, paired, found, shown, next_phase(d - 1));
    if (n >= 3) {
        // paired: the squares paired from above.
        const bit_set filling = loops_filled(g, field, loops, paired, found, shown, next_phase(1));
        endless(g, 2, nullptr, paired, filling, found);
    } else {
        endless(g, 1, &loops.cells, paired, bit_set(g.cells()), found);
    }
    out.values = std::move(order.values);
    out.cells.resize(2 * found.pairs.size() * static_cast<std::size_t>(n));
    std::uint32_t row = 0;
    for (const raw_pair& r : found.pairs) {
        persistence_pair pair{r.dim, r.birth, r.death, row, persistence_pair::never};
        g.keys(r.creator, &out.cells[static_cast<std::size_t>(row++) * n]);
        if (r.destroyer != no_cell) {
            pair.destroyer = row;
            g.keys(r.destroyer, &out.cells[static_cast<std::size_t>(row++) * n]);
        }
        out.pairs.push_back(pair);
    }
    out.cells.resize(static_cast<std::size_t>(row) * n);
    sort_pairs(out, threads);
    return out;
}

}  // namespace vormel
