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
//    an edge and its first square) are taken in passes over slabs of the
//    grid, over the threads, and their cells left out of what follows; in
//    three axes and more the top cells' pass waits for phase 4.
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
#include <atomic>
#include <string>
#include <utility>

#include "column_reduction.h"
#include "diagram_order.h"
#include "grid_pairs.h"
#include "grid_size.h"
#include "huge_pages.h"
#include "key_sort.h"
#include "persistence.h"
#include "union_find.h"

namespace vormel {

namespace {

// The rank of a value that never enters, after every value.
constexpr std::uint32_t never_rank = UINT32_MAX;

// The key of a cell in the filtration order within its dimension: its rank,
// then its number, the number in the low `cell_bits` bits. Those are 32 but
// for a grid whose numbers need more; its ranks then have the bits above,
// the highest of them all set for never (the low bits of never_rank shifted
// in, so that a key is made with no test).
struct order_keys {
    int cell_bits = 32;

    std::uint64_t key(std::uint32_t rank, std::uint64_t cell) const {
        return std::uint64_t{rank} << cell_bits | cell;
    }
    std::uint64_t cell_of(std::uint64_t key) const { return key & cell_mask(); }
    std::uint32_t rank_of(std::uint64_t key) const {
        const std::uint64_t r = key >> cell_bits;
        return r == never_field() ? never_rank : static_cast<std::uint32_t>(r);
    }
    // Whether ranks below `ranks` all have keys apart from never's.
    bool holds_ranks(std::uint64_t ranks) const { return ranks <= never_field(); }

private:
    std::uint64_t cell_mask() const { return (std::uint64_t{1} << cell_bits) - 1; }
    std::uint64_t never_field() const { return UINT64_MAX >> cell_bits; }
};

// The bits of the numbers below `count`, at least 32, with the number of all
// bits set left out: a key of never and that number would be UINT64_MAX,
// which the passes keep for no key.
int cell_bits_for(std::uint64_t count) {
    return count == 0 ? 32 : std::max(32, 64 - __builtin_clzll(count));
}

// Where each element's rank sits among the ranks the cells read: in C order,
// and for values on the top cells within a frame of elements that never
// enter, so that every vertex has its 2^n elements around it.
struct element_layout {
    std::vector<std::uint64_t> stride;  // by axis
    std::uint64_t size = 0;             // the places
    std::uint64_t first = 0;            // the place of element 0
};

element_layout layout_of(const std::vector<std::uint32_t>& shape, bool framed) {
    const int n = static_cast<int>(shape.size());
    const std::uint64_t frame = framed ? 2 : 0;
    element_layout l;
    l.stride.assign(n, 1);
    for (int i = n - 1; i > 0; --i) l.stride[i - 1] = l.stride[i] * (shape[i] + frame);
    l.size = l.stride[0] * (shape[0] + frame);
    if (framed)
        for (int i = 0; i < n; ++i) l.first += l.stride[i];
    return l;
}

// Calls f(element, place) for the elements from `from` to `to` in C order.
template <class F>
void for_each_place(const std::vector<std::uint32_t>& shape, const element_layout& l,
                    std::uint64_t from, std::uint64_t to, F&& f) {
    if (from >= to) return;
    const int n = static_cast<int>(shape.size());
    std::vector<std::uint64_t> k(n);
    std::uint64_t rest = from, place = l.first;
    for (int i = n - 1; i >= 0; --i) {
        k[i] = rest % shape[i];
        rest /= shape[i];
        place += k[i] * l.stride[i];
    }
    for (std::uint64_t e = from; e < to; ++e) {
        f(e, place);
        for (int i = n - 1; i >= 0; --i) {
            place += l.stride[i];
            if (++k[i] < shape[i]) break;
            place -= l.stride[i] * shape[i];
            k[i] = 0;
        }
    }
}

// The cells of the grid and their values.
class cubical_grid {
public:
    // The ranks of the elements at their places (element_layout).
    // The cell numbers take least_cell_bits in the order keys at the least.
    cubical_grid(const std::vector<std::uint32_t>& shape, construction how,
                 std::vector<std::uint32_t> ranks, int least_cell_bits = 32)
        : n_(static_cast<int>(shape.size())), top_(how == construction::top_cells) {
        vsize_.resize(n_);
        vstride_.assign(n_, 1);
        for (int i = 0; i < n_; ++i) vsize_[i] = shape[i] + (top_ ? 1 : 0);
        for (int i = n_ - 1; i > 0; --i) vstride_[i - 1] = vstride_[i] * vsize_[i];
        vertices_ = vstride_[0] * vsize_[0];
        sstride_ = layout_of(shape, top_).stride;
        source_ = std::move(ranks);
        tabulate_places();
        keys_.cell_bits = std::max(least_cell_bits, cell_bits_for(cells()));
    }

    // The order keys of the cells, and a cell's rank and number from its key.
    const order_keys& order() const { return keys_; }
    std::uint64_t key_of(std::uint32_t rank, std::uint64_t cell) const {
        return keys_.key(rank, cell);
    }
    std::uint64_t cell_of(std::uint64_t key) const { return keys_.cell_of(key); }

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
    // increasing order of its vertex, of the vertices whose coordinate along
    // axis 0 is in [from, to).
    template <class F>
    void for_each(unsigned open, F&& f, std::uint64_t from = 0,
                  std::uint64_t to = UINT64_MAX) const {
        std::vector<std::uint64_t> count(n_), k(n_, 0);
        for (int i = 0; i < n_; ++i) {
            count[i] = vsize_[i] - (open >> i & 1);
            if (count[i] == 0) return;
        }
        to = std::min(to, count[0]);
        if (from >= to) return;
        std::vector<std::uint64_t> around = around_offsets(open);
        std::uint64_t sbase = (top_ ? open_shift(open) : 0) + from * sstride_[0];
        std::uint64_t vbase = from * vstride_[0];
        if (n_ == 1) {
            for (std::uint64_t t = 0; t < to - from; ++t) f(vbase + t, rank_at(sbase + t, around));
            return;
        }
        k[0] = from;
        count[0] = to;
        const std::uint64_t inner = count[n_ - 1];
        for (;;) {
            for (std::uint64_t t = 0; t < inner; ++t) f(vbase + t, rank_at(sbase + t, around));
            int i = n_ - 2;
            for (; i >= 0; --i) {
                vbase += vstride_[i];
                sbase += sstride_[i];
                if (++k[i] < count[i]) break;
                if (i == 0) return;
                vbase -= vstride_[i] * count[i];
                sbase -= sstride_[i] * count[i];
                k[i] = 0;
            }
        }
    }

