// The persistence of a grid of values. Its cells are numbers, never a list:
// cell (v, a) is the cell whose lowest vertex has index v in the vertex
// lattice and which is open along the axes of the bits of a; its number is
// v * 2^n + a. Its value is the rank of its value among the values of the
// grid, found from the ranks of the elements around it when it is needed.
//
// The pairs come in five phases, each a function from what the phase before
// found to its own:
//
// 1. The values become a filtration order: each element's rank among the
//    distinct values that enter.
// 2. The pairs each neighbourhood settles on its own (apparent pairs: a
//    vertex and its first edge, a top cell and its last facet, in three axes
//    an edge and its first square) are taken in passes over the grid, and
//    their cells left out of what follows.
// 3. Dimension 0 by union-find on the edges in filtration order.
// 4. The top dimension by union-find on the dual graph (top cells and the
//    outside, joined by the cells of dimension n-1) in the reverse order.
// 5. Only the dimensions between are left to a column reduction: in three
//    axes dimension 1 by cohomology, the loop edges against the squares that
//    fill a loop; in more axes by homology from the top down, the columns of
//    cells already paired skipped (they reduce to zero) and, in dimension 1,
//    the rows cut to the edges that close a loop (the others are never a
//    pivot).
//
// Elements that never enter make cells at the value "never", after every
// value; the grid is then whole, so that every class of the cells that do
// enter but one is filled at some value or at never. Classes born at never
// are not classes of the filtration and are dropped.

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

// The key of a cell in the filtration order within its dimension: its rank,
// then its number.
std::uint64_t order_key(std::uint32_t rank, std::uint64_t cell) {
    return std::uint64_t{rank} << 32 | cell;
}
std::uint32_t cell_of(std::uint64_t key) { return static_cast<std::uint32_t>(key); }
std::uint32_t rank_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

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
            tabulate_places();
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
        tabulate_places();
    }

    int axes() const { return n_; }
    unsigned full() const { return (1u << n_) - 1; }
    std::uint64_t vertices() const { return vertices_; }
    // The number of cell numbers: 2^n for each vertex.
    std::uint64_t cells() const { return vertices_ << n_; }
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
    // around(open) for every `open`, kept for grids of up to 12 axes (3^n
    // places in all); none kept for more.
    bool has_places() const { return !places_.empty(); }
    const std::vector<std::uint64_t>& places(unsigned open) const { return places_[open]; }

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

    // The element that gives the cell its rank, by its index in C order of
    // the grid: of the elements around the cell (places(open)) the least
    // rank for top cells, the greatest for points, of equal ranks the lowest
    // place, which is the lowest index. A top cell's frame never enters, so
    // it is never the least of a cell that does.
    std::uint64_t element_of(std::uint64_t cell) const {
        std::uint64_t k[32];
        coordinates(vertex_of(cell), k);
        const std::uint64_t at = element_at(k);
        const unsigned open = axes_of(cell);
        const std::vector<std::uint64_t> made =
            has_places() ? std::vector<std::uint64_t>() : around(open);
        const std::vector<std::uint64_t>& offsets = has_places() ? places(open) : made;
        std::uint64_t best = at + offsets[0];
        for (std::size_t j = 1; j < offsets.size(); ++j) {
            const std::uint64_t place = at + offsets[j];
            const std::uint32_t r = source_[place], b = source_[best];
            if ((top_ ? r < b : r > b) || (r == b && place < best)) best = place;
        }
        if (!top_) return best;
        // The place among the framed ranks as the index in the grid.
        std::uint64_t index = 0;
        for (int i = 0; i < n_; ++i)
            index = index * (vsize_[i] - 1) + (best / sstride_[i] % (vsize_[i] + 1) - 1);
        return index;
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

    void tabulate_places() {
        if (n_ <= 12)
            for (unsigned open = 0; open <= full(); ++open) places_.push_back(around(open));
    }

    int n_;
    bool top_;
    std::vector<std::uint64_t> vsize_, vstride_;
    std::uint64_t vertices_ = 0;
    std::vector<std::uint32_t> source_;  // element ranks, framed for top cells
    std::vector<std::uint64_t> sstride_;
    std::vector<std::vector<std::uint64_t>> places_;  // around(open) by open
};

// A pair of the filtration by cell numbers and value ranks.
struct raw_pair {
    std::uint32_t birth, death;
    std::uint32_t creator, destroyer;  // destroyer: no_cell for none
    int dim;
};
// Cell numbers are below 2^32 - 1.
constexpr std::uint32_t no_cell = UINT32_MAX;

