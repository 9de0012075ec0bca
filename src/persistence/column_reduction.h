#ifndef VORMEL_COLUMN_REDUCTION_H
#define VORMEL_COLUMN_REDUCTION_H

// The part of persistence that no neighbourhood settles: columns of a
// boundary matrix over Z/p reduced left to right, each against the columns
// already reduced that share its lowest row. Shared by grids and set files.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "huge_pages.h"
#include "prime_field.h"

namespace vormel {

// One nonzero entry of a column: its row, by a key that increases with the
// row's place in the filtration, the row's index among the rows (dense, for
// the table of pivots), and its coefficient.
struct column_entry {
    std::uint64_t row;
    std::uint32_t index;
    std::uint32_t coefficient;
};

// Reduces columns given in filtration order; a reduced column's lowest row
// (the pivot) pairs the row's cell, which made a class, with the column's
// cell, which fills it. A column is kept only when other columns were added
// to it: one that was reduced as it came is made again from its cell when
// needed, so the columns the neighbourhood settles cost no memory. The rows
// whose owners are known beforehand may be taken out of the columns first,
// over the threads, the rest reduced in order.
class column_reducer {
public:
    // rows: the number of row indices.
    column_reducer(prime_field field, std::size_t rows)
        : field_(field), pivots_(on_huge_pages(rows, std::uint64_t{0})) {}

    // Reduces the column of cell `column`, whose entries boundary(column, out)
    // gives in any order (repeated rows allowed). True with its pivot, or
    // false for a column that reduces to zero.
    //
    // The column being reduced is a heap of entries in which a row may stand
    // more than once: adding a short column to a long one costs the short
    // one's length, and only the top is ever summed up.
    template <class Boundary>
    bool reduce(std::uint64_t column, Boundary&& boundary, column_entry& pivot) {
        return reduce(
            column, boundary, [](std::uint64_t) { return std::uint64_t{0}; }, pivot);
    }

    // The index of a row that is the pivot of a column known beforehand and
    // kept in no table: owner(row) gives that column's cell.
    static constexpr std::uint32_t owned_elsewhere = UINT32_MAX;

    // reduce(), with rows of index owned_elsewhere among the entries.
    template <class Boundary, class Owner>
    bool reduce(std::uint64_t column, Boundary&& boundary, Owner&& owner_of,
                column_entry& pivot) {
        boundary(column, work_);
        std::make_heap(work_.begin(), work_.end(), later);
        return reduce_heap(column, boundary, owner_of, false, pivot);
    }

    // The column of cell `column` with every row owned elsewhere taken out:
    // each such row, from the lowest, cancelled by adding its owner's column
    // (rows of a column's owner come before its pivot, so the rows met
    // only go down). Const, for the threads to prepare columns ahead of
    // reduce_prepared(): an owner elsewhere is a column that comes before any
    // column with its row, so its additions are those reduce() would make,
    // and the pivots the same. `out` by decreasing row; true when it differs
    // from the column as it comes.
    template <class Boundary, class Owner>
    bool without_rows_owned_elsewhere(std::uint64_t column, Boundary&& boundary,
                                      Owner&& owner_of, std::vector<column_entry>& out,
                                      std::vector<column_entry>& work,
                                      std::vector<column_entry>& other) const {
        out.clear();
        boundary(column, work);
        std::make_heap(work.begin(), work.end(), later);
        bool changed = false;
        column_entry low{};
        while (pop_low(work, low)) {
            if (low.index != owned_elsewhere) {
                out.push_back(low);
                continue;
            }
            boundary(owner_of(low.row), other);
            normalize(other);
            add_after_pivot(work, low, other.data(), other.data() + other.size());
            changed = true;
        }
        return changed;
    }

