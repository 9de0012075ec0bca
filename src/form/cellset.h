#ifndef VORMEL_CELLSET_H
#define VORMEL_CELLSET_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "threads.h"

// The working form of a set for a whole run. The cells of one embedding
// number n are kept by dimension, and within a dimension in blocks of one
// pattern of open axes: a block is that pattern and its cells as sorted rows
// of n 32-bit coordinates, the interval (k,k+1) stored as k. A cell costs 4n
// bytes.
//
// The faces and cofaces of a block's cells at one axis make up one block of
// another pattern, and changing one coordinate of sorted rows keeps them
// sorted: the hulls are merges of sorted streams of coordinate rows, one
// merge per block made, and the facets of a cell are found by cursors that
// only move forward.
//
// Blocks come in the order of their patterns compared axis by axis, a point
// before an interval; the cells are numbered in that order (block by block,
// row by row). The cell order itself, in which the sets are listed, is met by
// merging the blocks of a layer (visit).
namespace vormel {

// One axis of a cell as the text reader and the tests hand it over: bit 32
// set for the open interval (k,k+1), bits 0..31 hold k biased by 2^31, so
// that keys compare as the cell order compares one axis.
using key = std::uint64_t;

// The open axes of a cell: axis i is bit 63 - i % 64 of word i / 64, so that
// comparing the words compares axis by axis, a point (0) before an interval.
// Up to 64 axes the one word is held in place, with no array of its own.
class axes {
public:
    axes() = default;
    axes(std::size_t words, std::uint64_t value) { assign(words, value); }

    void assign(std::size_t words, std::uint64_t value) {
        size_ = words;
        first_ = value;
        if (words > 1)
            more_.assign(words, value);
        else
            more_.clear();
    }
    // Longer only: the new words hold value.
    void resize(std::size_t words, std::uint64_t value) {
        if (words <= size_) return;
        if (words > 1 && size_ <= 1) {
            more_.assign(words, value);
            if (size_ == 1) more_[0] = first_;
        } else if (words > 1) {
            more_.resize(words, value);
        } else {
            first_ = value;
        }
        size_ = words;
    }
    std::size_t size() const { return size_; }
    std::uint64_t* begin() { return size_ > 1 ? more_.data() : &first_; }
    const std::uint64_t* begin() const { return size_ > 1 ? more_.data() : &first_; }
    std::uint64_t* end() { return begin() + size_; }
    const std::uint64_t* end() const { return begin() + size_; }
    std::uint64_t& operator[](std::size_t w) { return begin()[w]; }
    std::uint64_t operator[](std::size_t w) const { return begin()[w]; }

    // Patterns are compared for every cell read: one word without a loop.
    bool operator==(const axes& other) const {
        if (size_ == 1 && other.size_ == 1) return first_ == other.first_;
        return std::equal(begin(), end(), other.begin(), other.end());
    }
    bool operator!=(const axes& other) const { return !(*this == other); }
    bool operator<(const axes& other) const {
        if (size_ == 1 && other.size_ == 1) return first_ < other.first_;
        return std::lexicographical_compare(begin(), end(), other.begin(), other.end());
    }

private:
    std::uint64_t first_ = 0;
    std::vector<std::uint64_t> more_;
    std::size_t size_ = 0;
};

struct block {
    axes open;
    std::size_t rows = 0;
    std::vector<std::uint32_t> coordinates;  // rows x n, each k biased by 2^31

    const std::uint32_t* row(std::size_t j, int n) const { return coordinates.data() + j * n; }
    bool operator==(const block& other) const {
        return open == other.open && rows == other.rows && coordinates == other.coordinates;
    }
};

// The cells of one dimension: blocks of increasing patterns, none empty.
struct layer {
    std::vector<block> blocks;