// The pairs a phase finds, by the order keys of their cells. A class born
// and filled at one value, or born at never, is no class of the filtration
// and is left out.
struct pair_list {
    std::vector<raw_pair> pairs;

    // The class the creator makes and the destroyer fills.
    void add(int dim, std::uint64_t creator, std::uint64_t destroyer) {
        const std::uint32_t birth = rank_of(creator), death = rank_of(destroyer);
        if (birth == death || birth == never_rank) return;
        pairs.push_back({birth, death, cell_of(creator),
                         death != never_rank ? cell_of(destroyer) : no_cell, dim});
    }
    // A class that is never filled.
    void add(int dim, std::uint64_t creator) {
        const std::uint32_t birth = rank_of(creator);
        if (birth == never_rank) return;
        pairs.push_back({birth, never_rank, cell_of(creator), no_cell, dim});
    }
};

// Phase 1. The values as a filtration order: the rank of every element among
// the distinct values that enter (never_rank for an element that never
// enters), and the keys of those values, increasing. The keys order the
// values exactly, in their own type.
struct filtration_order {
    std::vector<std::uint32_t> ranks;
    std::vector<std::uint64_t> values;
};

// The phases of the pairs as they are told: "persistence 3/5 dimension 0".
enum class stage { order = 1, apparent, dimension_zero, top, between };
constexpr int stages = 5;

phase phase_of(stage s, std::string detail) {
    return {"persistence", static_cast<int>(s), stages, std::move(detail)};
}

// A phase told begun at once and done at its end, and in between by its
// loops, every few thousand of their items, or at its own steps.
class told_phase {
public:
    told_phase(progress& to, phase now) : to_(to), now_(std::move(now)) { to_.tell(now_, 0); }
    told_phase(const told_phase&) = delete;
    told_phase& operator=(const told_phase&) = delete;
    // The count of a loop of `items` that makes the whole phase.
    phase_progress steps(std::size_t items) const { return phase_progress(to_, now_, items); }
    void share(double done) const { to_.tell(now_, done); }
    void end() const { to_.tell(now_, 1); }

private:
    progress& to_;
    phase now_;
};

// The first element of chunk c of `parts` over `count` elements.
std::size_t chunk_begin(std::size_t count, std::size_t parts, std::size_t c) {
    return count / parts * c + std::min(c, count % parts);
}

// The elements are taken in chunks, one a part, each writing its own share
// of the keys and of the ranks where the counts before it say: the same
// arrays as on one thread.
filtration_order order_of(const value_grid& grid, thread_count threads, progress& shown) {
    const std::size_t count = grid.values.size();
    const told_phase told(shown, phase_of(stage::order, "value order"));
    const std::size_t parts =
        threads.value() > 1 && count >= parallel_sort_keys ? threads.value() : 1;
    const auto enters_at = [&](std::size_t i) {
        return enters(grid.values[i], grid.format) && (grid.absent.empty() || !grid.absent[i]);
    };
    // The keys of the elements that enter, each with its element.
    std::vector<std::size_t> before(parts + 1, 0);
    if (parts > 1)
        run_parts(parts, threads, [&](std::size_t c) {
            std::size_t n = 0;
            for (std::size_t i = chunk_begin(count, parts, c); i < chunk_begin(count, parts, c + 1);
                 ++i)
                n += enters_at(i);
            before[c + 1] = n;
        });
    else
        before[1] = count;
    for (std::size_t c = 0; c < parts; ++c) before[c + 1] += before[c];
    std::vector<std::uint64_t> keys(before[parts]);
    std::vector<std::uint32_t> index(before[parts]);
    std::vector<std::size_t> taken(parts);
    run_parts(parts, threads, [&](std::size_t c) {
        std::size_t at = before[c];
        for (std::size_t i = chunk_begin(count, parts, c); i < chunk_begin(count, parts, c + 1);
             ++i) {
            if (!enters_at(i)) continue;
            keys[at] = grid.values[i];
            index[at++] = static_cast<std::uint32_t>(i);
        }
        taken[c] = at;
    });
    // On one thread every element was given room.
    keys.resize(taken[parts - 1]);
    index.resize(taken[parts - 1]);
    told.share(0.25);
    sort_keys(keys, index, threads);
    told.share(0.75);
    // The ranks: each chunk of the sorted keys starts at the count of the
    // distinct values before it.
    const std::size_t sorted = keys.size();
    const std::size_t rank_parts =
        threads.value() > 1 && sorted >= parallel_sort_keys ? threads.value() : 1;
    const auto first_of_value = [&](std::size_t j) { return j == 0 || keys[j] != keys[j - 1]; };
    std::vector<std::size_t> values_before(rank_parts + 1, 0);
    run_parts(rank_parts, threads, [&](std::size_t c) {
        std::size_t n = 0;
        for (std::size_t j = chunk_begin(sorted, rank_parts, c);
             j < chunk_begin(sorted, rank_parts, c + 1); ++j)
            n += first_of_value(j);
        values_before[c + 1] = n;
    });
    for (std::size_t c = 0; c < rank_parts; ++c) values_before[c + 1] += values_before[c];
    filtration_order order{std::vector<std::uint32_t>(count, never_rank),
                           std::vector<std::uint64_t>(values_before[rank_parts])};
    run_parts(rank_parts, threads, [&](std::size_t c) {
        std::size_t values = values_before[c];
        for (std::size_t j = chunk_begin(sorted, rank_parts, c);
             j < chunk_begin(sorted, rank_parts, c + 1); ++j) {
            if (first_of_value(j)) order.values[values++] = keys[j];
            order.ranks[index[j]] = static_cast<std::uint32_t>(values - 1);
        }
    });
    told.end();
    return order;
}