    // reduce(), for a column prepared by without_rows_owned_elsewhere():
    // its entries [from, to) by decreasing row, none owned elsewhere,
    // `changed` as it told. Such a column is kept when it was changed, since
    // made again from its cell it would have those rows back.
    template <class Boundary>
    bool reduce_prepared(std::uint64_t column, const column_entry* from, const column_entry* to,
                         bool changed, Boundary&& boundary, column_entry& pivot) {
        work_.assign(from, to);
        std::make_heap(work_.begin(), work_.end(), later);
        return reduce_heap(column, boundary, [](std::uint64_t) { return std::uint64_t{0}; },
                           changed, pivot);
    }

    // Row `index` is the pivot of the column of cell `column` as it comes,
    // known beforehand; that column is not given to reduce().
    void claim(std::uint32_t index, std::uint64_t column) { pivots_[index] = remade | column; }

private:
    static constexpr std::uint64_t remade = std::uint64_t{1} << 63;

    // The column in work_, its additions begun when `added`.
    template <class Boundary, class Owner>
    bool reduce_heap(std::uint64_t column, Boundary&& boundary, Owner&& owner_of, bool added,
                     column_entry& pivot) {
        column_entry low{};
        while (pop_low(work_, low)) {
            const std::uint64_t owner = low.index == owned_elsewhere
                                            ? remade | owner_of(low.row)
                                            : pivots_[low.index];
            if (owner == 0) {
                pivot = low;
                if (added) {
                    kept_.clear();
                    kept_.push_back(low);
                    column_entry next{};
                    while (pop_low(work_, next)) kept_.push_back(next);
                    pivots_[low.index] = store(kept_);
                } else {
                    pivots_[low.index] = remade | column;
                }
                work_.clear();
                return true;
            }
            const column_entry* from;
            const column_entry* to;
            if (owner & remade) {
                boundary(owner & ~remade, other_);
                normalize(other_);
                from = other_.data();
                to = from + other_.size();
            } else {
                from = stored_[owner - 1].from;
                to = from + stored_[owner - 1].size;
            }
            add_after_pivot(work_, low, from, to);
            added = true;
        }
        return false;
    }

    // The entries of the column [from, to) but its pivot, which cancels
    // low, added to the heap `work`.
    void add_after_pivot(std::vector<column_entry>& work, const column_entry& low,
                         const column_entry* from, const column_entry* to) const {
        if (field_.prime() == 2) {
            for (const column_entry* e = from + 1; e < to; ++e) {
                work.push_back(*e);
                std::push_heap(work.begin(), work.end(), later);
            }
            return;
        }
        const std::uint32_t minus =
            field_.negate(field_.mul(low.coefficient, field_.inverse(from->coefficient)));
        for (const column_entry* e = from + 1; e < to; ++e) {
            work.push_back({e->row, e->index, field_.mul(minus, e->coefficient)});
            std::push_heap(work.begin(), work.end(), later);
        }
    }

    struct lower_row {
        bool operator()(const column_entry& a, const column_entry& b) const {
            return a.row < b.row;
        }
    };
    static constexpr lower_row later{};

    // The lowest row of the heap with its summed coefficient, taken out;
    // false when the rows left sum to zero.
    bool pop_low(std::vector<column_entry>& work, column_entry& low) const {
        while (!work.empty()) {
            low = work.front();
            std::pop_heap(work.begin(), work.end(), later);
            work.pop_back();
            std::uint32_t c = low.coefficient;
            while (!work.empty() && work.front().row == low.row) {
                c = field_.add(c, work.front().coefficient);
                std::pop_heap(work.begin(), work.end(), later);
                work.pop_back();
            }
            if (c != 0) {
                low.coefficient = c;
                return true;
            }
        }
        return false;
    }

