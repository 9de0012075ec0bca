#include "vrxsmithform.h"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <queue>
#include <utility>

#include "vrxoverflow.h"

namespace {

using index = VRXsmithform::index;
using entry = VRXsmithform::entry;
using column = VRXsmithform::column;

bool is_unit(long long v) { return v == 1 || v == -1; }

// Gaussian elimination of the unit pivots of a matrix held by columns. Rows
// are known through the columns that have held an entry in them (kept lazily:
// an entry that cancels leaves its column listed) and an exact count of the
// live entries, so that a row or column with one entry is seen at once.
class unit_elimination {
public:
    unit_elimination(std::size_t rows, std::vector<column>& columns)
        : cols_(columns),
          in_row_(rows),
          row_count_(rows, 0),
          row_done_(rows, false),
          col_done_(columns.size(), false) {
        for (index j = 0; j < cols_.size(); ++j)
            for (const entry& e : cols_[j]) {
                in_row_[e.row].push_back(j);
                ++row_count_[e.row];
            }
        for (index r = 0; r < rows; ++r)
            if (row_count_[r] == 1) single_rows_.push_back(r);
        for (index j = 0; j < cols_.size(); ++j) noticed(j);
    }

    // Eliminates unit pivots while any is left; marks their columns and
    // returns their number.
    long long run(std::vector<bool>& unit_pivot) {
        long long pivots = 0;
        index r = 0, j = 0;
        while (next_pivot(r, j)) {
            eliminate(r, j);
            unit_pivot[j] = true;
            ++pivots;
        }
        return pivots;
    }

    bool done(index j) const { return col_done_[j]; }

private:
    // Zero-fill pivots first (a column, then a row with one entry ±1), then
    // the shortest column holding a ±1, in the row of that column with the
    // fewest entries.
    bool next_pivot(index& r, index& j) {
        while (!single_cols_.empty()) {
            j = single_cols_.back();
            single_cols_.pop_back();
            if (!col_done_[j] && cols_[j].size() == 1 && is_unit(cols_[j][0].value)) {
                r = cols_[j][0].row;
                return true;
            }
        }
        while (!single_rows_.empty()) {
            r = single_rows_.back();
            single_rows_.pop_back();
            if (row_done_[r] || row_count_[r] != 1) continue;
            const entry* e = only_entry(r, j);
            if (e != nullptr && is_unit(e->value)) return true;
        }
        while (!shortest_.empty()) {
            const auto [size, k] = shortest_.top();
            shortest_.pop();
            if (col_done_[k] || cols_[k].size() != size) continue;
            const entry* best = nullptr;
            for (const entry& e : cols_[k])
                if (is_unit(e.value) &&
                    (best == nullptr || row_count_[e.row] < row_count_[best->row]))
                    best = &e;
            if (best == nullptr) continue;
            r = best->row;
            j = k;
            return true;
        }
        return false;
    }

    const entry* find(index j, index r) const {
        const column& c = cols_[j];
        auto it = std::lower_bound(c.begin(), c.end(), r,
                                   [](const entry& e, index row) { return e.row < row; });
        return it != c.end() && it->row == r ? &*it : nullptr;
    }

    const entry* only_entry(index r, index& j) const {
        for (index k : in_row_[r])
            if (!col_done_[k])
                if (const entry* e = find(k, r)) {
                    j = k;
                    return e;
                }
        return nullptr;
    }

    // Pivot (r, a) with a unit entry: every other column through row r loses
    // its entry there by subtracting a multiple of column a; then row r and
    // column a are gone.
    void eliminate(index r, index a) {
        const long long unit = find(a, r)->value;
        std::vector<index> through = std::move(in_row_[r]);
        for (index x : through) {
            if (x == a || col_done_[x]) continue;
            const entry* e = find(x, r);
            if (e == nullptr) continue;
            subtract(x, VRXoverflow::mul(e->value, unit), a);
        }
        row_done_[r] = true;
        col_done_[a] = true;
        for (const entry& e : cols_[a])
            if (e.row != r) lose_entry(e.row);
        column().swap(cols_[a]);
    }

    // Column x minus f times column a, merged by rows.
    void subtract(index x, long long f, index a) {
        const column& cx = cols_[x];
        const column& ca = cols_[a];
        merged_.clear();
        std::size_t i = 0, k = 0;
        while (i < cx.size() || k < ca.size()) {
            if (k == ca.size() || (i < cx.size() && cx[i].row < ca[k].row)) {
                merged_.push_back(cx[i++]);
            } else if (i == cx.size() || ca[k].row < cx[i].row) {
                const index row = ca[k].row;
                merged_.push_back({row, VRXoverflow::negate(VRXoverflow::mul(f, ca[k++].value))});
                in_row_[row].push_back(x);
                ++row_count_[row];
            } else {
                const long long v = VRXoverflow::sub(cx[i].value, VRXoverflow::mul(f, ca[k].value));
                if (v != 0)
                    merged_.push_back({cx[i].row, v});
                else
                    lose_entry(cx[i].row);
                ++i;
                ++k;
            }
        }
        cols_[x].swap(merged_);
        noticed(x);
    }

    void lose_entry(index row) {
        if (--row_count_[row] == 1 && !row_done_[row]) single_rows_.push_back(row);
    }

    // Column j has a new shape: queue it where it may now be a pivot.
    void noticed(index j) {
        const column& c = cols_[j];
        if (c.empty()) return;
        if (c.size() == 1 && is_unit(c[0].value)) single_cols_.push_back(j);
        shortest_.push({c.size(), j});
    }