    // Calls f(vertex, k, at) for every vertex in increasing order whose
    // coordinate along axis 0 is in [from, to): k its coordinates, at the
    // place of its lowest element around in the ranks of the elements (the
    // frame included).
    template <class F>
    void walk(F&& f, std::uint64_t from = 0, std::uint64_t to = UINT64_MAX) const {
        to = std::min(to, vsize_[0]);
        if (from >= to) return;
        std::vector<std::uint64_t> k(n_, 0);
        k[0] = from;
        if (n_ == 1) {
            for (; k[0] < to; ++k[0]) f(k[0], k.data(), k[0]);
            return;
        }
        const std::uint64_t inner = vsize_[n_ - 1];
        std::uint64_t at = from * sstride_[0];
        const std::uint64_t end = to * vstride_[0];
        for (std::uint64_t v = from * vstride_[0]; v < end;) {
            for (k[n_ - 1] = 0; k[n_ - 1] < inner; ++k[n_ - 1]) f(v++, k.data(), at++);
            k[n_ - 1] = 0;
            at -= inner;
            for (int i = n_ - 2; i >= 0; --i) {
                at += sstride_[i];
                if (++k[i] < vsize_[i] || i == 0) break;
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
    // The rank of the vertex itself, cell (vertex, no axes).
    std::uint32_t vertex_rank(std::uint64_t vertex) const {
        std::uint64_t k[32];
        coordinates(vertex, k);
        return rank(k, 0);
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
    order_keys keys_;
};

// A pair of the filtration by cell numbers and value ranks.
// The cell numbers are split in their low 32 bits and the bits above, so
// that a pair takes 20 bytes: the lists of noisy grids hold millions.
struct raw_pair {
    std::uint32_t birth, death;  // death: never_rank for none
    std::uint32_t creator_low, destroyer_low;
    std::uint8_t creator_high, destroyer_high;
    std::int8_t dim;

    raw_pair(int d, std::uint32_t b, std::uint32_t e, std::uint64_t creator,
             std::uint64_t destroyer)
        : birth(b), death(e), creator_low(static_cast<std::uint32_t>(creator)),
          destroyer_low(static_cast<std::uint32_t>(destroyer)),
          creator_high(static_cast<std::uint8_t>(creator >> 32)),
          destroyer_high(static_cast<std::uint8_t>(destroyer >> 32)),
          dim(static_cast<std::int8_t>(d)) {}
    std::uint64_t creator() const { return std::uint64_t{creator_high} << 32 | creator_low; }
    std::uint64_t destroyer() const {
        return std::uint64_t{destroyer_high} << 32 | destroyer_low;
    }
    bool destroyed() const { return death != never_rank; }
};
static_assert(sizeof(raw_pair) == 20, "a pair in 20 bytes");

// The pairs a phase finds, by the order keys of their cells. A class born
// and filled at one value, or born at never, is no class of the filtration
// and is left out.
struct pair_list {
    std::vector<raw_pair> pairs;

    // The class the creator makes and the destroyer fills.
    void add(const order_keys& k, int dim, std::uint64_t creator, std::uint64_t destroyer) {
        const std::uint32_t birth = k.rank_of(creator), death = k.rank_of(destroyer);
        if (birth == death || birth == never_rank) return;
        pairs.emplace_back(dim, birth, death, k.cell_of(creator), k.cell_of(destroyer));
    }
    // A class that is never filled.
    void add(const order_keys& k, int dim, std::uint64_t creator) {
        const std::uint32_t birth = k.rank_of(creator);
        if (birth == never_rank) return;
        pairs.emplace_back(dim, birth, never_rank, k.cell_of(creator), 0);
    }
};

// Phase 1. The values as a filtration order: the rank of every element among
// the distinct values that enter (never_rank for an element that never
// enters), at its place (element_layout), and the keys of those values,
// increasing. The keys order the values exactly, in their own type.
struct filtration_order {
    std::vector<std::uint32_t> ranks;
    std::vector<std::uint64_t> values;
    // Or, while the pairs are found, each value's key as 32 bits: the key
    // is (offset << shift) + least.
    std::vector<std::uint32_t> offsets;
    std::uint64_t least = 0;
    int shift = 0;

    // The keys of the values, increasing.
    std::vector<std::uint64_t> keys() && {
        if (offsets.empty()) return std::move(values);
        std::vector<std::uint64_t> all(offsets.size());
        for (std::size_t v = 0; v < offsets.size(); ++v)
            all[v] = (std::uint64_t{offsets[v]} << shift) + least;
        std::vector<std::uint32_t>().swap(offsets);
        return all;
    }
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

// For each of `parts` even parts of the items [0, count), how many items of
// the parts before it `counted` holds for (parts + 1 sums, from 0): where
// each part writes its own share of what the parts keep.
template <class Counted>
std::vector<std::size_t> counts_before(std::size_t count, std::size_t parts,
                                       thread_count threads, Counted&& counted) {
    std::vector<std::size_t> before(parts + 1, 0);
    run_parts(parts, threads, [&](std::size_t c) {
        std::size_t n = 0;
        for (std::size_t i = part_begin(count, parts, c); i < part_begin(count, parts, c + 1); ++i)
            n += counted(i);
        before[c + 1] = n;
    });
    for (std::size_t c = 0; c < parts; ++c) before[c + 1] += before[c];
    return before;
}

// The order by keys sorted with their elements beside them: for keys too
// wide to share 64 bits with a place. The elements are taken in chunks, one
// a part, each writing its own share of the keys and of the ranks where the
// counts before it say: the same arrays as on one thread.
filtration_order order_by_carried_elements(const value_grid& grid, const element_layout& layout,
                                           thread_count threads, const told_phase& told) {
    const std::size_t count = grid.values.size();
    const std::size_t parts =
        threads.value() > 1 && count >= parallel_sort_keys ? threads.value() : 1;
    const auto enters_at = [&](std::size_t i) {
        return enters(grid.values[i], grid.format) && (grid.absent.empty() || !grid.absent[i]);
    };
    // The keys of the elements that enter, each with its element; on one
    // thread every element is given room, with no count first.
    const std::vector<std::size_t> before =
        parts > 1 ? counts_before(count, parts, threads, enters_at)
                  : std::vector<std::size_t>{0, count};
    std::vector<std::uint64_t> keys(before[parts]);
    std::vector<std::uint32_t> index(before[parts]);
    std::vector<std::size_t> taken(parts);
    run_parts(parts, threads, [&](std::size_t c) {
        std::size_t at = before[c];
        for (std::size_t i = part_begin(count, parts, c); i < part_begin(count, parts, c + 1);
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
    const std::vector<std::size_t> values_before =
        counts_before(sorted, rank_parts, threads, first_of_value);
    std::vector<std::uint32_t> ranks(count);
    filtration_order order;
    order.ranks = on_huge_pages(layout.size, never_rank);
    order.values.resize(values_before[rank_parts]);
    run_parts(rank_parts, threads, [&](std::size_t c) {
        std::size_t values = values_before[c];
        for (std::size_t j = part_begin(sorted, rank_parts, c);
             j < part_begin(sorted, rank_parts, c + 1); ++j) {
            if (first_of_value(j)) order.values[values++] = keys[j];
            ranks[index[j]] = static_cast<std::uint32_t>(values);
        }
    });
    std::vector<std::uint64_t>().swap(keys);
    std::vector<std::uint32_t>().swap(index);
    const std::size_t place_parts = count >= parallel_sort_keys ? threads.value() : 1;
    run_parts(place_parts, threads, [&](std::size_t c) {
        for_each_place(grid.shape, layout, part_begin(count, place_parts, c),
                       part_begin(count, place_parts, c + 1), [&](std::uint64_t e, std::uint64_t at) {
                           if (ranks[e] != 0) order.ranks[at] = ranks[e] - 1;
                       });
    });
    return order;
}

// The keys that enter, as one 64-bit word each with the element's place
// below them: (key - least) >> shared trailing zeros, then the place.
struct packing {
    bool fits = false;
    std::uint64_t least = 0;
    int shift = 0;        // the trailing zeros all keys less the least share
    int place_bits = 0;   // the bits of the place, below the key
    int key_bits = 0;     // of the key less the least, shifted
    std::size_t entering = 0;
};

packing packing_of(const value_grid& grid, const element_layout& layout, thread_count threads) {
    const std::size_t count = grid.values.size();
    const std::size_t parts = count >= parallel_sort_keys ? threads.value() : 1;
    struct chunk {
        std::size_t entering = 0;
        std::uint64_t least = UINT64_MAX, most = 0, first = 0, differ = 0;
    };
    std::vector<chunk> chunks(parts);
    run_parts(parts, threads, [&](std::size_t c) {
        chunk& h = chunks[c];
        for (std::size_t i = part_begin(count, parts, c); i < part_begin(count, parts, c + 1);
             ++i) {
            const std::uint64_t k = grid.values[i];
            if (!enters(k, grid.format) || (!grid.absent.empty() && grid.absent[i])) continue;
            if (h.entering++ == 0) h.first = k;
            h.least = std::min(h.least, k);
            h.most = std::max(h.most, k);
            h.differ |= k ^ h.first;
        }
    });
    packing p;
    std::uint64_t most = 0, first = 0, differ = 0;
    p.least = UINT64_MAX;
    for (const chunk& h : chunks) {
        if (h.entering == 0) continue;
        if (p.entering == 0) first = h.first;
        p.entering += h.entering;
        p.least = std::min(p.least, h.least);
        most = std::max(most, h.most);
        differ |= h.differ | (h.first ^ first);
    }
    if (p.entering == 0) return p;
    // Keys that agree below bit t differ from the least by multiples of 2^t.
    p.shift = differ == 0 ? 0 : __builtin_ctzll(differ);
    const std::uint64_t span = (most - p.least) >> p.shift;
    p.key_bits = span == 0 ? 0 : 64 - __builtin_clzll(span);
    p.place_bits = layout.size <= 1 ? 1 : 64 - __builtin_clzll(layout.size - 1);
    p.fits = p.key_bits + p.place_bits <= 64;
    return p;
}

// The order of the grid's values. Where the keys, less the least of them,
// fit beside a place in 64 bits, as they do for values of up to 32 bits and
// for reals of a narrow range, the words are made where the keys stand and
// sorted where they stand on their key bits alone, and the distinct keys are
// gathered back in the same words: 12 bytes an element at the most, with the
// ranks.
filtration_order order_of(value_grid& grid, bool framed, thread_count threads, progress& shown) {
    const told_phase told(shown, phase_of(stage::order, "value order"));
    const element_layout layout = layout_of(grid.shape, framed);
    const packing p = packing_of(grid, layout, threads);
    if (!p.fits) {
        filtration_order order = order_by_carried_elements(grid, layout, threads, told);
        told.end();
        return order;
    }
    const std::size_t count = grid.values.size();
    std::vector<std::uint64_t> words = std::move(grid.values);
    const auto word_of = [&](std::uint64_t k, std::uint64_t at) {
        return (k - p.least) >> p.shift << p.place_bits | at;
    };
    if (p.entering == count) {
        const std::size_t parts = count >= parallel_sort_keys ? threads.value() : 1;
        run_parts(parts, threads, [&](std::size_t c) {
            for_each_place(grid.shape, layout, part_begin(count, parts, c),
                           part_begin(count, parts, c + 1),
                           [&](std::uint64_t e, std::uint64_t at) {
                               words[e] = word_of(words[e], at);
                           });
        });
    } else {
        // Those that enter moved down over those that do not.
        std::size_t kept = 0;
        for_each_place(grid.shape, layout, 0, count, [&](std::uint64_t e, std::uint64_t at) {
            const std::uint64_t k = words[e];
            if (enters(k, grid.format) && (grid.absent.empty() || !grid.absent[e]))
                words[kept++] = word_of(k, at);
        });
        words.resize(kept);
    }
    std::vector<bool>().swap(grid.absent);
    told.share(0.25);
    sort_keys_in_place(words, p.place_bits, threads);
    told.share(0.75);
    const std::uint64_t place_mask = (std::uint64_t{1} << p.place_bits) - 1;
    const std::size_t sorted = words.size();
    const std::size_t parts = sorted >= parallel_sort_keys ? threads.value() : 1;
    const auto first_of_value = [&](std::size_t j) {
        return j == 0 || words[j] >> p.place_bits != words[j - 1] >> p.place_bits;
    };
    const std::vector<std::size_t> values_before =
        counts_before(sorted, parts, threads, first_of_value);
    filtration_order order;
    order.ranks = on_huge_pages(layout.size, never_rank);
    run_parts(parts, threads, [&](std::size_t c) {
        std::size_t values = values_before[c];
        for (std::size_t j = part_begin(sorted, parts, c); j < part_begin(sorted, parts, c + 1);
             ++j) {
            values += first_of_value(j);
            order.ranks[words[j] & place_mask] = static_cast<std::uint32_t>(values - 1);
        }
    });
    const std::size_t distinct = values_before[parts];
    if (p.key_bits <= 32) {
        // Half the room of the keys, until the pairs are found.
        order.offsets.resize(distinct);
        order.least = p.least;
        order.shift = p.shift;
        std::size_t d = 0;
        for (std::size_t j = 0; j < sorted; ++j)
            if (first_of_value(j))
                order.offsets[d++] = static_cast<std::uint32_t>(words[j] >> p.place_bits);
        told.end();
        return order;
    }
    // The distinct keys, each written over the words at or before its first.
    std::size_t d = 0;
    std::uint64_t previous = 0;
    for (std::size_t j = 0; j < sorted; ++j) {
        const std::uint64_t k = words[j] >> p.place_bits;
        if (j > 0 && k == previous) continue;
        previous = k;
        words[d++] = (k << p.shift) + p.least;
    }
    // A copy of few values frees the words; of many, it would only add to them.
    if (distinct < sorted / 2) {
        order.values.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(distinct));
    } else {
        words.resize(distinct);
        order.values = std::move(words);
    }
    told.end();
    return order;
}

// Whether the node x of rank rx enters before the node y of rank ry: by
// rank, then by number.
bool enters_before(std::uint32_t rx, std::uint32_t x, std::uint32_t ry, std::uint32_t y) {
    return rx < ry || (rx == ry && x < y);
}

// Union-find whose roots are the oldest members of their sets. A node enters
// at its rank, and of two nodes of one rank the one of the lower index first.
// Each node is one word: a root's holds its rank, with the root bit set, so
// that a root's age costs no other read; any other node's, its parent. Node
// numbers and ranks are below 2^31: the cells, 2^n a vertex, are numbered in
// 32 bits.
class oldest_roots {
public:
    oldest_roots() = default;
    explicit oldest_roots(std::size_t size) : words_(on_huge_pages(size, root_bit | never_word)) {}
    bool is_root(std::uint32_t x) const { return words_[x] & root_bit; }
    // Of a root.
    void set_rank(std::uint32_t x, std::uint32_t rank) {
        words_[x] = root_bit | (rank == never_rank ? never_word : rank);
    }
    std::uint32_t rank(std::uint32_t x) const {
        const std::uint32_t r = words_[x] & ~root_bit;
        return r == never_word ? never_rank : r;
    }
    // Of two roots.
    bool older(std::uint32_t x, std::uint32_t y) const {
        const std::uint32_t rx = rank(x), ry = rank(y);
        return enters_before(rx, x, ry, y);
    }
    // Halving the path on the way.
    std::uint32_t find(std::uint32_t x) {
        while (!(words_[x] & root_bit)) {
            const std::uint32_t parent = words_[x];
            if (!(words_[parent] & root_bit)) words_[x] = words_[parent];
            x = parent;
        }
        return x;
    }
    // Hangs `younger`, a root, under `older`, any member of an older set.
    void join(std::uint32_t younger, std::uint32_t older) { words_[younger] = older; }
    // Every node hung straight under its root, over the threads: the
    // apparent joins hang long chains, as each vertex of a smooth field
    // hangs under the next one down, which find() would walk one at a
    // time. A thread writes a node's root over its parent, both above it,
    // so that whatever the others read on their way leads to that root.
    void flatten(thread_count threads) {
        const std::size_t count = words_.size(), parts = threads.value();
        run_parts(parts, threads, [&](std::size_t c) {
            const auto word = [&](std::uint32_t x) {
                return __atomic_load_n(&words_[x], __ATOMIC_RELAXED);
            };
            for (std::size_t i = part_begin(count, parts, c); i < part_begin(count, parts, c + 1);
                 ++i) {
                std::uint32_t root = static_cast<std::uint32_t>(i);
                if (word(root) & root_bit) continue;
                while (!(word(root) & root_bit)) root = word(root);
                for (std::uint32_t x = static_cast<std::uint32_t>(i); x != root;) {
                    const std::uint32_t parent = word(x);
                    if (parent != root) __atomic_store_n(&words_[x], root, __ATOMIC_RELAXED);
                    x = parent;
                }
            }
        });
    }
    // Asks for node x's place ahead of its use: the edges in filtration
    // order meet the nodes all over the grid.
    void prefetch(std::uint32_t x) const { __builtin_prefetch(&words_[x]); }

private:
    static constexpr std::uint32_t root_bit = std::uint32_t{1} << 31;
    static constexpr std::uint32_t never_word = root_bit - 1;
    std::vector<std::uint32_t> words_;
};

// How the dimensions between 0 and the top are reduced (phase 5), and so
// what the phases before keep for it: in one and two axes there are none; in
// three, dimension 1 by cohomology; in more, by homology from the top down.
enum class reduction_between { none, cohomology, homology };

reduction_between reduction_for(const cubical_grid& g) {
    if (g.axes() <= 2) return reduction_between::none;
    return g.axes() == 3 ? reduction_between::cohomology : reduction_between::homology;
}

// The slabs along axis 0 that a pass over the grid is split into, one a
// part: a few a thread, so that slabs of uneven work even out; one slab on
// one thread or a small grid.
std::size_t slab_count(const cubical_grid& g, thread_count threads) {
    if (threads.value() == 1 || g.vertices() < parallel_sort_keys) return 1;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(g.vertex_size(0), 4 * std::uint64_t{threads.value()}));
}
// The first coordinate along axis 0 of slab s.
std::uint64_t slab_begin(const cubical_grid& g, std::size_t slabs, std::size_t s) {
    return part_begin(g.vertex_size(0), slabs, s);
}

// The order keys of the cells of dimension d but those left out (by cell
// number; none when it holds no words), in filtration order. Each slab
// gathers its own keys; the keys are unique, so the sorted whole is the same
// however they were gathered.
std::vector<std::uint64_t> sorted_cells(const cubical_grid& g, int d, const bit_set& left_out,
                                        thread_count threads) {
    const bool all = left_out.words().empty();
    const std::size_t slabs = slab_count(g, threads);
    std::vector<std::vector<std::uint64_t>> gathered(slabs);
    run_parts(slabs, threads, [&](std::size_t s) {
        std::vector<std::uint64_t>& keys = gathered[s];
        for (unsigned open = 0; open <= g.full(); ++open) {
            if (__builtin_popcount(open) != d) continue;
            g.for_each(
                open,
                [&](std::uint64_t v, std::uint32_t r) {
                    const std::uint64_t cell = g.cell(v, open);
                    if (all || !left_out.contains(cell)) keys.push_back(g.key_of(r, cell));
                },
                slab_begin(g, slabs, s), slab_begin(g, slabs, s + 1));
        }
    });
    std::vector<std::uint64_t> keys = std::move(gathered[0]);
    std::size_t count = 0;
    for (const std::vector<std::uint64_t>& part : gathered) count += part.size();
    keys.reserve(count);
    for (std::size_t s = 1; s < slabs; ++s) {
        keys.insert(keys.end(), gathered[s].begin(), gathered[s].end());
        std::vector<std::uint64_t>().swap(gathered[s]);
    }
    sort_keys(keys, 0, false, threads);
    return keys;
}

// Phase 2. The pairs each neighbourhood settles on its own, and what they
// leave to the phases after: the union-finds with these pairs' joins made
// (the dual one made at the start of phase 4 in three axes and more), and
// the cells to leave out of the sorted cells. Each vertex and each top cell
// is hung by its own pair only, and a pair is decided by ranks alone, so the
// passes may take the grid in any order, or in parts.
struct apparent_pairs {
    std::vector<pair_list> found;  // by slab
    bit_set settled;               // by cell number: the cells of these pairs
    // The vertices at their ranks, each that dies on its first edge hung
    // under the vertex beyond; met: the ends of those edges.
    oldest_roots points;
    bit_set met;
    // In more than one axis, the dual graph (dual_forest), each top cell that
    // fills the class of its last facet hung under the top cell beyond.
    oldest_roots tops;
    // For cohomology: the squares that fill the loop their last edge made,
    // by cell number; that edge is found again from the square.
    bit_set loop_squares;
};

// The vertices at their ranks, each a set of its own.
oldest_roots vertex_forest(const cubical_grid& g, thread_count threads) {
    oldest_roots points(g.vertices());
    const std::size_t slabs = slab_count(g, threads);
    run_parts(slabs, threads, [&](std::size_t s) {
        g.for_each(
            0,
            [&](std::uint64_t v, std::uint32_t r) {
                points.set_rank(static_cast<std::uint32_t>(v), r);
            },
            slab_begin(g, slabs, s), slab_begin(g, slabs, s + 1));
    });
    return points;
}

// The dual nodes: top cell (v, all axes) is node v + frame, where frame is
// the stride of axis 0. The nodes of the vertices on an upper end of an axis,
// and the frame below vertex 0, stand for the outside: they hang under one
// root, the last node, older in the reverse order than every top cell. So
// both top cells at an (n-1)-cell are found without a coordinate.
oldest_roots dual_forest(const cubical_grid& g, thread_count threads) {
    const std::uint64_t frame = g.vertex_stride(0);
    const std::uint32_t outside = static_cast<std::uint32_t>(g.vertices() + frame);
    oldest_roots tops(g.vertices() + frame + 1);
    for (std::uint32_t u = 0; u < frame; ++u) tops.join(u, outside);
    g.for_each_vertex([&](std::uint64_t v, bool on_upper_end) {
        if (on_upper_end) tops.join(static_cast<std::uint32_t>(v + frame), outside);
    });
    const std::size_t slabs = slab_count(g, threads);
    run_parts(slabs, threads, [&](std::size_t s) {
        g.for_each(
            g.full(),
            [&](std::uint64_t v, std::uint32_t r) {
                tops.set_rank(static_cast<std::uint32_t>(v + frame), r);
            },
            slab_begin(g, slabs, s), slab_begin(g, slabs, s + 1));
    });
    return tops;
}

// The order key of the youngest of the four edges of the square open along
// `open` at vertex v, whose lowest element around is at `at`.
std::uint64_t last_edge_key(const cubical_grid& g, std::uint64_t v, std::uint64_t at,
                            unsigned open) {
    std::uint64_t last = 0;
    for (int b = 0; b < g.axes(); ++b) {
        if (!(open >> b & 1)) continue;
        const unsigned side = open & ~(1u << b);
        for (int upper = 0; upper < 2; ++upper)
            last = std::max(last, g.key_of(g.rank_at(at + (upper ? g.element_stride(b) : 0),
                                                      g.places(side)),
                                            g.cell(v + (upper ? g.vertex_stride(b) : 0), side)));
    }
    return last;
}

// A vertex whose first edge leads to an older vertex dies there. It joins
// that vertex at once, and the edge is settled.
void settle_points(const cubical_grid& g, apparent_pairs& a, std::size_t slab,
                   std::uint64_t from, std::uint64_t to) {
    const int n = g.axes();
    std::vector<std::vector<std::uint64_t>> edge(n);
    for (int i = 0; i < n; ++i) edge[i] = g.around(1u << i);
    const std::vector<std::uint64_t> point = g.around(0);
    pair_list& found = a.found[slab];
    // The ranks come from the grid, not the forest: other slabs hang their
    // vertices meanwhile, and a hung node's word holds no rank.
    g.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
        std::uint64_t first = UINT64_MAX, other = 0, other_at = 0;
        for (int i = 0; i < n; ++i) {
            if (k[i] + 1 < g.vertex_size(i)) {
                const std::uint64_t key = g.key_of(g.rank_at(at, edge[i]), g.cell(v, 1u << i));
                if (key < first)
                    first = key, other = v + g.vertex_stride(i),
                    other_at = at + g.element_stride(i);
            }
            if (k[i] > 0) {
                const std::uint64_t key = g.key_of(g.rank_at(at - g.element_stride(i), edge[i]),
                                                    g.cell(v - g.vertex_stride(i), 1u << i));
                if (key < first)
                    first = key, other = v - g.vertex_stride(i),
                    other_at = at - g.element_stride(i);
            }
        }
        if (first == UINT64_MAX) return;
        const std::uint32_t p = static_cast<std::uint32_t>(v), q = static_cast<std::uint32_t>(other);
        const std::uint32_t rp = g.rank_at(at, point), rq = g.rank_at(other_at, point);
        if (!enters_before(rq, q, rp, p)) return;
        found.add(g.order(), 0, g.key_of(rp, g.cell(v, 0)), first);
        a.points.join(p, q);
        a.met.insert_shared(p);
        a.met.insert_shared(q);
        a.settled.insert_shared(g.cell_of(first));
    }, from, to);
}

// A top cell that is the oldest at its last facet fills the class that facet
// made. In the reverse order it joins the top cell beyond at once, and the
// facet is settled.
void settle_tops(const cubical_grid& g, apparent_pairs& a, std::size_t slab, std::uint64_t from,
                 std::uint64_t to) {
    const int n = g.axes();
    pair_list& found = a.found[slab];
    const std::uint64_t frame = g.vertex_stride(0);
    const std::uint32_t outside = static_cast<std::uint32_t>(g.vertices() + frame);
    std::vector<std::vector<std::uint64_t>> facet(n);
    for (int i = 0; i < n; ++i) facet[i] = g.around(g.full() & ~(1u << i));
    const std::vector<std::uint64_t> cube = g.around(g.full());
    // The ranks come from the grid, as in settle_points.
    g.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
        for (int i = 0; i < n; ++i)
            if (k[i] + 1 == g.vertex_size(i)) return;
        std::uint64_t last = 0, beyond_at = 0;
        std::uint32_t beyond = outside;
        for (int i = 0; i < n; ++i) {
            const unsigned open = g.full() & ~(1u << i);
            const std::uint64_t lower = g.key_of(g.rank_at(at, facet[i]), g.cell(v, open));
            if (lower >= last)
                last = lower,
                beyond = k[i] > 0 ? static_cast<std::uint32_t>(v - g.vertex_stride(i) + frame)
                                  : outside,
                beyond_at = at - g.element_stride(i);
            const std::uint64_t upper = g.key_of(g.rank_at(at + g.element_stride(i), facet[i]),
                                                  g.cell(v + g.vertex_stride(i), open));
            if (upper >= last)
                last = upper,
                beyond = k[i] + 2 < g.vertex_size(i)
                             ? static_cast<std::uint32_t>(v + g.vertex_stride(i) + frame)
                             : outside,
                beyond_at = at + g.element_stride(i);
        }
        const std::uint32_t top = static_cast<std::uint32_t>(v + frame);
        const std::uint32_t rank = g.rank_at(at, cube);
        if (beyond != outside) {
            const std::uint32_t beyond_rank = g.rank_at(beyond_at, cube);
            if (!enters_before(rank, top, beyond_rank, beyond)) return;
        }
        found.add(g.order(), n - 1, last, g.key_of(rank, g.cell(v, g.full())));
        a.tops.join(top, beyond);
        a.settled.insert_shared(g.cell_of(last));
    }, from, to);
}

// In three axes, an edge whose first square has it as its last edge makes
// the loop that square fills. Both are settled: the edge is a loop edge left
// out of the sorted edges, the square a column that needs no reduction.
void settle_loops(const cubical_grid& g, apparent_pairs& a, std::size_t slab, std::uint64_t from,
                  std::uint64_t to) {
    const int n = g.axes();
    pair_list& found = a.found[slab];
    g.walk([&](std::uint64_t v, const std::uint64_t* k, std::uint64_t at) {
        for (int i = 0; i < n; ++i) {
            if (k[i] + 1 == g.vertex_size(i)) continue;
            const std::uint64_t edge =
                g.key_of(g.rank_at(at, g.places(1u << i)), g.cell(v, 1u << i));
            std::uint64_t first = UINT64_MAX, first_at = 0, first_vertex = 0;
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                const unsigned open = 1u << i | 1u << j;
                if (k[j] > 0) {
                    const std::uint64_t key =
                        g.key_of(g.rank_at(at - g.element_stride(j), g.places(open)),
                                  g.cell(v - g.vertex_stride(j), open));
                    if (key < first)
                        first = key, first_at = at - g.element_stride(j),
                        first_vertex = v - g.vertex_stride(j);
                }
                if (k[j] + 1 < g.vertex_size(j)) {
                    const std::uint64_t key =
                        g.key_of(g.rank_at(at, g.places(open)), g.cell(v, open));
                    if (key < first) first = key, first_at = at, first_vertex = v;
                }
            }
            if (first == UINT64_MAX) continue;
            // Is the edge the last of the square's four?
            if (last_edge_key(g, first_vertex, first_at, g.axes_of(g.cell_of(first))) != edge)
                continue;
            found.add(g.order(), 1, edge, first);
            a.settled.insert_shared(g.cell_of(edge));
            a.settled.insert_shared(g.cell_of(first));
            a.loop_squares.insert_shared(g.cell_of(first));
        }
    }, from, to);
}

// The dual forest with the top cells' apparent joins made, their pairs
// found and their facets settled.
void settle_top_cells(const cubical_grid& g, apparent_pairs& a, thread_count threads) {
    const std::size_t slabs = slab_count(g, threads);
    a.tops = dual_forest(g, threads);
    const std::size_t first = a.found.size();
    a.found.resize(first + slabs);
    run_parts(slabs, threads, [&](std::size_t s) {
        settle_tops(g, a, first + s, slab_begin(g, slabs, s), slab_begin(g, slabs, s + 1));
    });
    a.tops.flatten(threads);
}

// The passes are made slab by slab, each slab all its passes at once while
// its ranks are at hand; a slab's pairs are its own, its joins hang only its
// own vertices and top cells, and the cells it settles are marked in shared
// words.
//
// The top cells' pass is made apart, once the vertex forest is let go, so
// that the two forests are never held at once; in two axes, where the facets
// are the edges sorted once for both union-finds, it is made with the others.
apparent_pairs apparent_pairs_of(const cubical_grid& g, reduction_between how,
                                 thread_count threads, const told_phase& told) {
    const std::size_t slabs = slab_count(g, threads);
    apparent_pairs a;
    a.found.resize(slabs);
    a.settled = bit_set(g.cells());
    a.points = vertex_forest(g, threads);
    a.met = bit_set(g.vertices());
    if (how == reduction_between::cohomology) a.loop_squares = bit_set(g.cells());
    std::atomic<std::size_t> done{0};
    run_parts(slabs, threads, [&](std::size_t s) {
        const std::uint64_t from = slab_begin(g, slabs, s), to = slab_begin(g, slabs, s + 1);
        settle_points(g, a, s, from, to);
        if (how == reduction_between::cohomology) settle_loops(g, a, s, from, to);
        told.share(static_cast<double>(++done) / static_cast<double>(slabs));
    });
    if (g.axes() == 2) settle_top_cells(g, a, threads);
    return a;
}

// How many cells ahead the union-finds ask for the nodes they will meet.
constexpr std::size_t lookahead = 16;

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
                         oldest_roots sets, bit_set met, reduction_between how,
                         phase_progress& walked) {
    components c;
    if (how == reduction_between::homology) c.loop_edges = bit_set(g.cells());
    auto vertex_key = [&](std::uint32_t v) { return g.key_of(sets.rank(v), g.cell(v, 0)); };
    const auto ends_of = [&](std::uint64_t e, std::uint32_t& v, std::uint32_t& w) {
        const std::uint64_t cell = g.cell_of(e);
        v = static_cast<std::uint32_t>(g.vertex_of(cell));
        w = v + static_cast<std::uint32_t>(g.vertex_stride(__builtin_ctz(g.axes_of(cell))));
    };
    for (std::size_t j = 0; j < edges.size(); ++j) {
        walked.done();
        std::uint32_t v, w;
        if (j + lookahead < edges.size()) {
            ends_of(edges[j + lookahead], v, w);
            sets.prefetch(v);
            sets.prefetch(w);
        }
        const std::uint64_t e = edges[j];
        const std::uint64_t cell = g.cell_of(e);
        ends_of(e, v, w);
        const bool first_v = !met.contains(v), first_w = !met.contains(w);
        met.insert(v);
        met.insert(w);
        if (first_v || first_w) {
            // A vertex no edge has met is a root; the other end may not be.
            const std::uint32_t rv = first_v ? sets.rank(v) : g.vertex_rank(v);
            const std::uint32_t rw = first_w ? sets.rank(w) : g.vertex_rank(w);
            const std::uint32_t young = enters_before(rv, v, rw, w) ? w : v;
            if (young == v ? first_v : first_w) {
                c.found.add(g.order(), 0, vertex_key(young), e);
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
        c.found.add(g.order(), 0, vertex_key(a), e);
        sets.join(a, b);
    }
    c.found.add(g.order(), 0, vertex_key(sets.find(0)));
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
        return g.key_of(sets.rank(u), g.cell(u - frame, g.full()));
    };
    cavities c;
    for (std::size_t j = facets.size(); j-- > 0;) {
        walked.done();
        if (j >= lookahead) {
            const std::uint64_t ahead = g.cell_of(facets[j - lookahead]);
            const std::uint64_t u = g.vertex_of(ahead) + frame;
            sets.prefetch(static_cast<std::uint32_t>(u));
            sets.prefetch(static_cast<std::uint32_t>(
                u - g.vertex_stride(__builtin_ctz(~g.axes_of(ahead) & g.full()))));
        }
        const std::uint64_t cell = g.cell_of(facets[j]);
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
        c.found.add(g.order(), n - 1, facets[j], top_key(a));
        sets.join(a, b);
    }
    std::reverse(c.columns.begin(), c.columns.end());
    return c;
}

// Phase 5 by cohomology, in three axes: dimension 1.

// The cell number of the youngest of a square's four edges.
std::uint64_t last_edge_of(const cubical_grid& g, std::uint64_t square) {
    const std::uint64_t v = g.vertex_of(square);
    std::uint64_t k[32];
    g.coordinates(v, k);
    return g.cell_of(last_edge_key(g, v, g.element_at(k), g.axes_of(square)));
}

// The coboundary of a loop edge into the squares that fill a loop: the rows
// by their keys reversed, so that the oldest square is the pivot.
void coboundary(const cubical_grid& g, prime_field field, const ranked_set& negative_squares,
                const bit_set& loop_squares, std::uint64_t edge, std::vector<column_entry>& out) {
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
            const bool at_once = loop_squares.contains(square);
            if (!at_once && !negative_squares.contains(square)) continue;
            const std::uint32_t r =
                g.rank_at(upper ? at - g.element_stride(j) : at, g.places(open));
            out.push_back({~g.key_of(r, square),
                           at_once ? column_reducer::owned_elsewhere : negative_squares.rank(square),
                           field.of(upper ? sign : -sign)});
        }
    }
}

// The loop edges from the youngest, each reduced against the younger ones on
// the oldest square of its coboundary, the squares cut to those that fill a
// loop (a square that fills a cavity is never a pivot here): the columns of
// the top dimension and the squares of the apparent loops, whose edges'
// pivots are known beforehand.
// The columns a thread prepares at a time.
constexpr std::size_t block_columns = 256;

pair_list loops_filled(const cubical_grid& g, prime_field field,
                       const std::vector<std::uint64_t>& loop_edges, const bit_set& loop_squares,
                       const std::vector<std::uint64_t>& negative_squares, thread_count threads,
                       progress& shown) {
    const told_phase told(shown, phase_of(stage::between, "dimension 1"));
    phase_progress walked = told.steps(loop_edges.size());
    bit_set negative(g.cells());
    for (std::uint64_t q : negative_squares) negative.insert(g.cell_of(q));
    const ranked_set negative_rows(std::move(negative));
    column_reducer reducer(field, negative_rows.size());
    const auto column_of = [&](std::uint64_t edge, std::vector<column_entry>& out) {
        coboundary(g, field, negative_rows, loop_squares, edge, out);
    };
    // A square of an apparent loop is the pivot of its last edge's column.
    const auto last_edge = [&](std::uint64_t row) { return last_edge_of(g, g.cell_of(~row)); };
    pair_list found;
    column_entry pivot{};
    // On one thread the squares of apparent loops are taken out as they
    // come to be the lowest: a column whose pivot is found early keeps its
    // other apparent squares unspent.
    if (threads.value() == 1) {
        for (std::size_t j = loop_edges.size(); j-- > 0;) {
            walked.done();
            if (reducer.reduce(g.cell_of(loop_edges[j]), column_of, last_edge, pivot))
                found.add(g.order(), 1, loop_edges[j], ~pivot.row);
        }
        told.end();
        return found;
    }
    // On more, the columns have them all taken out over the threads: that
    // is most of the work, as the loops of a smooth field run through many
    // apparent squares, though more of it than on one. They are then
    // reduced in order, with the same pivots, on one thread while the others
    // prepare the next batch.
    struct prepared_block {
        std::vector<column_entry> entries;
        std::vector<std::size_t> ends;  // by column of the block
        std::vector<bool> changed;
    };
    const std::size_t count = loop_edges.size();
    const std::size_t blocks = (count + block_columns - 1) / block_columns;
    const std::size_t parts = threads.value(), batch_blocks = 4 * parts;
    std::vector<prepared_block> ready(batch_blocks), next(batch_blocks);
    // The column at position k is that of loop edge count-1-k, the youngest first.
    const auto prepare = [&](std::vector<prepared_block>& into, std::size_t first_block,
                             std::atomic<std::size_t>& taken) {
        std::vector<column_entry> out, work, other;
        const std::size_t end_block = std::min(blocks, first_block + batch_blocks);
        for (std::size_t b; (b = first_block + taken++) < end_block;) {
            prepared_block& block = into[b - first_block];
            block.entries.clear();
            block.ends.clear();
            block.changed.clear();
            for (std::size_t k = b * block_columns; k < std::min(count, (b + 1) * block_columns);
                 ++k) {
                block.changed.push_back(reducer.without_rows_owned_elsewhere(
                    g.cell_of(loop_edges[count - 1 - k]), column_of, last_edge, out, work, other));
                block.entries.insert(block.entries.end(), out.begin(), out.end());
                block.ends.push_back(block.entries.size());
            }
        }
    };
    const auto reduce = [&](const std::vector<prepared_block>& from, std::size_t first_block) {
        for (std::size_t b = first_block; b < std::min(blocks, first_block + batch_blocks); ++b) {
            const prepared_block& block = from[b - first_block];
            for (std::size_t i = 0; i < block.ends.size(); ++i) {
                walked.done();
                const column_entry* entries = block.entries.data();
                const std::size_t begin = i == 0 ? 0 : block.ends[i - 1];
                const std::uint64_t edge = loop_edges[count - 1 - (b * block_columns + i)];
                if (reducer.reduce_prepared(g.cell_of(edge), entries + begin,
                                            entries + block.ends[i], block.changed[i], column_of,
                                            pivot))
                    found.add(g.order(), 1, edge, ~pivot.row);
            }
        }
    };
    {
        std::atomic<std::size_t> taken{0};
        run_parts(parts, threads, [&](std::size_t) { prepare(ready, 0, taken); });
    }
    for (std::size_t first = 0; first < blocks; first += batch_blocks) {
        std::atomic<std::size_t> taken{0};
        const std::size_t following = first + batch_blocks;
        run_parts(parts, threads, [&](std::size_t part) {
            if (part == 0) reduce(ready, first);
            if (following < blocks) prepare(next, following, taken);
        });
        ready.swap(next);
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
            out.push_back({g.key_of(r, cell), index, field.of(upper ? sign : -sign)});
        }
        sign = -sign;
    }
}