// Union-find whose roots are the oldest members of their sets. A node enters
// at its rank, and of two nodes of one rank the one of the lower index first;
// the rank sits beside the parent, so that a root's age costs no other read.
class oldest_roots {
public:
    oldest_roots() = default;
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

// How the dimensions between 0 and the top are reduced (phase 5), and so
// what the phases before keep for it: in one and two axes there are none; in
// three, dimension 1 by cohomology; in more, by homology from the top down.
enum class reduction_between { none, cohomology, homology };

reduction_between reduction_for(const cubical_grid& g) {
    if (g.axes() <= 2) return reduction_between::none;
    return g.axes() == 3 ? reduction_between::cohomology : reduction_between::homology;
}

// The order keys of the cells of dimension d but those left out (by cell
// number; none when empty), in filtration order.
std::vector<std::uint64_t> sorted_cells(const cubical_grid& g, int d,
                                        const std::vector<bool>& left_out) {
    std::vector<std::uint64_t> keys;
    for (unsigned open = 0; open <= g.full(); ++open) {
        if (__builtin_popcount(open) != d) continue;
        g.for_each(open, [&](std::uint64_t v, std::uint32_t r) {
            const std::uint64_t cell = g.cell(v, open);
            if (left_out.empty() || !left_out[cell]) keys.push_back(order_key(r, cell));
        });
    }
    sort_keys(keys, 0, false);
    return keys;
}

// Phase 2. The pairs each neighbourhood settles on its own, and what they
// leave to the phases after: the two union-finds with these pairs' joins
// made, and the cells to leave out of the sorted cells. Each vertex and each
// top cell is hung by its own pair only, and a pair is decided by ranks
// alone, so the passes may take the grid in any order, or in parts.
struct apparent_pairs {
    pair_list found;
    std::vector<bool> settled;  // by cell number: the cells of these pairs
    // The vertices at their ranks, each that dies on its first edge hung
    // under the vertex beyond; met: the ends of those edges.
    oldest_roots points;
    std::vector<bool> met;
    // In more than one axis, the dual graph (dual_forest), each top cell that
    // fills the class of its last facet hung under the top cell beyond.
    oldest_roots tops;
    // For cohomology: the (edge, square) order keys of the loops made and
    // filled at once.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> loops;
};

// The vertices at their ranks, each a set of its own.
oldest_roots vertex_forest(const cubical_grid& g) {
    oldest_roots points(g.vertices());
    g.for_each(0, [&](std::uint64_t v, std::uint32_t r) {
        points.set_rank(static_cast<std::uint32_t>(v), r);
    });
    return points;
}

// The dual nodes: top cell (v, all axes) is node v + frame, where frame is
// the stride of axis 0. The nodes of the vertices on an upper end of an axis,
// and the frame below vertex 0, stand for the outside: they hang under one
// root, the last node, older in the reverse order than every top cell. So
// both top cells at an (n-1)-cell are found without a coordinate.
oldest_roots dual_forest(const cubical_grid& g) {
    const std::uint64_t frame = g.vertex_stride(0);
    const std::uint32_t outside = static_cast<std::uint32_t>(g.vertices() + frame);
    oldest_roots tops(g.vertices() + frame + 1);
    for (std::uint32_t u = 0; u < frame; ++u) tops.join(u, outside);
    g.for_each_vertex([&](std::uint64_t v, bool on_upper_end) {
        if (on_upper_end) tops.join(static_cast<std::uint32_t>(v + frame), outside);
    });
    g.for_each(g.full(), [&](std::uint64_t v, std::uint32_t r) {
        tops.set_rank(static_cast<std::uint32_t>(v + frame), r);
    });
    return tops;
}

// A vertex whose first edge leads to an older vertex dies there. It joins
// that vertex at once, and the edge is settled.
void settle_points(const cubical_grid& g, apparent_pairs& a, phase_progress& walked) {
    const int n = g.axes();
    std::vector<std::vector<std::uint64_t>> edge(n);
    for (int i = 0; i < n; ++i) edge[i] = g.around(1u << i);
    g.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
        walked.done();
        std::uint64_t first = UINT64_MAX, other = 0;
        for (int i = 0; i < n; ++i) {
            if (k[i] + 1 < g.vertex_size(i)) {
                const std::uint64_t key = order_key(g.rank_at(at, edge[i]), g.cell(v, 1u << i));
                if (key < first) first = key, other = v + g.vertex_stride(i);
            }
            if (k[i] > 0) {
                const std::uint64_t key = order_key(g.rank_at(at - g.element_stride(i), edge[i]),
                                                    g.cell(v - g.vertex_stride(i), 1u << i));
                if (key < first) first = key, other = v - g.vertex_stride(i);
            }
        }
        const std::uint32_t p = static_cast<std::uint32_t>(v), q = static_cast<std::uint32_t>(other);
        if (first == UINT64_MAX || !a.points.older(q, p)) return;
        a.found.add(0, order_key(a.points.rank(p), g.cell(v, 0)), first);
        a.points.join(p, q);
        a.met[p] = true;
        a.met[q] = true;
        a.settled[cell_of(first)] = true;
    });
}

