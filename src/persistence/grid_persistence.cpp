// The persistence of a grid of values. Its cells are numbers, never a list:
// cell (v, a) is the cell whose lowest vertex has index v in the vertex
// lattice and which is open along the axes of the bits of a; its number is
// v * 2^n + a. Its value comes from the values of the elements around it when
// it is needed.
//
// First the pairs each neighbourhood settles on its own (apparent pairs: a
// vertex and its first edge, a top cell and its last facet, in three axes an
// edge and its first square) are taken in passes over the grid, and their
// cells left out of what follows. Dimension 0 is then settled by union-find
// on the edges in filtration order, the top dimension by union-find on the
// dual graph (top cells and the outside, joined by the cells of dimension
// n-1) in the reverse order, and only the dimensions between are left to a
// column reduction: in three axes dimension 1 by cohomology, the loop edges
// against the squares that fill a loop; in more axes by homology from the top
// down, the columns of cells already paired skipped (they reduce to zero)
// and, in dimension 1, the rows cut to the edges that close a loop (the
// others are never a pivot).
//
// Elements that never enter make cells at the value "never", after every
// value; the grid is then whole, so that every class of the cells that do
// enter but one is filled at some value or at never. Classes born at never
// are not classes of the filtration and are dropped.

#include <algorithm>
#include <numeric>

#include "column_reduction.h"
#include "diagram_order.h"
#include "grid_pairs.h"
#include "key_sort.h"
#include "persistence.h"
#include "union_find.h"

namespace vormel {

namespace {

constexpr std::uint32_t never_rank = UINT32_MAX;

// A pair of the filtration by cell numbers and value ranks.
struct raw_pair {
    std::uint32_t birth, death;
    std::uint32_t creator, destroyer;  // destroyer: no_cell for none
    int dim;
};
// Cell numbers are below 2^32 - 1.
constexpr std::uint32_t no_cell = UINT32_MAX;

// The key of a cell in the filtration order within its dimension.
std::uint64_t order_key(std::uint32_t rank, std::uint64_t cell) {
    return std::uint64_t{rank} << 32 | cell;
}
std::uint32_t cell_of(std::uint64_t key) { return static_cast<std::uint32_t>(key); }
std::uint32_t rank_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

// Sorts pairs (key, index) by key, ties in their order: a radix sort on the
// digits of the key that vary.
void sort_by_key(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& index) {
    std::uint64_t any = 0, every = ~std::uint64_t{0};
    for (std::uint64_t k : keys) {
        any |= k;
        every &= k;
    }
    const std::uint64_t varying = any ^ every;
    std::vector<std::uint64_t> other_keys(keys.size());
    std::vector<std::uint32_t> other_index(index.size());
    std::vector<std::size_t> at;
    for (int shift = 0; shift < 64 && (varying >> shift) != 0;) {
        while (((varying >> shift) & 1) == 0) ++shift;
        const int width = std::min(16, 64 - shift);
        const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
        at.assign(static_cast<std::size_t>(mask) + 2, 0);
        for (std::uint64_t k : keys) ++at[((k >> shift) & mask) + 1];
        for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::size_t to = at[(keys[i] >> shift) & mask]++;
            other_keys[to] = keys[i];
            other_index[to] = index[i];
        }
        keys.swap(other_keys);
        index.swap(other_index);
        shift += width;
    }
}

// The rank of every element among the distinct values that enter, and the
// keys of those values in increasing order; never_rank for an element that
// never enters. The keys order the values exactly, in their own type.
std::vector<std::uint32_t> ranks_of(const value_grid& grid, std::vector<std::uint64_t>& distinct) {
    const std::size_t count = grid.values.size();
    std::vector<std::uint32_t> ranks(count, never_rank);
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> index;
    keys.reserve(count);
    index.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t k = grid.values[i];
        if (!enters(k, grid.format) || (!grid.absent.empty() && grid.absent[i])) continue;
        keys.push_back(k);
        index.push_back(static_cast<std::uint32_t>(i));
    }
    sort_by_key(keys, index);
    distinct.clear();
    for (std::size_t j = 0; j < keys.size(); ++j) {
        if (j == 0 || keys[j] != keys[j - 1]) distinct.push_back(keys[j]);
        ranks[index[j]] = static_cast<std::uint32_t>(distinct.size() - 1);
    }
    return ranks;
}

