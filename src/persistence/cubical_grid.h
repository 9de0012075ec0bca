#ifndef VORMEL_CUBICAL_GRID_H
#define VORMEL_CUBICAL_GRID_H

// The cells of a grid of values, as numbers: cell (v, a) is the cell whose
// lowest vertex has index v in the vertex lattice and which is open along
// the axes of the bits of a; its number is v * 2^n + a. A cell's value is
// the rank of its value among the values of the grid, found from the ranks
// of the elements around it when it is needed.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "cellset.h"
#include "persistence.h"
#include "value_grid.h"

namespace vormel {

// The rank of a value that never enters, after every value.
constexpr std::uint32_t never_rank = UINT32_MAX;

// The key of a cell in the filtration order within its dimension: its rank,
// then its number.
inline std::uint64_t order_key(std::uint32_t rank, std::uint64_t cell) {
    return std::uint64_t{rank} << 32 | cell;
}
inline std::uint32_t cell_of(std::uint64_t key) { return static_cast<std::uint32_t>(key); }
inline std::uint32_t rank_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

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

}  // namespace vormel

#endif