// A top cell that is the oldest at its last facet fills the class that facet
// made. In the reverse order it joins the top cell beyond at once, and the
// facet is settled.
void settle_tops(const cubical_grid& g, apparent_pairs& a, phase_progress& walked) {
    const int n = g.axes();
    const std::uint64_t frame = g.vertex_stride(0);
    const std::uint32_t outside = static_cast<std::uint32_t>(g.vertices() + frame);
    std::vector<std::vector<std::uint64_t>> facet(n);
    for (int i = 0; i < n; ++i) facet[i] = g.around(g.full() & ~(1u << i));
    g.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
        walked.done();
        for (int i = 0; i < n; ++i)
            if (k[i] + 1 == g.vertex_size(i)) return;
        std::uint64_t last = 0;
        std::uint32_t beyond = outside;
        for (int i = 0; i < n; ++i) {
            const unsigned open = g.full() & ~(1u << i);
            const std::uint64_t lower = order_key(g.rank_at(at, facet[i]), g.cell(v, open));
            if (lower >= last)
                last = lower,
                beyond = k[i] > 0 ? static_cast<std::uint32_t>(v - g.vertex_stride(i) + frame)
                                  : outside;
            const std::uint64_t upper = order_key(g.rank_at(at + g.element_stride(i), facet[i]),
                                                  g.cell(v + g.vertex_stride(i), open));
            if (upper >= last)
                last = upper,
                beyond = k[i] + 2 < g.vertex_size(i)
                             ? static_cast<std::uint32_t>(v + g.vertex_stride(i) + frame)
                             : outside;
        }
        const std::uint32_t top = static_cast<std::uint32_t>(v + frame);
        if (beyond != outside && !a.tops.older(top, beyond)) return;
        a.found.add(n - 1, last, order_key(a.tops.rank(top), g.cell(v, g.full())));
        a.tops.join(top, beyond);
        a.settled[cell_of(last)] = true;
    });
}