    std::size_t count() const;
    bool empty() const { return blocks.empty(); }
    bool operator==(const layer& other) const { return blocks == other.blocks; }
    bool operator!=(const layer& other) const { return !(*this == other); }
};

// The two hulls are one walk over the layers: towards the points through
// the facets of each layer (the closed hull: all faces), or towards the
// full cells through the cofacets (the open hull: all cells having a cell of
// the set as a face).
enum class direction { faces, cofaces };

class cellset;
bool hull_within(const cellset& x, direction towards, std::size_t limit, cellset& hull,
                 thread_count threads = thread_count::one());
template <class Choose>
bool closure_of_chosen(cellset&& x, Choose choose, cellset& made,
                       thread_count threads = thread_count::one());

// Below this many rows of a block, the work on it is not split over threads:
// they would cost more than they save.
constexpr std::size_t rows_worth_a_split = std::size_t{1} << 14;

// Held only by the constructions whose results are closed by their nature:
// the closed hull and the closure of chosen cells. A set is told closed only
// through one, so that the flag never claims what a test has not shown.
class closed_by_construction {
    closed_by_construction() {}
    friend bool hull_within(const cellset&, direction, std::size_t, cellset&, thread_count);
    template <class Choose>
    friend bool closure_of_chosen(cellset&&, Choose, cellset&, thread_count);
};

// A cell as a walk over a layer hands it: its pattern of open axes and its
// row of n biased coordinates.
struct cell_view {
    const axes& open;
    const std::uint32_t* row;
};

// The cells of one layer in the order of their numbers: block by block, row
// by row.
class layer_cells {
public:
    class iterator {
    public:
        iterator(const block* b, int n) : block_(b), n_(n) {}
        cell_view operator*() const {
            return {block_->open, block_->coordinates.data() + row_ * static_cast<std::size_t>(n_)};
        }
        // Blocks are never empty, so the next block always has a first row.
        iterator& operator++() {
            if (++row_ == block_->rows) {
                ++block_;
                row_ = 0;
            }
            return *this;
        }
        bool operator==(const iterator& other) const {
            return block_ == other.block_ && row_ == other.row_;
        }
        bool operator!=(const iterator& other) const { return !(*this == other); }

    private:
        const block* block_;
        std::size_t row_ = 0;
        int n_;
    };

    layer_cells(const layer& l, int n) : layer_(l), n_(n) {}
    iterator begin() const { return {layer_.blocks.data(), n_}; }
    iterator end() const { return {layer_.blocks.data() + layer_.blocks.size(), n_}; }

private:
    const layer& layer_;
    int n_;
};

// A set is held sorted and without repeats: its layers are made only by
// push_row and normalize, which sort, and by cellset_builder, which takes
// blocks in order. It is known closed only when a construction that makes
// closed sets says so.
class cellset {
public:
    static constexpr key open_bit = key{1} << 32;

    int embedding;
    // The layers up to dimension min(n, made_at_once) are made with the set,
    // those above only as cells arrive, so that an empty set of a huge
    // embedding number costs nothing; a layer not made is empty.
    static constexpr int made_at_once = 64;

    // The empty set of embedding number n (0 for n < 0).
    explicit cellset(int n = 0);
    // The open cubes of n axes given as sorted rows of n biased coordinates,
    // without repeats: the interiors of closed unit cubes.
    static cellset of_cubes(int n, std::vector<std::uint32_t> coordinates);

    static key point(int k) { return biased(k); }
    static key interval(int k) { return point(k) | open_bit; }
    static bool is_open(key axis) { return (axis & open_bit) != 0; }
    static int coordinate_of(key axis) { return unbiased(static_cast<std::uint32_t>(axis)); }
    static std::uint32_t biased(int k) { return static_cast<std::uint32_t>(k) ^ bias; }
    static int unbiased(std::uint32_t c) { return static_cast<int>(c ^ bias); }
    static bool is_open(const axes& open, int i) {
        return (open[i / 64] >> (63 - i % 64) & 1) != 0;
    }
    static void set_open(axes& open, int i, bool value) {
        const std::uint64_t bit = std::uint64_t{1} << (63 - i % 64);
        open[i / 64] = value ? open[i / 64] | bit : open[i / 64] & ~bit;
    }
    // The words of a pattern of open axes in n axes.
    static int words_of(int n) { return static_cast<int>((static_cast<long long>(n) + 63) / 64); }
    int words() const { return words_of(embedding); }