// From the top down: the columns of dimension n-2 are the facets that join
// nothing; below, the cells a reduction pairs as rows are skipped as columns
// one dimension lower.
pair_list reduced_from_the_top(const cubical_grid& g, prime_field field, thread_count threads,
                               bit_set loop_edge_set,
                               std::vector<std::uint64_t> columns, progress& shown) {
    const int n = g.axes();
    const ranked_set loop_edges(std::move(loop_edge_set));
    pair_list found;
    bit_set paired;
    for (int d = n - 2; d >= 1; --d) {
        const told_phase told(shown, phase_of(stage::between, "dimension " + std::to_string(d)));
        if (d < n - 2) columns = sorted_cells(g, d + 1, paired, threads);
        phase_progress walked = told.steps(columns.size());
        paired = bit_set(g.cells());
        column_reducer reducer(field, d == 1 ? loop_edges.size() : g.cells());
        const auto column_of = [&](std::uint64_t cell, std::vector<column_entry>& out) {
            boundary(g, field, loop_edges, d, cell, out);
        };
        column_entry pivot{};
        for (std::uint64_t c : columns) {
            walked.done();
            if (!reducer.reduce(g.cell_of(c), column_of, pivot)) continue;
            paired.insert(g.cell_of(pivot.row));
            found.add(g.order(), d, pivot.row, c);
        }
        told.end();
    }
    return found;
}