// In three axes, an edge whose first square has it as its last edge makes
// the loop that square fills. Both are settled: the edge is a loop edge left
// out of the sorted edges, the square a column that needs no reduction.
void settle_loops(const cubical_grid& g, apparent_pairs& a, phase_progress& walked) {
    const int n = g.axes();
    g.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
        walked.done();
        for (int i = 0; i < n; ++i) {
            if (k[i] + 1 == g.vertex_size(i)) continue;
            const std::uint64_t edge =
                order_key(g.rank_at(at, g.places(1u << i)), g.cell(v, 1u << i));
            std::uint64_t first = UINT64_MAX, first_at = 0, first_vertex = 0;
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                const unsigned open = 1u << i | 1u << j;
                if (k[j] > 0) {
                    const std::uint64_t key =
                        order_key(g.rank_at(at - g.element_stride(j), g.places(open)),
                                  g.cell(v - g.vertex_stride(j), open));
                    if (key < first)
                        first = key, first_at = at - g.element_stride(j),
                        first_vertex = v - g.vertex_stride(j);
                }
                if (k[j] + 1 < g.vertex_size(j)) {
                    const std::uint64_t key =
                        order_key(g.rank_at(at, g.places(open)), g.cell(v, open));
                    if (key < first) first = key, first_at = at, first_vertex = v;
                }
            }
            if (first == UINT64_MAX) continue;
            // Is the edge the last of the square's four?
            const unsigned open = g.axes_of(cell_of(first));
            bool last = true;
            for (int b = 0; b < n && last; ++b) {
                if (!(open >> b & 1)) continue;
                const unsigned side = open & ~(1u << b);
                for (int upper = 0; upper < 2 && last; ++upper) {
                    const std::uint64_t key = order_key(
                        g.rank_at(first_at + (upper ? g.element_stride(b) : 0), g.places(side)),
                        g.cell(first_vertex + (upper ? g.vertex_stride(b) : 0), side));
                    last = key <= edge;
                }
            }
            if (!last) continue;
            a.found.add(1, edge, first);
            a.settled[cell_of(edge)] = true;
            a.settled[cell_of(first)] = true;
            a.loops.push_back({edge, first});
        }
    });
}

apparent_pairs apparent_pairs_of(const cubical_grid& g, reduction_between how,
                                 const told_phase& told) {
    const int walks = 1 + (g.axes() > 1) + (how == reduction_between::cohomology);
    phase_progress walked = told.steps(static_cast<std::size_t>(walks) * g.vertices());
    apparent_pairs a;
    a.settled.assign(g.cells(), false);
    a.points = vertex_forest(g);
    a.met.assign(g.vertices(), false);
    settle_points(g, a, walked);
    if (g.axes() > 1) {
        a.tops = dual_forest(g);
        settle_tops(g, a, walked);
    }
    if (how == reduction_between::cohomology) settle_loops(g, a, walked);
    return a;
}

// Phase 3. Dimension 0, and the edges that close a loop (join no two
// components) as the reduction between takes them.
struct components {
    pair_list found;
    bit_set loop_edges;                // for homology: as a set
    std::vector<std::uint64_t> loops;  // for cohomology: their order keys, in filtration order
};

// An edge that joins two components ends the younger one; one that does not
// closes a loop. An edge that is the first of its younger end to enter ends
// that end's component, a single point, with no search. The vertices and
// their ends met come from the apparent pairs.
components components_of(const cubical_grid& g, const std::vector<std::uint64_t>& edges,
                         oldest_roots sets, std::vector<bool> met, reduction_between how,
                         phase_progress& walked) {
    components c;
    if (how == reduction_between::homology) c.loop_edges = bit_set(g.cells());
    auto vertex_key = [&](std::uint32_t v) { return order_key(sets.rank(v), g.cell(v, 0)); };
    for (std::uint64_t e : edges) {
        walked.done();
        const std::uint64_t cell = cell_of(e);
        const std::uint32_t v = static_cast<std::uint32_t>(g.vertex_of(cell));
        const std::uint32_t w =
            v + static_cast<std::uint32_t>(g.vertex_stride(__builtin_ctz(g.axes_of(cell))));
        const bool first_v = !met[v], first_w = !met[w];
        met[v] = true;
        met[w] = true;
        if (first_v || first_w) {
            const std::uint32_t young = sets.older(v, w) ? w : v;
            if (young == v ? first_v : first_w) {
                c.found.add(0, vertex_key(young), e);
                sets.join(young, young == v ? w : v);
                continue;
            }
        }
        std::uint32_t a = sets.find(v), b = sets.find(w);
        if (a == b) {
            if (how == reduction_between::homology) c.loop_edges.insert(cell);
            if (how == reduction_between::cohomology) c.loops.push_back(e);
            continue;
        }
        if (sets.older(a, b)) std::swap(a, b);
        c.found.add(0, vertex_key(a), e);
        sets.join(a, b);
    }
    c.found.add(0, vertex_key(sets.find(0)));
    return c;
}

// Phase 4. The top dimension, and the facets that join nothing: the columns
// of the reduction between, in filtration order.
struct cavities {
    pair_list found;
    std::vector<std::uint64_t> columns;
};