    // Sorts by decreasing row, adds up repeated rows, drops zeros.
    void normalize(std::vector<column_entry>& column) const {
        auto higher = [](const column_entry& a, const column_entry& b) { return a.row > b.row; };
        if (column.size() <= 16) {
            for (std::size_t i = 1; i < column.size(); ++i)
                for (std::size_t j = i; j > 0 && higher(column[j], column[j - 1]); --j)
                    std::swap(column[j], column[j - 1]);
        } else {
            std::sort(column.begin(), column.end(), higher);
        }
        std::size_t out = 0;
        for (std::size_t i = 0; i < column.size();) {
            column_entry e = column[i];
            std::uint32_t c = 0;
            for (; i < column.size() && column[i].row == e.row; ++i)
                c = field_.add(c, column[i].coefficient);
            e.coefficient = c;
            if (c != 0) column[out++] = e;
        }
        column.resize(out);
    }

    prime_field field_;
    // By row index: 0 for none, remade | cell for a column made again from
    // its cell, else s + 1 for the stored column s.
    std::vector<std::uint64_t> pivots_;
    // The stored columns, each by decreasing row, in blocks that are never
    // moved: growing one array would copy it, and hold it twice meanwhile.
    static constexpr std::size_t block_entries = std::size_t{1} << 16;
    struct stored_column {
        const column_entry* from;
        std::size_t size;
    };
    // Column s + 1 of the table of pivots.
    std::uint64_t store(const std::vector<column_entry>& column) {
        if (blocks_.empty() || block_used_ + column.size() > block_size_) {
            block_size_ = std::max(block_entries, column.size());
            blocks_.push_back(std::make_unique<column_entry[]>(block_size_));
            block_used_ = 0;
        }
        column_entry* at = blocks_.back().get() + block_used_;
        std::copy(column.begin(), column.end(), at);
        block_used_ += column.size();
        stored_.push_back({at, column.size()});
        return stored_.size();
    }
    std::vector<std::unique_ptr<column_entry[]>> blocks_;
    std::size_t block_size_ = 0, block_used_ = 0;
    std::vector<stored_column> stored_;
    std::vector<column_entry> work_, other_, kept_;
};

// A set of numbers below a bound, as bits.
class bit_set {
public:
    explicit bit_set(std::uint64_t size = 0)
        : words_(on_huge_pages(static_cast<std::size_t>((size + 63) / 64), std::uint64_t{0})) {}
    void insert(std::uint64_t i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }
    // insert(i) while other threads insert into the same words; what they
    // inserted is seen once they have been joined.
    void insert_shared(std::uint64_t i) {
        __atomic_fetch_or(&words_[i >> 6], std::uint64_t{1} << (i & 63), __ATOMIC_RELAXED);
    }
    bool contains(std::uint64_t i) const { return words_[i >> 6] >> (i & 63) & 1; }
    const std::vector<std::uint64_t>& words() const { return words_; }

private:
    std::vector<std::uint64_t> words_;
};

// The members of a set of numbers, fixed, each with its rank among them (the
// number of members below it) in constant time: the dense row indices of
// the cells of a reduction.
class ranked_set {
public:
    explicit ranked_set(bit_set members)
        : members_(std::move(members)), before_(members_.words().size()) {
        const std::vector<std::uint64_t>& words = members_.words();
        std::uint64_t n = 0;
        for (std::size_t w = 0; w < words.size(); ++w) {
            before_[w] = static_cast<std::uint32_t>(n);
            n += static_cast<std::uint64_t>(__builtin_popcountll(words[w]));
        }
        size_ = n;
    }
    bool contains(std::uint64_t i) const { return members_.contains(i); }
    std::uint64_t size() const { return size_; }
    // The number of members below i.
    std::uint32_t rank(std::uint64_t i) const {
        const std::uint64_t below =
            members_.words()[i >> 6] & ((std::uint64_t{1} << (i & 63)) - 1);
        return before_[i >> 6] + static_cast<std::uint32_t>(__builtin_popcountll(below));
    }

private:
    bit_set members_;
    std::vector<std::uint32_t> before_;  // by word: the members in the words before
    std::uint64_t size_ = 0;
};

}  // namespace vormel

#endif