// The cells of the grid and their values.
class cubical_grid {
public:
    cubical_grid(const value_grid& grid, construction how, std::vector<std::uint32_t> ranks)
        : n_(static_cast<int>(grid.shape.size())), top_(how == construction::top_cells) {
        vsize_.resize(n_);
        vstride_.assign(n_, 1);
        for (int i = 0; i < n_; ++i) vsize_[i] = grid.shape[i] + (top_ ? 1 : 0);
        for (int i = n_ - 1; i > 0; --i) vstride_[i - 1] = vstride_[i] * vsize_[i];
        vertices_ = vstride_[0] * vsize_[0];
        if (!top_) {
            source_ = std::move(ranks);
            sstride_ = vstride_;
            return;
        }
        // The elements with a frame of elements that never enter, so that
        // every vertex has its 2^n elements around it.
        sstride_.assign(n_, 1);
        for (int i = n_ - 1; i > 0; --i) sstride_[i - 1] = sstride_[i] * (grid.shape[i] + 2);
        source_.assign(sstride_[0] * (grid.shape[0] + 2), never_rank);
        std::vector<std::uint64_t> k(n_, 0);
        std::uint64_t to = 0;
        for (int i = 0; i < n_; ++i) to += sstride_[i];
        const std::uint64_t last = grid.shape[n_ - 1];
        for (std::size_t from = 0; from < ranks.size(); from += last) {
            std::copy(ranks.begin() + static_cast<std::ptrdiff_t>(from),
                      ranks.begin() + static_cast<std::ptrdiff_t>(from + last),
                      source_.begin() + static_cast<std::ptrdiff_t>(to));
            // The next line of the last axis.
            for (int i = n_ - 2; i >= 0; --i) {
                to += sstride_[i];
                if (++k[i] < grid.shape[i]) break;
                to -= sstride_[i] * grid.shape[i];
                k[i] = 0;
            }
        }
    }

    int axes() const { return n_; }
    unsigned full() const { return (1u << n_) - 1; }
    std::uint64_t vertices() const { return vertices_; }
    std::uint64_t vertex_stride(int axis) const { return vstride_[axis]; }
    std::uint64_t vertex_size(int axis) const { return vsize_[axis]; }
    std::uint64_t cell(std::uint64_t vertex, unsigned axes) const { return vertex << n_ | axes; }
    std::uint64_t vertex_of(std::uint64_t cell) const { return cell >> n_; }
    unsigned axes_of(std::uint64_t cell) const { return static_cast<unsigned>(cell) & full(); }
    std::uint64_t coordinate(std::uint64_t vertex, int axis) const {
        // Vertex numbers fit in 32 bits, whose division is the faster.
        const std::uint32_t v = static_cast<std::uint32_t>(vertex);
        return v / static_cast<std::uint32_t>(vstride_[axis]) %
               static_cast<std::uint32_t>(vsize_[axis]);
    }
    // The place of vertex k's lowest element around in the element ranks.
    std::uint64_t element_at(const std::uint64_t* k) const {
        std::uint64_t at = 0;
        for (int i = 0; i < n_; ++i) at += k[i] * sstride_[i];
        return at;
    }

    // Calls f(vertex, rank) for every cell open along the axes of `open`, in
    // increasing order of its vertex.
    template <class F>
    void for_each(unsigned open, F&& f) const {
        std::vector<std::uint64_t> count(n_), k(n_, 0);
        for (int i = 0; i < n_; ++i) {
            count[i] = vsize_[i] - (open >> i & 1);
            if (count[i] == 0) return;
        }
        std::vector<std::uint64_t> around = around_offsets(open);
        std::uint64_t sbase = top_ ? open_shift(open) : 0, vbase = 0;
        const std::uint64_t inner = count[n_ - 1];
        for (;;) {
            for (std::uint64_t t = 0; t < inner; ++t) f(vbase + t, rank_at(sbase + t, around));
            int i = n_ - 2;
            for (; i >= 0; --i) {
                vbase += vstride_[i];
                sbase += sstride_[i];
                if (++k[i] < count[i]) break;
                vbase -= vstride_[i] * count[i];
                sbase -= sstride_[i] * count[i];
                k[i] = 0;
            }
            if (i < 0) return;
        }
    }

    // Calls f(vertex, k, at) for every vertex in increasing order: k its
    // coordinates, at the place of its lowest element around in the ranks
    // of the elements (the frame included).
    template <class F>
    void walk(F&& f) const {
        std::vector<std::uint64_t> k(n_, 0);
        const std::uint64_t inner = vsize_[n_ - 1];
        std::uint64_t at = 0;
        for (std::uint64_t v = 0; v < vertices_;) {
            for (k[n_ - 1] = 0; k[n_ - 1] < inner; ++k[n_ - 1]) f(v++, k.data(), at++);
            k[n_ - 1] = 0;
            at -= inner;
            for (int i = n_ - 2; i >= 0; --i) {
                at += sstride_[i];
                if (++k[i] < vsize_[i]) break;
                at -= sstride_[i] * vsize_[i];
                k[i] = 0;
            }
        }
    }