// In the reverse order, a facet that joins two parts of the dual graph fills
// the class it made with the part's oldest top cell; one that joins nothing
// kills a class one dimension lower. The dual graph comes from the apparent
// pairs.
cavities cavities_of(const cubical_grid& g, const std::vector<std::uint64_t>& facets,
                     oldest_roots sets, reduction_between how, phase_progress& walked) {
    const int n = g.axes();
    const std::uint64_t frame = g.vertex_stride(0);
    auto top_key = [&](std::uint32_t u) {
        return order_key(sets.rank(u), g.cell(u - frame, g.full()));
    };
    cavities c;
    for (std::size_t j = facets.size(); j-- > 0;) {
        walked.done();
        const std::uint64_t cell = cell_of(facets[j]);
        const std::uint64_t v = g.vertex_of(cell);
        const int axis = __builtin_ctz(~g.axes_of(cell) & g.full());
        std::uint32_t a = sets.find(static_cast<std::uint32_t>(v + frame));
        std::uint32_t b = sets.find(static_cast<std::uint32_t>(v + frame - g.vertex_stride(axis)));
        if (a == b) {
            if (how != reduction_between::none) c.columns.push_back(facets[j]);
            continue;
        }
        // The older in the filtration dies: it is the younger in the reverse order.
        if (sets.older(b, a)) std::swap(a, b);
        c.found.add(n - 1, facets[j], top_key(a));
        sets.join(a, b);
    }
    std::reverse(c.columns.begin(), c.columns.end());
    return c;
}

// Phase 5 by cohomology, in three axes: dimension 1.

// The coboundary of a loop edge into the squares that fill a loop: the rows
// by their keys reversed, so that the oldest square is the pivot.
void coboundary(const cubical_grid& g, prime_field field, const ranked_set& filling_squares,
                std::uint64_t edge, std::vector<column_entry>& out) {
    const int n = g.axes();
    out.clear();
    const std::uint64_t v = g.vertex_of(edge);
    const int i = __builtin_ctz(g.axes_of(edge));
    std::uint64_t k[32];
    g.coordinates(v, k);
    const std::uint64_t at = g.element_at(k);
    for (int j = 0; j < n; ++j) {
        if (j == i) continue;
        const unsigned open = 1u << i | 1u << j;
        // The edge is the lower facet across axis j of the square at v, the
        // upper one of the square below; the sign of axis j's facets is that
        // of its place among the square's open axes.
        const int sign = j > i ? -1 : 1;
        for (int upper = 0; upper < 2; ++upper) {
            if (upper ? k[j] == 0 : k[j] + 1 == g.vertex_size(j)) continue;
            const std::uint64_t sv = upper ? v - g.vertex_stride(j) : v;
            const std::uint64_t square = g.cell(sv, open);
            if (!filling_squares.contains(square)) continue;
            const std::uint32_t r =
                g.rank_at(upper ? at - g.element_stride(j) : at, g.places(open));
            out.push_back({~order_key(r, square), filling_squares.rank(square),
                           field.of(upper ? sign : -sign)});
        }
    }
}

// The loop edges from the youngest, each reduced against the younger ones on
// the oldest square of its coboundary, the squares cut to those that fill a
// loop (a square that fills a cavity is never a pivot here): the columns of
// the top dimension and the squares of the apparent loops, whose edges'
// pivots are known beforehand.
pair_list loops_filled(const cubical_grid& g, prime_field field,
                       const std::vector<std::uint64_t>& loop_edges,
                       const std::vector<std::pair<std::uint64_t, std::uint64_t>>& apparent_loops,
                       const std::vector<std::uint64_t>& negative_squares, progress& shown) {
    const told_phase told(shown, phase_of(stage::between, "dimension 1"));
    phase_progress walked = told.steps(loop_edges.size());
    bit_set filling(g.cells());
    for (std::uint64_t q : negative_squares) filling.insert(cell_of(q));
    for (const auto& [edge, square] : apparent_loops) filling.insert(cell_of(square));
    const ranked_set filling_squares(std::move(filling));
    column_reducer reducer(field, filling_squares.size());
    for (const auto& [edge, square] : apparent_loops)
        reducer.claim(filling_squares.rank(cell_of(square)), cell_of(edge));
    const auto column_of = [&](std::uint64_t edge, std::vector<column_entry>& out) {
        coboundary(g, field, filling_squares, edge, out);
    };
    pair_list found;
    column_entry pivot{};
    for (std::size_t j = loop_edges.size(); j-- > 0;) {
        walked.done();
        if (reducer.reduce(cell_of(loop_edges[j]), column_of, pivot))
            found.add(1, loop_edges[j], ~pivot.row);
    }
    told.end();
    return found;
}

