#ifndef VORMEL_COLUMN_REDUCTION_H
#define VORMEL_COLUMN_REDUCTION_H

// The part of persistence that no neighbourhood settles: columns of a
// boundary matrix over Z/p reduced left to right, each against the columns
// already reduced that share its lowest row. Shared by grids and set files.

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vormel {

// The prime field Z/p, p < 2^31.
class prime_field {
public:
    explicit prime_field(std::uint32_t p) : p_(p) {}
    std::uint32_t prime() const { return p_; }
    std::uint32_t of(int sign) const { return sign > 0 ? 1 : p_ - 1; }
    std::uint32_t add(std::uint32_t a, std::uint32_t b) const {
        const std::uint32_t s = a + b;
        return s >= p_ ? s - p_ : s;
    }
    std::uint32_t negate(std::uint32_t a) const { return a == 0 ? 0 : p_ - a; }
    std::uint32_t mul(std::uint32_t a, std::uint32_t b) const {
        return static_cast<std::uint32_t>(std::uint64_t{a} * b % p_);
    }
    // a^(p-2), the inverse of a != 0.
    std::uint32_t inverse(std::uint32_t a) const {
        std::uint32_t result = 1, base = a;
        for (std::uint32_t e = p_ - 2; e != 0; e >>= 1) {
            if (e & 1) result = mul(result, base);
            base = mul(base, base);
        }
        return result;
    }

private:
    std::uint32_t p_;
};

// One nonzero entry of a column: its row, by a key that increases with the
// row's place in the filtration, and its coefficient.
struct column_entry {
    std::uint64_t row;
    std::uint32_t coefficient;
};

// Reduces columns given in filtration order; a reduced column's lowest row
// (the pivot) pairs the row's cell, which made a class, with the column's
// cell, which fills it.
class column_reducer {
public:
    explicit column_reducer(prime_field field) : field_(field) {}

    // Reduces a column given as entries in any order (repeated rows allowed);
    // returns its pivot row, or false for a column that reduces to zero.
    bool reduce(std::vector<column_entry>& column, std::uint64_t& pivot) {
        normalize(column);
        while (!column.empty()) {
            const column_entry low = column.front();
            const auto found = pivots_.find(low.row);
            if (found == pivots_.end()) {
                pivot = low.row;
                store(low.row, column);
                return true;
            }
            // column -= (low / stored low) * stored
            const std::size_t slot = found->second;
            const std::size_t from = starts_[slot], to = starts_[slot + 1];
            const std::uint32_t factor =
                field_.mul(low.coefficient, field_.inverse(entries_[from].coefficient));
            subtract(column, from, to, factor);
        }
        return false;
    }

    bool is_pivot(std::uint64_t row) const { return pivots_.count(row) != 0; }

private:
    // Sorts by decreasing row, adds up repeated rows, drops zeros.
    void normalize(std::vector<column_entry>& column) const {
        std::sort(column.begin(), column.end(),
                  [](const column_entry& a, const column_entry& b) { return a.row > b.row; });
        std::size_t out = 0;
        for (std::size_t i = 0; i < column.size();) {
            std::uint64_t row = column[i].row;
            std::uint32_t c = 0;
            for (; i < column.size() && column[i].row == row; ++i)
                c = field_.add(c, column[i].coefficient);
            if (c != 0) column[out++] = {row, c};
        }
        column.resize(out);
    }

    void store(std::uint64_t row, const std::vector<column_entry>& column) {
        pivots_.emplace(row, starts_.size() - 1);
        entries_.insert(entries_.end(), column.begin(), column.end());
        starts_.push_back(entries_.size());
    }

    // column - factor * entries_[from, to), both by decreasing row.
    void subtract(std::vector<column_entry>& column, std::size_t from, std::size_t to,
                  std::uint32_t factor) {
        scratch_.clear();
        std::size_t i = 0;
        const std::uint32_t minus = field_.negate(factor);
        while (i < column.size() || from < to) {
            if (from == to || (i < column.size() && column[i].row > entries_[from].row)) {
                scratch_.push_back(column[i++]);
            } else if (i == column.size() || entries_[from].row > column[i].row) {
                scratch_.push_back(
                    {entries_[from].row, field_.mul(minus, entries_[from].coefficient)});
                ++from;
            } else {
                const std::uint32_t c = field_.add(
                    column[i].coefficient, field_.mul(minus, entries_[from].coefficient));
                if (c != 0) scratch_.push_back({column[i].row, c});
                ++i;
                ++from;
            }
        }
        column.swap(scratch_);
    }

    prime_field field_;
    std::unordered_map<std::uint64_t, std::size_t> pivots_;  // pivot row -> slot
    std::vector<column_entry> entries_;                       // the stored columns
    std::vector<std::size_t> starts_{0};                      // slot s: [starts_[s], starts_[s+1])
    std::vector<column_entry> scratch_;
};

}  // namespace vormel

#endif