    std::vector<column>& cols_;
    std::vector<std::vector<index>> in_row_;
    std::vector<index> row_count_;
    std::vector<bool> row_done_, col_done_;
    std::vector<index> single_rows_, single_cols_;
    using sized = std::pair<std::size_t, index>;
    std::priority_queue<sized, std::vector<sized>, std::greater<sized>> shortest_;
    column merged_;
};

// A small matrix without unit entries, kept by rows and by columns, made
// diagonal by Euclid's steps. Each round takes an entry of least absolute
// value as pivot and reduces its whole column and row by it, with quotients
// rounded to the nearest: either the pivot is then alone in its row and column
// and goes to the diagonal, or a remainder of at most half its size is left,
// and the next round starts from that one.
class euclid_diagonal {
public:
    using line = std::map<index, long long>;

    explicit euclid_diagonal(std::vector<line> cols) : cols_(std::move(cols)) {
        for (index j = 0; j < cols_.size(); ++j)
            for (const auto& [i, v] : cols_[j]) {
                if (i >= rows_.size()) rows_.resize(i + 1);
                rows_[i][j] = v;
            }
    }

    // The absolute values of the diagonal entries, in no useful order.
    std::vector<long long> diagonal() {
        std::vector<long long> out;
        index i = 0, j = 0;
        while (least(i, j)) {
            const long long p = cols_[j].at(i);
            for (const auto& [k, v] : snapshot(cols_[j]))
                if (k != i) add_row(k, i, VRXoverflow::negate(nearest_quotient(v, p)));
            if (cols_[j].size() > 1) continue;
            for (const auto& [l, v] : snapshot(rows_[i]))
                if (l != j) add_col(l, j, VRXoverflow::negate(nearest_quotient(v, p)));
            if (rows_[i].size() == 1) {
                out.push_back(VRXoverflow::abs(p));
                set(i, j, 0);
            }
        }
        return out;
    }

private:
    static unsigned long long magnitude(long long v) {
        return v < 0 ? 0ull - static_cast<unsigned long long>(v)
                     : static_cast<unsigned long long>(v);
    }

    // v = q p + r with |r| <= |p| / 2.
    static long long nearest_quotient(long long v, long long p) {
        long long q = VRXoverflow::quotient(v, p);
        const long long r = VRXoverflow::sub(v, VRXoverflow::mul(q, p));
        if (r != 0 && magnitude(r) > magnitude(p) - magnitude(r))
            q = VRXoverflow::add(q, (r > 0) == (p > 0) ? 1 : -1);
        return q;
    }

    // An entry of least absolute value; false when the matrix is zero.
    bool least(index& i, index& j) const {
        unsigned long long best = 0;
        for (index c = 0; c < cols_.size(); ++c)
            for (const auto& [r, v] : cols_[c])
                if (best == 0 || magnitude(v) < best) {
                    best = magnitude(v);
                    i = r;
                    j = c;
                }
        return best != 0;
    }

    static std::vector<std::pair<index, long long>> snapshot(const line& l) {
        return {l.begin(), l.end()};
    }

    void set(index i, index j, long long v) {
        if (v == 0) {
            cols_[j].erase(i);
            rows_[i].erase(j);
        } else {
            cols_[j][i] = v;
            rows_[i][j] = v;
        }
    }

    long long at(index i, index j) const {
        auto it = cols_[j].find(i);
        return it == cols_[j].end() ? 0 : it->second;
    }

    // Row k plus m times row i.
    void add_row(index k, index i, long long m) {
        if (m == 0) return;
        for (const auto& [l, v] : snapshot(rows_[i]))
            set(k, l, VRXoverflow::add(at(k, l), VRXoverflow::mul(m, v)));
    }

    // Column l plus m times column j.
    void add_col(index l, index j, long long m) {
        if (m == 0) return;
        for (const auto& [i, v] : snapshot(cols_[j]))
            set(i, l, VRXoverflow::add(at(i, l), VRXoverflow::mul(m, v)));
    }

    std::vector<line> cols_;
    std::vector<line> rows_;
};

// The invariant factors of a diagonal matrix: after pairwise (gcd, lcm)
// exchanges each entry divides the next. An lcm that does not fit is itself
// an invariant factor that does not fit.
std::vector<long long> invariant_factors(std::vector<long long> d) {
    for (std::size_t i = 0; i < d.size(); ++i)
        for (std::size_t j = i + 1; j < d.size(); ++j) {
            const long long g = std::gcd(d[i], d[j]);
            if (g == d[i]) continue;
            d[j] = VRXoverflow::mul(d[i] / g, d[j]);
            d[i] = g;
        }
    return d;
}

}  // namespace

VRXsmithform VRXsmithform::of(std::size_t rows, std::vector<column> columns) {
    VRXsmithform form;
    form.unit_pivot.assign(columns.size(), false);
    unit_elimination units(rows, columns);
    form.rank = units.run(form.unit_pivot);

    // What is left, with its rows numbered anew.
    std::vector<index> renumber(rows, 0);
    std::vector<bool> used(rows, false);
    std::vector<euclid_diagonal::line> rest;
    for (index j = 0; j < columns.size(); ++j)
        if (!units.done(j) && !columns[j].empty()) {
            for (const entry& e : columns[j]) used[e.row] = true;
            rest.emplace_back();
        }
    index next = 0;
    for (index r = 0; r < rows; ++r)
        if (used[r]) renumber[r] = next++;
    std::size_t c = 0;
    for (index j = 0; j < columns.size(); ++j)
        if (!units.done(j) && !columns[j].empty()) {
            for (const entry& e : columns[j]) rest[c][renumber[e.row]] = e.value;
            ++c;
        }
    columns.clear();
    const std::vector<long long> factors =
        invariant_factors(euclid_diagonal(std::move(rest)).diagonal());
    form.rank += static_cast<long long>(factors.size());
    for (long long t : factors)
        if (t > 1) form.torsion.push_back(t);
    return form;
}