// Phase 5 by homology, in four axes and more: the dimensions from n-2 down to 1.

// The boundary of cell `column` (dimension d+1) into its rows; in dimension
// 1 only the loop edges, indexed among them, and above by their cell numbers.
void boundary(const cubical_grid& g, prime_field field, const ranked_set& loop_edges, int d,
              std::uint64_t column, std::vector<column_entry>& out) {
    const int n = g.axes();
    out.clear();
    const std::uint64_t v = g.vertex_of(column);
    const unsigned open = g.axes_of(column);
    std::uint64_t k[32];
    g.coordinates(v, k);
    const std::uint64_t at = g.element_at(k);
    int sign = 1;
    for (int i = 0; i < n; ++i) {
        if (!(open >> i & 1)) continue;
        const unsigned facet = open & ~(1u << i);
        for (int upper = 0; upper < 2; ++upper) {
            const std::uint64_t cell = g.cell(v + (upper ? g.vertex_stride(i) : 0), facet);
            if (d == 1 && !loop_edges.contains(cell)) continue;
            std::uint32_t r;
            if (g.has_places()) {
                r = g.rank_at(at + (upper ? g.element_stride(i) : 0), g.places(facet));
            } else {
                k[i] += static_cast<std::uint64_t>(upper);
                r = g.rank(k, facet);
                k[i] -= static_cast<std::uint64_t>(upper);
            }
            const std::uint32_t index =
                d == 1 ? loop_edges.rank(cell) : static_cast<std::uint32_t>(cell);
            out.push_back({order_key(r, cell), index, field.of(upper ? sign : -sign)});
        }
        sign = -sign;
    }
}

// From the top down: the columns of dimension n-2 are the facets that join
// nothing; below, the cells a reduction pairs as rows are skipped as columns
// one dimension lower.
pair_list reduced_from_the_top(const cubical_grid& g, prime_field field, bit_set loop_edge_set,
                               std::vector<std::uint64_t> columns, progress& shown) {
    const int n = g.axes();
    const ranked_set loop_edges(std::move(loop_edge_set));
    pair_list found;
    std::vector<bool> paired;
    for (int d = n - 2; d >= 1; --d) {
        const told_phase told(shown, phase_of(stage::between, "dimension " + std::to_string(d)));
        if (d < n - 2) columns = sorted_cells(g, d + 1, paired);
        phase_progress walked = told.steps(columns.size());
        paired.assign(g.cells(), false);
        column_reducer reducer(field, d == 1 ? loop_edges.size() : g.cells());
        const auto column_of = [&](std::uint64_t cell, std::vector<column_entry>& out) {
            boundary(g, field, loop_edges, d, cell, out);
        };
        column_entry pivot{};
        for (std::uint64_t c : columns) {
            walked.done();
            if (!reducer.reduce(cell_of(c), column_of, pivot)) continue;
            paired[cell_of(pivot.row)] = true;
            found.add(d, pivot.row, c);
        }
        told.end();
    }
    return found;
}

// The facets in filtration order: in two axes the edges, sorted already;
// else sorted once the edges are let go.
std::vector<std::uint64_t> sorted_facets(const cubical_grid& g, std::vector<std::uint64_t> edges,
                                         const std::vector<bool>& settled) {
    if (g.axes() == 2) return edges;
    std::vector<std::uint64_t>().swap(edges);
    return sorted_cells(g, g.axes() - 1, settled);
}