    // The places, from a vertex's, of the elements whose ranks make the rank
    // of a cell open along `open` at that vertex.
    std::vector<std::uint64_t> around(unsigned open) const {
        std::vector<std::uint64_t> offsets = around_offsets(open);
        const std::uint64_t shift = top_ ? open_shift(open) : 0;
        for (std::uint64_t& o : offsets) o += shift;
        return offsets;
    }
    // The rank of a cell from the places of its elements.
    std::uint32_t rank_at(std::uint64_t at, const std::vector<std::uint64_t>& around) const {
        return top_ ? gather(at, around,
                             [](std::uint32_t a, std::uint32_t b) { return std::min(a, b); })
                    : gather(at, around,
                             [](std::uint32_t a, std::uint32_t b) { return std::max(a, b); });
    }
    std::uint64_t element_stride(int axis) const { return sstride_[axis]; }

    // Calls f(vertex, on_upper_end) for every vertex in increasing order,
    // on_upper_end when some coordinate is the last of its axis.
    template <class F>
    void for_each_vertex(F&& f) const {
        std::vector<std::uint64_t> k(n_, 0);
        const std::uint64_t inner = vsize_[n_ - 1];
        int ends = 0;  // axes but the last at their last coordinate
        for (int i = 0; i + 1 < n_; ++i) ends += vsize_[i] == 1;
        for (std::uint64_t v = 0; v < vertices_;) {
            for (std::uint64_t t = 0; t + 1 < inner; ++t) f(v++, ends > 0);
            f(v++, true);
            for (int i = n_ - 2; i >= 0; --i) {
                if (k[i] + 1 == vsize_[i]) --ends;
                if (++k[i] < vsize_[i]) {
                    if (k[i] + 1 == vsize_[i]) ++ends;
                    break;
                }
                k[i] = 0;
                if (vsize_[i] == 1) ++ends;
            }
        }
    }

    // The rank of cell (vertex, open), whose vertex has coordinates k.
    std::uint32_t rank(const std::uint64_t* k, unsigned open) const {
        std::uint64_t at = top_ ? open_shift(open) : 0;
        for (int i = 0; i < n_; ++i) at += k[i] * sstride_[i];
        // The axes with two elements around the cell: for top cells the
        // closed ones, for points the open ones.
        const unsigned two = top_ ? ~open & full() : open;
        std::uint32_t r = source_[at];
        for (unsigned sub = two; sub != 0; sub = (sub - 1) & two) {
            std::uint64_t off = 0;
            for (int i = 0; i < n_; ++i)
                if (sub >> i & 1) off += sstride_[i];
            r = top_ ? std::min(r, source_[at + off]) : std::max(r, source_[at + off]);
        }
        return r;
    }

    void coordinates(std::uint64_t vertex, std::uint64_t* k) const {
        for (int i = 0; i < n_; ++i) k[i] = coordinate(vertex, i);
    }

    // The cell as a row of axis keys.
    void keys(std::uint64_t cell, key* row) const {
        const std::uint64_t v = vertex_of(cell);
        const unsigned open = axes_of(cell);
        for (int i = 0; i < n_; ++i) {
            const int c = static_cast<int>(coordinate(v, i));
            row[i] = open >> i & 1 ? cellset::interval(c) : cellset::point(c);
        }
    }

private:
    // The ranks at the places, folded by `pick`; the usual counts unrolled.
    template <class Pick>
    std::uint32_t gather(std::uint64_t at, const std::vector<std::uint64_t>& around,
                         Pick pick) const {
        const std::uint32_t* s = source_.data() + at;
        const std::uint64_t* o = around.data();
        switch (around.size()) {
        case 1: return s[o[0]];
        case 2: return pick(s[o[0]], s[o[1]]);
        case 4: return pick(pick(s[o[0]], s[o[1]]), pick(s[o[2]], s[o[3]]));
        case 8:
            return pick(pick(pick(s[o[0]], s[o[1]]), pick(s[o[2]], s[o[3]])),
                        pick(pick(s[o[4]], s[o[5]]), pick(s[o[6]], s[o[7]])));
        default: break;
        }
        std::uint32_t r = s[o[0]];
        for (std::size_t k = 1; k < around.size(); ++k) r = pick(r, s[o[k]]);
        return r;
    }

    // Top cells: the element of an open axis k is element k, at k+1 in the frame.
    std::uint64_t open_shift(unsigned open) const {
        std::uint64_t s = 0;
        for (int i = 0; i < n_; ++i)
            if (open >> i & 1) s += sstride_[i];
        return s;
    }