// The facets in filtration order: in two axes the edges, sorted already;
// else sorted once the edges are let go.
std::vector<std::uint64_t> sorted_facets(const cubical_grid& g, std::vector<std::uint64_t> edges,
                                         const bit_set& settled, thread_count threads) {
    if (g.axes() == 2) return edges;
    std::vector<std::uint64_t>().swap(edges);
    return sorted_cells(g, g.axes() - 1, settled, threads);
}

// The pairs of the grid's filtration, phase by phase (phase 1 made the grid),
// each phase's as it found them.
std::vector<pair_list> pairs_of(const cubical_grid& g, prime_field field, thread_count threads,
                                progress& shown) {
    const reduction_between how = reduction_for(g);
    const told_phase apparent_told(shown, phase_of(stage::apparent, "apparent pairs"));
    apparent_pairs apparent = apparent_pairs_of(g, how, threads, apparent_told);
    apparent_told.end();
    const told_phase zero_told(shown, phase_of(stage::dimension_zero, "dimension 0"));
    std::vector<std::uint64_t> edges = sorted_cells(g, 1, apparent.settled, threads);
    phase_progress zero_walked = zero_told.steps(edges.size());
    apparent.points.flatten(threads);
    components zero = components_of(g, edges, std::move(apparent.points), std::move(apparent.met),
                                    how, zero_walked);
    zero_told.end();
    std::vector<pair_list> found;
    for (pair_list& slab : apparent.found) found.push_back(std::move(slab));
    found.push_back(std::move(zero.found));
    // In one axis the top dimension is dimension 0, and in one or two there
    // are no dimensions between: those phases are done as they begin.
    const told_phase top_told(shown, phase_of(stage::top, "top dimension"));
    if (g.axes() == 1) top_told.end();
    if (g.axes() > 2) {
        const std::size_t before = apparent.found.size();
        settle_top_cells(g, apparent, threads);
        for (std::size_t s = before; s < apparent.found.size(); ++s)
            found.push_back(std::move(apparent.found[s]));
    }
    if (g.axes() > 1) {
        std::vector<std::uint64_t> facets = sorted_facets(g, std::move(edges), apparent.settled, threads);
        phase_progress top_walked = top_told.steps(facets.size());
        cavities top = cavities_of(g, facets, std::move(apparent.tops), how, top_walked);
        std::vector<std::uint64_t>().swap(facets);
        apparent.settled = bit_set();
        top_told.end();
        found.push_back(std::move(top.found));
        if (how == reduction_between::cohomology)
            found.push_back(
                loops_filled(g, field, zero.loops, apparent.loop_squares, top.columns,
                             threads, shown));
        if (how == reduction_between::homology)
            found.push_back(reduced_from_the_top(g, field, threads, std::move(zero.loop_edges),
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
                                    element_indices elements, int least_cell_bits) {
    diagram out;
    out.embedding = static_cast<int>(grid.shape.size());
    out.format = grid.format;
    const bool with_elements = elements == element_indices::kept;
    if (with_elements) out.shape = grid.shape;
    if (grid.shape.empty() || grid.elements() == 0) return out;
    // The cell numbers, vertices * 2^n of them, with every axis as it stands.
    const int n = out.embedding;
    const bool top = how == construction::top_cells;
    grid_size size;
    size.axes = n;
    std::uint64_t vertices = 1;
    for (std::uint32_t s : grid.shape) {
        size.beyond = size.beyond || n > 31 || vertices > (std::uint64_t{1} << 32);
        if (!size.beyond) vertices *= std::uint64_t{s} + (top ? 1 : 0);
    }
    size.beyond = size.beyond || vertices > (std::uint64_t{1} << 62 >> n);
    if (!size.beyond) {
        size.numbers = vertices << n;
        size.nodes = vertices + vertices / (grid.shape[0] + (top ? 1 : 0)) + 1;
    }
    if (!numbered(size))
        return refusal{refusal_kind::result_too_large,
                       "Impossible to compute the persistence: the grid has too many cells."};
    filtration_order order = order_of(grid, top, threads, shown);
    std::vector<std::uint64_t>().swap(grid.values);
    std::vector<bool>().swap(grid.absent);
    const cubical_grid cubes(grid.shape, how, std::move(order.ranks), least_cell_bits);
    const std::size_t ranks = order.offsets.empty() ? order.values.size() : order.offsets.size();
    if (!cubes.order().holds_ranks(ranks))
        return refusal{refusal_kind::result_too_large,
                       "Impossible to compute the persistence: the grid has " +
                           std::to_string(size.numbers) + " cell numbers and " +
                           std::to_string(ranks) + " distinct values, too many to order in 64 bits."};
    std::vector<pair_list> found = pairs_of(cubes, prime_field(p), threads, shown);
    out.values = std::move(order).keys();
    std::size_t pairs = 0;
    for (const pair_list& list : found) pairs += list.pairs.size();
    out.pairs.reserve(pairs);
    out.cells.resize(2 * pairs * static_cast<std::size_t>(n));
    // The cell numbers of the rows, for their elements below.
    std::vector<std::uint64_t> row_cells;
    if (with_elements) row_cells.reserve(2 * pairs);
    std::uint32_t row = 0;
    const auto put = [&](std::uint64_t cell) {
        cubes.keys(cell, &out.cells[static_cast<std::size_t>(row++) * n]);
        if (with_elements) row_cells.push_back(cell);
    };
    for (pair_list& list : found) {
        for (const raw_pair& r : list.pairs) {
            persistence_pair pair{r.dim, r.birth, r.death, row, persistence_pair::never};
            put(r.creator());
            if (r.destroyed()) {
                pair.destroyer = row;
                put(r.destroyer());
            }
            out.pairs.push_back(pair);
        }
        std::vector<raw_pair>().swap(list.pairs);
    }
    out.cells.resize(static_cast<std::size_t>(row) * n);
    out.cells.shrink_to_fit();
    // Each element is a look-up far from the last one's in the ranks: the
    // rows are shared among the threads.
    constexpr std::size_t part_rows = std::size_t{1} << 16;
    const std::size_t rows = row_cells.size();
    out.elements.resize(rows);
    run_parts((rows + part_rows - 1) / part_rows, threads, [&](std::size_t part) {
        const std::size_t end = std::min(rows, (part + 1) * part_rows);
        for (std::size_t r = part * part_rows; r < end; ++r)
            out.elements[r] = static_cast<std::uint32_t>(cubes.element_of(row_cells[r]));
    });
    sort_pairs(out, threads);
    return out;
}

}  // namespace vormel