// The pairs of the grid's filtration, phase by phase (phase 1 made the grid),
// each phase's as it found them.
std::vector<pair_list> pairs_of(const cubical_grid& g, prime_field field, progress& shown) {
    const reduction_between how = reduction_for(g);
    const told_phase apparent_told(shown, phase_of(stage::apparent, "apparent pairs"));
    apparent_pairs apparent = apparent_pairs_of(g, how, apparent_told);
    apparent_told.end();
    const told_phase zero_told(shown, phase_of(stage::dimension_zero, "dimension 0"));
    std::vector<std::uint64_t> edges = sorted_cells(g, 1, apparent.settled);
    phase_progress zero_walked = zero_told.steps(edges.size());
    components zero = components_of(g, edges, std::move(apparent.points), std::move(apparent.met),
                                    how, zero_walked);
    zero_told.end();
    std::vector<pair_list> found;
    found.push_back(std::move(apparent.found));
    found.push_back(std::move(zero.found));
    // In one axis the top dimension is dimension 0, and in one or two there
    // are no dimensions between: those phases are done as they begin.
    const told_phase top_told(shown, phase_of(stage::top, "top dimension"));
    if (g.axes() == 1) top_told.end();
    if (g.axes() > 1) {
        std::vector<std::uint64_t> facets = sorted_facets(g, std::move(edges), apparent.settled);
        phase_progress top_walked = top_told.steps(facets.size());
        cavities top = cavities_of(g, facets, std::move(apparent.tops), how, top_walked);
        std::vector<std::uint64_t>().swap(facets);
        std::vector<bool>().swap(apparent.settled);
        top_told.end();
        found.push_back(std::move(top.found));
        if (how == reduction_between::cohomology)
            found.push_back(
                loops_filled(g, field, zero.loops, apparent.loops, top.columns, shown));
        if (how == reduction_between::homology)
            found.push_back(reduced_from_the_top(g, field, std::move(zero.loop_edges),
                                                 std::move(top.columns), shown));
    }
    if (how == reduction_between::none) {
        const told_phase between(shown, phase_of(stage::between, "dimensions between"));
        between.end();
    }
    return found;
}

}  // namespace

result<diagram> pairs_of_whole_grid(value_grid grid, construction how, std::uint32_t p,
                                    thread_count threads, progress& shown,
                                    element_indices elements) {
    diagram out;
    out.embedding = static_cast<int>(grid.shape.size());
    out.format = grid.format;
    const bool with_elements = elements == element_indices::kept;
    if (with_elements) out.shape = grid.shape;
    if (grid.shape.empty() || grid.elements() == 0) return out;
    // Cell numbers are 32 bits: vertices * 2^n of them.
    const int n = out.embedding;
    std::uint64_t cells = std::uint64_t{1} << std::min(n, 40);
    for (std::uint32_t s : grid.shape) {
        cells *= std::uint64_t{s} + (how == construction::top_cells ? 1 : 0);
        if (n > 31 || cells > UINT32_MAX) break;
    }
    if (n > 31 || cells > UINT32_MAX)
        return refusal{refusal_kind::result_too_large,
                       "Impossible to compute the persistence: the grid has too many cells."};
    filtration_order order = order_of(grid, threads, shown);
    std::vector<std::uint64_t>().swap(grid.values);
    std::vector<bool>().swap(grid.absent);
    const cubical_grid cubes(grid, how, std::move(order.ranks));
    std::vector<pair_list> found = pairs_of(cubes, prime_field(p), shown);
    out.values = std::move(order.values);
    std::size_t pairs = 0;
    for (const pair_list& list : found) pairs += list.pairs.size();
    out.pairs.reserve(pairs);
    out.cells.resize(2 * pairs * static_cast<std::size_t>(n));
    if (with_elements) out.elements.reserve(2 * pairs);
    std::uint32_t row = 0;
    // The cell numbers of the rows, for their elements below.
    const auto put = [&](std::uint32_t cell) {
        cubes.keys(cell, &out.cells[static_cast<std::size_t>(row++) * n]);
        if (with_elements) out.elements.push_back(cell);
    };
    for (pair_list& list : found) {
        for (const raw_pair& r : list.pairs) {
            persistence_pair pair{r.dim, r.birth, r.death, row, persistence_pair::never};
            put(r.creator);
            if (r.destroyer != no_cell) {
                pair.destroyer = row;
                put(r.destroyer);
            }
            out.pairs.push_back(pair);
        }
        std::vector<raw_pair>().swap(list.pairs);
    }
    out.cells.resize(static_cast<std::size_t>(row) * n);
    out.cells.shrink_to_fit();
    out.elements.shrink_to_fit();
    // Each element is a look-up far from the last one's in the ranks: the
    // rows are shared among the threads.
    constexpr std::size_t part_rows = std::size_t{1} << 16;
    const std::size_t rows = out.elements.size();
    run_parts((rows + part_rows - 1) / part_rows, threads, [&](std::size_t part) {
        const std::size_t end = std::min(rows, (part + 1) * part_rows);
        for (std::size_t r = part * part_rows; r < end; ++r)
            out.elements[r] = static_cast<std::uint32_t>(cubes.element_of(out.elements[r]));
    });
    sort_pairs(out);
    return out;
}

}  // namespace vormel