    std::vector<std::uint64_t> around_offsets(unsigned open) const {
        const unsigned two = top_ ? ~open & full() : open;
        std::vector<std::uint64_t> offsets = {0};
        for (int i = 0; i < n_; ++i) {
            if (!(two >> i & 1)) continue;
            const std::size_t had = offsets.size();
            for (std::size_t j = 0; j < had; ++j) offsets.push_back(offsets[j] + sstride_[i]);
        }
        return offsets;
    }

    int n_;
    bool top_;
    std::vector<std::uint64_t> vsize_, vstride_;
    std::uint64_t vertices_ = 0;
    std::vector<std::uint32_t> source_;  // element ranks, framed for top cells
    std::vector<std::uint64_t> sstride_;
};

// Union-find whose roots are the oldest members of their sets. A node enters
// at its rank, and of two nodes of one rank the one of the lower index first;
// the rank sits beside the parent, so that a root's age costs no other read.
class oldest_roots {
public:
    explicit oldest_roots(std::size_t size) : nodes_(size) {
        for (std::size_t i = 0; i < size; ++i)
            nodes_[i] = {static_cast<std::uint32_t>(i), never_rank};
    }
    void set_rank(std::uint32_t x, std::uint32_t rank) { nodes_[x].rank = rank; }
    std::uint32_t rank(std::uint32_t x) const { return nodes_[x].rank; }
    bool older(std::uint32_t x, std::uint32_t y) const {
        return nodes_[x].rank < nodes_[y].rank || (nodes_[x].rank == nodes_[y].rank && x < y);
    }
    std::uint32_t find(std::uint32_t x) {
        return root_of([this](std::uint32_t v) -> std::uint32_t& { return nodes_[v].parent; }, x);
    }
    // Hangs `younger`, a root, under `older`, any member of an older set.
    void join(std::uint32_t younger, std::uint32_t older) { nodes_[younger].parent = older; }

private:
    struct node {
        std::uint32_t parent, rank;
    };
    std::vector<node> nodes_;
};

class grid_persistence {
public:
    grid_persistence(const cubical_grid& grid, prime_field field)
        : g_(grid), field_(field), loop_edges_(grid.vertices() << grid.axes()) {
        // 3^n places in all.
        if (grid.axes() <= 12)
            for (unsigned open = 0; open <= grid.full(); ++open)
                around_.push_back(grid.around(open));
    }

    std::vector<raw_pair> run() {
        const int n = g_.axes();
        settled_.assign(g_.vertices() << n, false);
        oldest_roots points(g_.vertices());
        g_.for_each(0, [&](std::uint64_t v, std::uint32_t r) {
            points.set_rank(static_cast<std::uint32_t>(v), r);
        });
        std::vector<bool> met(g_.vertices(), false);
        settle_points(points, met);
        if (n == 1) {
            components(sorted_cells(1), points, met);
            return std::move(pairs_);
        }
        const std::uint64_t frame = g_.vertex_stride(0);
        oldest_roots tops(g_.vertices() + frame + 1);
        frame_tops(tops);
        settle_tops(tops);
        if (n == 3 && !around_.empty()) settle_loops();
        std::vector<std::uint64_t> edges = sorted_cells(1);
        components(edges, points, met);
        if (n > 2) {
            edges.clear();
            edges.shrink_to_fit();
        }
        std::vector<std::uint64_t> facets = n == 2 ? std::move(edges) : sorted_cells(n - 1);
        std::vector<std::uint64_t> columns = cavities(facets, tops);
        facets.clear();
        facets.shrink_to_fit();
        std::vector<bool>().swap(settled_);
        if (n == 3 && !around_.empty()) {
            fill_loops(columns);
            return std::move(pairs_);
        }
        // The dimensions between, from the top down: the cells a reduction
        // pairs as rows are skipped as columns one dimension lower.
        std::vector<bool> paired;
        for (int d = n - 2; d >= 1; --d) {
            if (d < n - 2) columns = unpaired_cells(d + 1, paired);
            paired.assign(g_.vertices() << n, false);
            reduce(d, columns, paired);
        }
        return std::move(pairs_);
    }

private:
    void add_pair(int dim, std::uint64_t creator_key, std::uint64_t destroyer_key, bool dies) {
        const std::uint32_t birth = rank_of(creator_key);
        const std::uint32_t death = dies ? rank_of(destroyer_key) : never_rank;
        if (birth == death || birth == never_rank) return;
        pairs_.push_back({birth, death, cell_of(creator_key),
                          dies && death != never_rank ? cell_of(destroyer_key) : no_cell, dim});
    }