    // Calls f with n as a std::integral_constant when it is small (1 to 4),
    // so that the loops over a row unroll, and as 0 otherwise (n then known
    // only at run time).
    template <class F>
    static void with_width(int n, F&& f) {
        switch (n) {
        case 1: f(std::integral_constant<int, 1>{}); break;
        case 2: f(std::integral_constant<int, 2>{}); break;
        case 3: f(std::integral_constant<int, 3>{}); break;
        case 4: f(std::integral_constant<int, 4>{}); break;
        default: f(std::integral_constant<int, 0>{}); break;
        }
    }

    // The highest dimension whose layer is made.
    int top() const { return static_cast<int>(layers_.size()) - 1; }
    // The cells of dimension d (none above top()).
    const layer& at(int d) const { return d <= top() ? layers_[d] : no_cells(); }
    layer_cells cells(int d) const { return {at(d), embedding}; }
    std::size_t count(int d) const { return at(d).count(); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // True for the sets the closed hull and the closure of chosen cells
    // make; false tells nothing. Taken as true only by the operations that
    // would otherwise test closedness again; compared by none.
    bool known_closed() const { return known_closed_; }

    // Calls f(open, row) for each cell of dimension d in the cell order, row
    // pointing at its n biased coordinates.
    template <class F>
    void visit(int d, F&& f) const;
    // The same for the rows from[b] up to to[b] of each block b of layer d:
    // a stretch of the cell order when from and to are cuts (below).
    template <class F>
    void visit(int d, const std::vector<std::size_t>& from, const std::vector<std::size_t>& to,
               F&& f) const;
    // The cut of layer d before the cell (open, row): for each block, the
    // number of its rows that come before that cell in the cell order.
    std::vector<std::size_t> cut_before(int d, const axes& open, const std::uint32_t* row) const;
    // Whether the cell (p, r) comes before the cell (q, s) in the cell order.
    static bool before(const axes& p, const std::uint32_t* r, const axes& q, const std::uint32_t* s,
                       int n) {
        for (int i = 0; i < n; ++i) {
            const bool a = is_open(p, i), b = is_open(q, i);
            if (a != b) return b;
            if (r[i] != s[i]) return r[i] < s[i];
        }
        return false;
    }
    // The cells of dimension d as rows of n keys (one 0 for n = 0), in the
    // cell order.
    std::vector<key> rows(int d) const;

    // Appends one cell given as n axis keys, in any order; normalize() then
    // puts the cells into their blocks, sorted and without repeats. The set
    // holds a pushed cell only from then on.
    void push_row(const key* row);
    void normalize();

    // The layers, handed over whole: the set is left empty.
    std::vector<layer> release() &&;

    bool operator==(const cellset& other) const;
    bool operator!=(const cellset& other) const { return !(*this == other); }

private:
    friend class cellset_builder;
    static constexpr std::uint32_t bias = 0x80000000u;
    static const layer& no_cells();
    // The layer of dimension d (at most n), made if it is not.
    layer& layer_at(int d) {
        if (d > top()) layers_.resize(static_cast<std::size_t>(d) + 1);
        return layers_[d];
    }

    // layers_[d]: the cells of dimension d.
    std::vector<layer> layers_;
    bool known_closed_ = false;
    // Rows pushed and not yet normalized, by dimension.
    std::vector<std::vector<key>> pushed_;
    axes pattern_;  // of the row being pushed, kept for the next one
};

// Block b may follow the blocks of layer l, of dimension d in n axes: its
// pattern has d open axes and comes after theirs, and its rows, of n
// coordinates each (one empty row for n = 0), increase strictly.
bool may_follow(const layer& l, int d, const block& b, int n);
// Every layer of x so made, and no pattern in the wrong layer.
bool is_well_formed(const cellset& x);

// Makes a set from its blocks given in order, the order checked in debug
// builds: within a layer blocks of increasing patterns, each of sorted rows
// without repeats. An empty block is passed over.
class cellset_builder {
public:
    explicit cellset_builder(int n) : made_(n) {}
    int embedding() const { return made_.embedding; }
    // The blocks of dimension d appended so far.
    const layer& at(int d) const { return made_.at(d); }
    void append(int d, block b) {
        if (b.rows == 0) return;
        assert(may_follow(made_.at(d), d, b, made_.embedding));
        made_.layer_at(d).blocks.push_back(std::move(b));
    }
    // The set made, which the builder no longer holds.
    cellset finish() { return std::move(made_); }
    cellset finish(closed_by_construction) {
        made_.known_closed_ = true;
        return std::move(made_);
    }

private:
    cellset made_;
};

// A merge of the blocks by the cell order: axis by axis a point before an
// interval, then the smaller coordinate. The blocks are few next to their
// cells, so a heap of their heads serves.
template <class F>
void cellset::visit(int d, F&& f) const {
    const layer& l = at(d);
    if (l.blocks.size() == 1) {
        const block& b = l.blocks[0];
        for (std::size_t j = 0; j < b.rows; ++j) f(b.open, b.row(j, embedding));
        return;
    }
    std::vector<std::size_t> from(l.blocks.size(), 0), to;
    for (const block& b : l.blocks) to.push_back(b.rows);
    visit(d, from, to, f);
}

template <class F>
void cellset::visit(int d, const std::vector<std::size_t>& from, const std::vector<std::size_t>& to,
                    F&& f) const {
    const layer& l = at(d);
    const int n = embedding;
    std::vector<std::size_t> next = from;
    const auto later = [&](std::size_t a, std::size_t b) {
        return before(l.blocks[b].open, l.blocks[b].row(next[b], n), l.blocks[a].open,
                      l.blocks[a].row(next[a], n), n);
    };
    std::vector<std::size_t> heads;
    for (std::size_t b = 0; b < l.blocks.size(); ++b)
        if (next[b] < to[b]) heads.push_back(b);
    std::make_heap(heads.begin(), heads.end(), later);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        const std::size_t b = heads.back();
        f(l.blocks[b].open, l.blocks[b].row(next[b], n));
        if (++next[b] < to[b])
            std::push_heap(heads.begin(), heads.end(), later);
        else
            heads.pop_back();
    }
}

// Coordinates the hulls would push out of the 32-bit range: an interval
// whose upper end k+1 does not fit (for the faces), a point at either end of
// the range (for the cofaces). True when no cell of the hull would need one.
bool hull_fits_coordinates(const cellset& x, direction towards);
// A lower bound on the size of the hull, saturated at `limit`: the hull holds
// the set and the hull of each of its cells, and a cell of dimension d has
// 3^d faces and 3^(n-d) cells having it as a face.
std::size_t hull_least(const cellset& x, direction towards, std::size_t limit);
// The hull, made only while it holds at most `limit` cells: false, and a
// partial hull, as soon as one more cell would pass the limit. Needs
// hull_fits_coordinates(x, towards). The large merges are split over the
// threads by slabs of the first axis, the hull the same on any number.
bool hull_within(const cellset& x, direction towards, std::size_t limit, cellset& hull,
                 thread_count threads);
cellset hull(const cellset& x, direction towards, thread_count threads = thread_count::one());
inline cellset closure(const cellset& x) { return hull(x, direction::faces); }

// The union of sets of embedding number n: for each pattern one merge of the
// blocks of that pattern, split over the threads by slabs of the first axis.
// The sets are given up to the union.
cellset union_of(std::vector<cellset> sets, int n, thread_count threads);

// For a closed set, counts[d][j] is the number of cells having cell j of
// layer d (numbered block by block) as a facet, capped at 2. False, leaving
// counts undefined, when some facet of a cell is missing, that is when the
// set is not closed. The rows of large blocks are counted over the threads,
// the counts the same on any number.
using row_counts = std::vector<std::vector<std::uint8_t>>;
bool cofacet_counts(const cellset& x, row_counts& counts,
                    thread_count threads = thread_count::one());
// One layer of that: the cells of layer d >= 1 counted as cofacets into
// counts[d - 1] (bits 0-1), which the counts of layer d-1 must hold already
// but for those. A cell whose in_closure bit is set passes it on to its
// facets, so that walking the layers from the top makes the closure of the
// cells marked on the way.
constexpr std::uint8_t cofacets_counted = 3;
constexpr std::uint8_t in_closure = 4;
bool count_facets_of(const cellset& x, int d, row_counts& counts,
                     thread_count threads = thread_count::one());
bool is_closed(const cellset& x, thread_count threads = thread_count::one());

// The cells whose count satisfies keep(count, dimension).
template <class Keep>
cellset select(const cellset& x, const row_counts& counts, Keep keep) {
    const int n = x.embedding;
    cellset_builder out(n);
    for (int d = 0; d <= x.top(); ++d) {
        std::size_t j = 0;
        for (const block& from : x.at(d).blocks) {
            block to{from.open, 0, {}};
            std::size_t kept = 0;
            for (std::size_t r = 0; r < from.rows; ++r) kept += keep(counts[d][j + r], d) ? 1 : 0;
            to.coordinates.reserve(kept * n);
            for (std::size_t r = 0; r < from.rows; ++r, ++j)
                if (keep(counts[d][j], d)) {
                    to.coordinates.insert(to.coordinates.end(), from.row(r, n), from.row(r, n) + n);
                    ++to.rows;
                }
            out.append(d, std::move(to));
        }
    }
    return out.finish();
}

// The same, taken out of x: the rows kept are moved up within their block,
// so that no cell is held twice. The counts are freed layer by layer.
template <class Keep>
cellset_builder take(cellset&& x, row_counts& counts, Keep keep) {
    const int n = x.embedding;
    cellset_builder out(n);
    std::vector<layer> layers = std::move(x).release();
    for (int d = 0; d < static_cast<int>(layers.size()); ++d) {
        std::size_t j = 0;
        for (block& b : layers[d].blocks) {
            std::size_t kept = 0;
            const std::uint8_t* mark = counts[d].data() + j;
            cellset::with_width(n, [&](auto width) {
                const std::size_t s = decltype(width)::value > 0 ? decltype(width)::value : n;
                std::uint32_t* rows = b.coordinates.data();
                for (std::size_t r = 0; r < b.rows; ++r)
                    if (keep(mark[r], d)) {
                        for (std::size_t a = 0; a < s; ++a) rows[kept * s + a] = rows[r * s + a];
                        ++kept;
                    }
            });
            j += b.rows;
            b.rows = kept;
            b.coordinates.resize(kept * n);
            out.append(d, std::move(b));
        }
        std::vector<block>().swap(layers[d].blocks);
        std::vector<std::uint8_t>().swap(counts[d]);
    }
    return out;
}

// The closure of the cells of x chosen by their number of cofacets,
// choose(count, dimension), taken out of x; false when x is not closed.
// One walk from the top layer down: when layer d is walked, the counts of
// its cells are complete (all their cofacets are in layer d+1, walked
// before), and so is whether each is in the closure: chosen itself, or a
// facet of a cell in it.
template <class Choose>
bool closure_of_chosen(cellset&& x, Choose choose, cellset& made, thread_count threads) {
    row_counts marks(static_cast<std::size_t>(x.top()) + 1);
    for (int d = 0; d <= x.top(); ++d) marks[d].assign(x.count(d), 0);
    for (int d = x.top(); d >= 0; --d) {
        for (std::uint8_t& m : marks[d])
            if (choose(m & cofacets_counted, d)) m |= in_closure;
        if (d >= 1 && !x.at(d).empty() && !count_facets_of(x, d, marks, threads)) return false;
    }
    made = take(std::move(x), marks, [](int m, int) { return (m & in_closure) != 0; })
               .finish(closed_by_construction{});
    return true;
}

}  // namespace vormel

#endif