    // The order keys of the cells of dimension d, in filtration order.
    std::vector<std::uint64_t> sorted_cells(int d) const {
        std::vector<std::uint64_t> keys;
        for (unsigned open = 0; open <= g_.full(); ++open) {
            if (__builtin_popcount(open) != d) continue;
            g_.for_each(open, [&](std::uint64_t v, std::uint32_t r) {
                const std::uint64_t cell = g_.cell(v, open);
                if (settled_.empty() || !settled_[cell]) keys.push_back(order_key(r, cell));
            });
        }
        sort_keys(keys, 0, false);
        return keys;
    }

    // The pairs each vertex settles on its own: a vertex whose first edge
    // leads to an older vertex dies there (an apparent pair). It joins that
    // vertex at once, and the edge is left out of the sorted edges.
    void settle_points(oldest_roots& points, std::vector<bool>& met) {
        const int n = g_.axes();
        std::vector<std::vector<std::uint64_t>> edge(n);
        for (int i = 0; i < n; ++i) edge[i] = g_.around(1u << i);
        g_.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
            std::uint64_t first = UINT64_MAX, other = 0;
            for (int i = 0; i < n; ++i) {
                if (k[i] + 1 < g_.vertex_size(i)) {
                    const std::uint64_t key =
                        order_key(g_.rank_at(at, edge[i]), g_.cell(v, 1u << i));
                    if (key < first) first = key, other = v + g_.vertex_stride(i);
                }
                if (k[i] > 0) {
                    const std::uint64_t key =
                        order_key(g_.rank_at(at - g_.element_stride(i), edge[i]),
                                  g_.cell(v - g_.vertex_stride(i), 1u << i));
                    if (key < first) first = key, other = v - g_.vertex_stride(i);
                }
            }
            const std::uint32_t p = static_cast<std::uint32_t>(v),
                                q = static_cast<std::uint32_t>(other);
            if (first == UINT64_MAX || !points.older(q, p)) return;
            add_pair(0, order_key(points.rank(p), g_.cell(v, 0)), first, true);
            points.join(p, q);
            met[p] = true;
            met[q] = true;
            settled_[cell_of(first)] = true;
        });
    }

    // In three axes, the pairs each edge settles on its own: an edge whose
    // first square has it as its last edge makes the loop that square fills
    // (an apparent pair). The edge is a loop edge left out of the sorted
    // edges, the square a column that needs no reduction, left out of the
    // sorted squares.
    void settle_loops() {
        const int n = g_.axes();
        g_.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
            for (int i = 0; i < n; ++i) {
                if (k[i] + 1 == g_.vertex_size(i)) continue;
                const std::uint64_t edge =
                    order_key(g_.rank_at(at, around_[1u << i]), g_.cell(v, 1u << i));
                std::uint64_t first = UINT64_MAX, first_at = 0, first_vertex = 0;
                for (int j = 0; j < n; ++j) {
                    if (j == i) continue;
                    const unsigned open = 1u << i | 1u << j;
                    if (k[j] > 0) {
                        const std::uint64_t key =
                            order_key(g_.rank_at(at - g_.element_stride(j), around_[open]),
                                      g_.cell(v - g_.vertex_stride(j), open));
                        if (key < first)
                            first = key, first_at = at - g_.element_stride(j),
                            first_vertex = v - g_.vertex_stride(j);
                    }
                    if (k[j] + 1 < g_.vertex_size(j)) {
                        const std::uint64_t key =
                            order_key(g_.rank_at(at, around_[open]), g_.cell(v, open));
                        if (key < first) first = key, first_at = at, first_vertex = v;
                    }
                }
                if (first == UINT64_MAX) continue;
                // Is the edge the last of the square's four?
                const unsigned open = g_.axes_of(cell_of(first));
                bool last = true;
                for (int a = 0; a < n && last; ++a) {
                    if (!(open >> a & 1)) continue;
                    const unsigned side = open & ~(1u << a);
                    for (int upper = 0; upper < 2 && last; ++upper) {
                        const std::uint64_t key = order_key(
                            g_.rank_at(first_at + (upper ? g_.element_stride(a) : 0),
                                       around_[side]),
                            g_.cell(first_vertex + (upper ? g_.vertex_stride(a) : 0), side));
                        last = key <= edge;
                    }
                }
                if (!last) continue;
                add_pair(1, edge, first, true);
                loop_edges_.insert(cell_of(edge));
                settled_[cell_of(edge)] = true;
                settled_[cell_of(first)] = true;
                settled_loops_.push_back({edge, first});
            }
        });
    }

    // The dual nodes: top cell (v, all axes) is node v + frame, where frame is
    // the stride of axis 0. The nodes of the vertices on an upper end of an
    // axis, and the frame below vertex 0, stand for the outside: they hang
    // under one root, the last node, older in the reverse order than every
    // top cell. So both top cells at an (n-1)-cell are found without a
    // coordinate.
    void frame_tops(oldest_roots& tops) const {
        const std::uint64_t frame = g_.vertex_stride(0);
        const std::uint32_t outside = static_cast<std::uint32_t>(g_.vertices() + frame);
        for (std::uint32_t u = 0; u < frame; ++u) tops.join(u, outside);
        g_.for_each_vertex([&](std::uint64_t v, bool on_upper_end) {
            if (on_upper_end) tops.join(static_cast<std::uint32_t>(v + frame), outside);
        });
        g_.for_each(g_.full(), [&](std::uint64_t v, std::uint32_t r) {
            tops.set_rank(static_cast<std::uint32_t>(v + frame), r);
        });
    }

    // The pairs each top cell settles on its own: a top cell that is the
    // oldest at its last facet fills the class that facet made (an apparent
    // pair). In the reverse order it joins the top cell beyond at once, and
    // the facet is left out of the sorted facets.
    void settle_tops(oldest_roots& tops) {
        const int n = g_.axes();
        const std::uint64_t frame = g_.vertex_stride(0);
        const std::uint32_t outside = static_cast<std::uint32_t>(g_.vertices() + frame);
        std::vector<std::vector<std::uint64_t>> facet(n);
        for (int i = 0; i < n; ++i) facet[i] = g_.around(g_.full() & ~(1u << i));
        g_.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
            for (int i = 0; i < n; ++i)
                if (k[i] + 1 == g_.vertex_size(i)) return;
            std::uint64_t last = 0;
            std::uint32_t beyond = outside;
            for (int i = 0; i < n; ++i) {
                const unsigned open = g_.full() & ~(1u << i);
                const std::uint64_t lower = order_key(g_.rank_at(at, facet[i]), g_.cell(v, open));
                if (lower >= last)
                    last = lower,
                    beyond = k[i] > 0 ? static_cast<std::uint32_t>(v - g_.vertex_stride(i) + frame)
                                      : outside;
                const std::uint64_t upper =
                    order_key(g_.rank_at(at + g_.element_stride(i), facet[i]),
                              g_.cell(v + g_.vertex_stride(i), open));
                if (upper >= last)
                    last = upper,
                    beyond = k[i] + 2 < g_.vertex_size(i)
                                 ? static_cast<std::uint32_t>(v + g_.vertex_stride(i) + frame)
                                 : outside;
            }
            const std::uint32_t top = static_cast<std::uint32_t>(v + frame);
            if (beyond != outside && !tops.older(top, beyond)) return;
            add_pair(n - 1, last, order_key(tops.rank(top), g_.cell(v, g_.full())), true);
            tops.join(top, beyond);
            settled_[cell_of(last)] = true;
        });
    }

    // Dimension 0: an edge that joins two components ends the younger one;
    // one that does not closes a loop. An edge that is the first of its
    // younger end to enter ends that end's component, a single point, with
    // no search.
    void components(const std::vector<std::uint64_t>& edges, oldest_roots& sets,
                    std::vector<bool>& met) {
        auto vertex_key = [&](std::uint32_t v) { return order_key(sets.rank(v), g_.cell(v, 0)); };
        for (std::uint64_t e : edges) {
            const std::uint64_t cell = cell_of(e);
            const std::uint32_t v = static_cast<std::uint32_t>(g_.vertex_of(cell));
            const std::uint32_t w =
                v + static_cast<std::uint32_t>(g_.vertex_stride(__builtin_ctz(g_.axes_of(cell))));
            const bool first_v = !met[v], first_w = !met[w];
            met[v] = true;
            met[w] = true;
            if (first_v || first_w) {
                const std::uint32_t young = sets.older(v, w) ? w : v;
                if (young == v ? first_v : first_w) {
                    add_pair(0, vertex_key(young), e, true);
                    sets.join(young, young == v ? w : v);
                    continue;
                }
            }
            std::uint32_t a = sets.find(v), b = sets.find(w);
            if (a == b) {
                loop_edges_.insert(cell);
                if (g_.axes() == 3) loops_.push_back(e);
                continue;
            }
            if (sets.older(a, b)) std::swap(a, b);
            add_pair(0, vertex_key(a), e, true);
            sets.join(a, b);
        }
        add_pair(0, vertex_key(sets.find(0)), 0, false);
    }

    // The top dimension by duality: in the reverse order, a cell of
    // dimension n-1 that joins two parts of the dual graph fills the class it
    // made with the part's oldest top cell; one that joins nothing is a
    // column of the reduction below, returned in filtration order.
    std::vector<std::uint64_t> cavities(const std::vector<std::uint64_t>& facets,
                                        oldest_roots& sets) {
        const int n = g_.axes();
        const std::uint64_t frame = g_.vertex_stride(0);
        auto top_key = [&](std::uint32_t u) {
            return order_key(sets.rank(u), g_.cell(u - frame, g_.full()));
        };
        std::vector<std::uint64_t> negative;
        for (std::size_t j = facets.size(); j-- > 0;) {
            const std::uint64_t cell = cell_of(facets[j]);
            const std::uint64_t v = g_.vertex_of(cell);
            const int axis = __builtin_ctz(~g_.axes_of(cell) & g_.full());
            std::uint32_t a = sets.find(static_cast<std::uint32_t>(v + frame));
            std::uint32_t b =
                sets.find(static_cast<std::uint32_t>(v + frame - g_.vertex_stride(axis)));
            if (a == b) {
                if (n > 2) negative.push_back(facets[j]);
                continue;
            }
            // The older in the filtration dies: it is the younger in the reverse order.
            if (sets.older(b, a)) std::swap(a, b);
            add_pair(n - 1, facets[j], top_key(a), true);
            sets.join(a, b);
        }
        std::reverse(negative.begin(), negative.end());
        return negative;
    }

    // The cells of dimension d not paired by the reduction above, in filtration order.
    std::vector<std::uint64_t> unpaired_cells(int d, const std::vector<bool>& paired) const {
        std::vector<std::uint64_t> keys = sorted_cells(d);
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [&](std::uint64_t k) { return paired[cell_of(k)]; }),
                   keys.end());
        return keys;
    }

    // The boundary of cell `column` (dimension d+1) into its rows; in
    // dimension 1 only the edges that close a loop, indexed among them, and
    // above by their cell numbers.
    void boundary(int d, std::uint64_t column, std::vector<column_entry>& out) const {
        const int n = g_.axes();
        out.clear();
        const std::uint64_t v = g_.vertex_of(column);
        const unsigned open = g_.axes_of(column);
        std::uint64_t k[32];
        g_.coordinates(v, k);
        const std::uint64_t at = g_.element_at(k);
        int sign = 1;
        for (int i = 0; i < n; ++i) {
            if (!(open >> i & 1)) continue;
            const unsigned facet = open & ~(1u << i);
            for (int upper = 0; upper < 2; ++upper) {
                const std::uint64_t cell = g_.cell(v + (upper ? g_.vertex_stride(i) : 0), facet);
                if (d == 1 && !loop_edges_.contains(cell)) continue;
                std::uint32_t r;
                if (!around_.empty()) {
                    r = g_.rank_at(at + (upper ? g_.element_stride(i) : 0), around_[facet]);
                } else {
                    k[i] += static_cast<std::uint64_t>(upper);
                    r = g_.rank(k, facet);
                    k[i] -= static_cast<std::uint64_t>(upper);
                }
                const std::uint32_t index =
                    d == 1 ? loop_edges_.rank(cell) : static_cast<std::uint32_t>(cell);
                out.push_back({order_key(r, cell), index, field_.of(upper ? sign : -sign)});
            }
            sign = -sign;
        }
    }

    // The coboundary of a loop edge into the squares that fill a loop: the
    // rows by their keys reversed, so that the oldest square is the pivot.
    void coboundary(std::uint64_t edge, std::vector<column_entry>& out) const {
        const int n = g_.axes();
        out.clear();
        const std::uint64_t v = g_.vertex_of(edge);
        const int i = __builtin_ctz(g_.axes_of(edge));
        std::uint64_t k[32];
        g_.coordinates(v, k);
        const std::uint64_t at = g_.element_at(k);
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const unsigned open = 1u << i | 1u << j;
            // The edge is the lower facet across axis j of the square at v,
            // the upper one of the square below; the sign of axis j's facets
            // is that of its place among the square's open axes.
            const int sign = j > i ? -1 : 1;
            for (int upper = 0; upper < 2; ++upper) {
                if (upper ? k[j] == 0 : k[j] + 1 == g_.vertex_size(j)) continue;
                const std::uint64_t sv = upper ? v - g_.vertex_stride(j) : v;
                const std::uint64_t square = g_.cell(sv, open);
                if (!filling_squares_.contains(square)) continue;
                const std::uint32_t r =
                    g_.rank_at(upper ? at - g_.element_stride(j) : at, around_[open]);
                out.push_back({~order_key(r, square), filling_squares_.rank(square),
                               field_.of(upper ? sign : -sign)});
            }
        }
    }

    // Dimension 1 of three axes by cohomology: the loop edges from the
    // youngest, each reduced against the younger ones on the oldest square
    // of its coboundary, the squares cut to those that fill a loop (a square
    // that fills a cavity is never a pivot here). A loop edge that settled
    // its square is known beforehand.
    void fill_loops(const std::vector<std::uint64_t>& negative_squares) {
        filling_squares_ = bit_set(g_.vertices() << g_.axes());
        for (std::uint64_t q : negative_squares) filling_squares_.insert(cell_of(q));
        for (const auto& [edge, square] : settled_loops_) filling_squares_.insert(cell_of(square));
        filling_squares_.count();
        column_reducer reducer(field_, filling_squares_.members());
        for (const auto& [edge, square] : settled_loops_)
            reducer.claim(filling_squares_.rank(cell_of(square)), cell_of(edge));
        const auto column_of = [&](std::uint64_t edge, std::vector<column_entry>& out) {
            coboundary(edge, out);
        };
        column_entry pivot{};
        for (std::size_t j = loops_.size(); j-- > 0;)
            if (reducer.reduce(cell_of(loops_[j]), column_of, pivot))
                add_pair(1, loops_[j], ~pivot.row, true);
    }

    void reduce(int d, const std::vector<std::uint64_t>& columns, std::vector<bool>& paired) {
        if (d == 1) loop_edges_.count();
        column_reducer reducer(field_, d == 1 ? loop_edges_.members() : g_.vertices() << g_.axes());
        const auto column_of = [&](std::uint64_t cell, std::vector<column_entry>& out) {
            boundary(d, cell, out);
        };
        if (d == 1)
            for (const auto& [edge, square] : settled_loops_)
                reducer.claim(loop_edges_.rank(cell_of(edge)), cell_of(square));
        column_entry pivot{};
        for (std::uint64_t c : columns) {
            if (!reducer.reduce(cell_of(c), column_of, pivot)) continue;
            paired[cell_of(pivot.row)] = true;
            add_pair(d, pivot.row, c, true);
        }
    }

    const cubical_grid& g_;
    prime_field field_;
    bit_set loop_edges_;                // edges that close a loop
    std::vector<std::uint64_t> loops_;  // three axes: the keys of the loop edges left to reduce
    bit_set filling_squares_;           // three axes: the squares that fill a loop
    std::vector<std::vector<std::uint64_t>> around_;  // g_.around(open) by open, for few axes
    // Edges and squares that settle each other: (edge, square) order keys.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> settled_loops_;
    std::vector<bool> settled_;  // cells paired by their neighbourhood
    std::vector<raw_pair> pairs_;
};

}  // namespace

result<diagram> pairs_of_whole_grid(value_grid grid, construction how, std::uint32_t p) {
    diagram out;
    out.embedding = static_cast<int>(grid.shape.size());
    out.format = grid.format;
    if (grid.shape.empty() || grid.elements() == 0) return out;
    // Cell numbers are 32 bits: vertices * 2^n of them.
    const int n = out.embedding;
    std::uint64_t cells = std::uint64_t{1} << std::min(n, 40);
    for (std::uint32_t s : grid.shape) {
        cells *= std::uint64_t{s} + (how == construction::top_cells ? 1 : 0);
        if (n > 31 || cells > UINT32_MAX) break;
    }
    if (n > 31 || cells > UINT32_MAX)
        return refusal{"Impossible to compute the persistence: the grid has too many cells."};
    std::vector<std::uint64_t> values;
    std::vector<std::uint32_t> ranks = ranks_of(grid, values);
    std::vector<std::uint64_t>().swap(grid.values);
    std::vector<bool>().swap(grid.absent);
    const cubical_grid cubes(grid, how, std::move(ranks));
    std::vector<raw_pair> raw = grid_persistence(cubes, prime_field(p)).run();
    out.values = std::move(values);
    out.pairs.reserve(raw.size());
    out.cells.resize(2 * raw.size() * static_cast<std::size_t>(n));
    std::uint32_t row = 0;
    for (const raw_pair& r : raw) {
        persistence_pair pair{r.dim, r.birth, r.death, row, persistence_pair::never};
        cubes.keys(r.creator, &out.cells[static_cast<std::size_t>(row++) * n]);
        if (r.destroyer != no_cell) {
            pair.destroyer = row;
            cubes.keys(r.destroyer, &out.cells[static_cast<std::size_t>(row++) * n]);
        }
        out.pairs.push_back(pair);
    }
    std::vector<raw_pair>().swap(raw);
    out.cells.resize(static_cast<std::size_t>(row) * n);
    out.cells.shrink_to_fit();
    sort_pairs(out);
    return out;
}

}  // namespace vormel
