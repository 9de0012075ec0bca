#include "smith_form.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "checked_arithmetic.h"
#include "union_find.h"

namespace vormel {

namespace {

using index = smith_form::index;
using entry = smith_form::entry;
using matrix = smith_form::matrix;

constexpr index none = UINT32_MAX;

bool is_unit(long long v) { return v == 1 || v == -1; }

// Gaussian elimination of the unit pivots of a matrix held by columns.
//
// Columns live in one pool: a column that a pivot changes is rewritten in
// place when it still fits, else moved to the end of the pool. The columns
// through a row are its columns at the start (a CSR copy) and those that
// fill-in has brought since, in a pooled list; both may name columns that
// have lost their entry in that row, which a look at the column settles. The
// number of live entries of each row is kept exact, so rows and columns with
// one entry are seen at once; columns wait for a pivot in buckets by length.
// What a step needs of a row or a column sits in one record.
class unit_elimination {
public:
    explicit unit_elimination(matrix& m)
        : pool_(std::move(m.entries)), cols_(m.columns()), rows_(m.rows), buckets_(max_bucket + 1) {
        if (pool_.size() >= none) throw too_many();
        for (std::size_t j = 0; j < cols_.size(); ++j) {
            const index size = static_cast<index>(m.start[j + 1] - m.start[j]);
            cols_[j] = {static_cast<index>(m.start[j]), size, size, 0};
        }
        for (const entry& e : pool_) ++rows_[e.row].count;
        index at = 0;
        for (row_state& r : rows_) {
            r.first = r.last = at;
            at += r.count;
        }
        row_cols_.resize(pool_.size());
        for (index j = 0; j < cols_.size(); ++j)
            for (const entry& e : column(j)) row_cols_[rows_[e.row].last++] = j;
        for (index r = 0; r < rows_.size(); ++r)
            if (rows_[r].count == 1) single_rows_.push_back(r);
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

    // Column j when it was not eliminated (else empty).
    std::pair<const entry*, const entry*> rest(index j) const {
        if (cols_[j].done) return {nullptr, nullptr};
        const entry* first = pool_.data() + cols_[j].start;
        return {first, first + cols_[j].size};
    }

private:
    static constexpr index max_bucket = 32;

    struct col_state {
        index start;  // in the pool
        index size;
        index room;  // the entries it may grow to in place
        index done;
    };
    struct row_state {
        index first, last;   // its columns at the start: row_cols_[first .. last)
        index extra = none;  // its columns from fill-in, a list in extra_
        index count = 0;     // its live entries, with the done bit on top
    };
    static constexpr index done_bit = index{1} << 31;

    static overflow too_many() {
        return overflow("a boundary holds more entries than 32-bit indices can number");
    }

    struct span {
        entry* first;
        entry* last;
        entry* begin() const { return first; }
        entry* end() const { return last; }
    };
    span column(index j) {
        entry* first = pool_.data() + cols_[j].start;
        return {first, first + cols_[j].size};
    }

    index row_count(index r) const { return rows_[r].count & ~done_bit; }

    // A column with one entry ±1, then a row with one entry ±1, then the
    // shortest column holding a ±1, in its row with the fewest entries.
    bool next_pivot(index& r, index& j) {
        for (;;) {
            std::vector<index>& singles = buckets_[1];
            while (!singles.empty()) {
                j = singles.back();
                singles.pop_back();
                const col_state& c = cols_[j];
                if (!c.done && c.size == 1 && is_unit(pool_[c.start].value)) {
                    r = pool_[c.start].row;
                    return true;
                }
            }
            if (!single_rows_.empty()) {
                r = single_rows_.back();
                single_rows_.pop_back();
                if (rows_[r].count != 1) continue;  // done, or not single any more
                const entry* e = only_entry(r, j);
                if (e != nullptr && is_unit(e->value)) return true;
                continue;
            }
            index b = 2;
            while (b <= max_bucket && buckets_[b].empty()) ++b;
            if (b > max_bucket) return false;
            j = buckets_[b].back();
            buckets_[b].pop_back();
            if (cols_[j].done || bucket_of(cols_[j].size) != b) continue;
            const entry* best = nullptr;
            for (const entry& e : column(j))
                if (is_unit(e.value) &&
                    (best == nullptr || row_count(e.row) < row_count(best->row)))
                    best = &e;
            if (best == nullptr) continue;
            r = best->row;
            return true;
        }
    }

    static index bucket_of(index size) { return std::min(size, max_bucket); }

    entry* find(index j, index r) {
        span c = column(j);
        entry* it = c.first;
        if (cols_[j].size <= 8) {
            while (it != c.last && it->row < r) ++it;
        } else {
            it = std::lower_bound(c.first, c.last, r,
                                  [](const entry& e, index row) { return e.row < row; });
        }
        return it != c.last && it->row == r ? it : nullptr;
    }

    // Calls f(x) for each column listed through row r, possibly more than once.
    template <class F>
    void for_each_through(index r, F&& f) {
        for (index k = rows_[r].first; k < rows_[r].last; ++k) f(row_cols_[k]);
        for (index k = rows_[r].extra; k != none; k = extra_[k].next) f(extra_[k].col);
    }

    const entry* only_entry(index r, index& j) {
        const entry* found = nullptr;
        for_each_through(r, [&](index x) {
            if (found == nullptr && !cols_[x].done)
                if (const entry* e = find(x, r)) {
                    found = e;
                    j = x;
                }
        });
        return found;
    }

    // Pivot (r, a) with a unit entry: every other column through row r loses
    // its entry there by subtracting a multiple of column a; then row r and
    // column a are gone.
    void eliminate(index r, index a) {
        const long long unit = find(a, r)->value;
        cols_[a].done = 1;  // keeps column a out of the walk through row r
        for_each_through(r, [&](index x) {
            if (cols_[x].done) return;
            const entry* e = find(x, r);
            if (e != nullptr) subtract(x, overflow::mul(e->value, unit), a);
        });
        rows_[r].count |= done_bit;
        for (const entry& e : column(a))
            if (e.row != r) lose_entry(e.row);
    }

    // Column x minus f times column a, merged by rows.
    void subtract(index x, long long f, index a) {
        merged_.clear();
        const span cx = column(x), ca = column(a);
        const entry *i = cx.first, *k = ca.first;
        while (i != cx.last || k != ca.last) {
            if (k == ca.last || (i != cx.last && i->row < k->row)) {
                merged_.push_back(*i++);
            } else if (i == cx.last || k->row < i->row) {
                merged_.push_back({k->row, overflow::negate(overflow::mul(f, k->value))});
                gain_entry(k->row, x);
                ++k;
            } else {
                const long long v = overflow::sub(i->value, overflow::mul(f, k->value));
                if (v != 0)
                    merged_.push_back({i->row, v});
                else
                    lose_entry(i->row);
                ++i;
                ++k;
            }
        }
        col_state& c = cols_[x];
        if (merged_.size() > c.room) {
            if (pool_.size() + 2 * merged_.size() >= none) throw too_many();
            c.start = static_cast<index>(pool_.size());
            c.room = static_cast<index>(2 * merged_.size());
            pool_.resize(pool_.size() + c.room);
        }
        std::copy(merged_.begin(), merged_.end(), pool_.begin() + c.start);
        c.size = static_cast<index>(merged_.size());
        noticed(x);
    }

    void gain_entry(index row, index col) {
        ++rows_[row].count;
        if (extra_.size() >= none) throw too_many();
        extra_.push_back({col, rows_[row].extra});
        rows_[row].extra = static_cast<index>(extra_.size() - 1);
    }

    void lose_entry(index row) {
        if (--rows_[row].count == 1) single_rows_.push_back(row);  // a done row never counts 1
    }

    // Column j has a new shape: it waits in the bucket of its length.
    void noticed(index j) {
        if (cols_[j].size > 0) buckets_[bucket_of(cols_[j].size)].push_back(j);
    }

    struct link {
        index col;
        index next;
    };

    std::vector<entry> pool_;
    std::vector<col_state> cols_;
    std::vector<row_state> rows_;
    std::vector<index> row_cols_;
    std::vector<link> extra_;
    // buckets_[b]: columns of length b (the last one: longer); 1 for the singles.
    std::vector<std::vector<index>> buckets_;
    std::vector<index> single_rows_;
    std::vector<entry> merged_;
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
                if (k != i) add_row(k, i, overflow::negate(nearest_quotient(v, p)));
            if (cols_[j].size() > 1) continue;
            for (const auto& [l, v] : snapshot(rows_[i]))
                if (l != j) add_col(l, j, overflow::negate(nearest_quotient(v, p)));
            if (rows_[i].size() == 1) {
                out.push_back(overflow::abs(p));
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
        long long q = overflow::quotient(v, p);
        const long long r = overflow::sub(v, overflow::mul(q, p));
        if (r != 0 && magnitude(r) > magnitude(p) - magnitude(r))
            q = overflow::add(q, (r > 0) == (p > 0) ? 1 : -1);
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
            set(k, l, overflow::add(at(k, l), overflow::mul(m, v)));
    }

    // Column l plus m times column j.
    void add_col(index l, index j, long long m) {
        if (m == 0) return;
        for (const auto& [i, v] : snapshot(cols_[j]))
            set(i, l, overflow::add(at(i, l), overflow::mul(m, v)));
    }

    std::vector<line> cols_;
    std::vector<line> rows_;
};

// b^e, refused when it does not fit.
long long power(long long b, int e) {
    long long p = 1;
    for (int i = 0; i < e; ++i) p = overflow::mul(p, b);
    return p;
}

// The invariant factors above 1 of a diagonal matrix with these (positive)
// entries, increasing.
//
// A base of pairwise coprime numbers generates the entries: two numbers of the
// base that share a factor g > 1 give way to g and their cofactors. Each
// entry is then a product of powers of the base, and the i-th largest
// invariant factor takes, of each base number, its i-th largest exponent
// among the entries. The work grows with the distinct entries, not with
// their number; a factor that does not fit is refused.
std::vector<long long> torsion_of(const std::vector<long long>& diagonal) {
    std::map<long long, std::size_t> times;  // the distinct entries above 1
    for (long long v : diagonal)
        if (v > 1) ++times[v];
    std::vector<long long> base;
    for (const auto& [v, n] : times) base.push_back(v);
    for (bool split = true; split;) {
        split = false;
        for (std::size_t i = 0; i < base.size() && !split; ++i)
            for (std::size_t j = i + 1; j < base.size() && !split; ++j) {
                const long long g = std::gcd(base[i], base[j]);
                if (g == 1) continue;
                const long long a = base[i] / g, b = base[j] / g;
                base.erase(base.begin() + static_cast<std::ptrdiff_t>(j));
                base[i] = g;
                for (long long c : {a, b})
                    if (c > 1) base.push_back(c);
                std::sort(base.begin(), base.end());
                base.erase(std::unique(base.begin(), base.end()), base.end());
                split = true;
            }
    }
    // Per base number, its exponents from the largest down, as (exponent, how
    // many entries); the factors from the largest down change only where one
    // of these runs ends.
    std::vector<std::vector<std::pair<int, std::size_t>>> runs;
    std::vector<std::size_t> ends;
    for (long long b : base) {
        std::map<int, std::size_t, std::greater<int>> exponents;
        for (const auto& [v, n] : times) {
            int e = 0;
            for (long long rest = v; rest % b == 0; rest /= b) ++e;
            if (e > 0) exponents[e] += n;
        }
        runs.emplace_back(exponents.begin(), exponents.end());
        std::size_t at = 0;
        for (const auto& [e, n] : exponents) ends.push_back(at += n);
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::vector<long long> factors;  // from the largest down
    std::size_t from = 0;
    for (std::size_t to : ends) {
        long long f = 1;
        for (std::size_t k = 0; k < base.size(); ++k) {
            std::size_t at = 0;
            for (const auto& [e, n] : runs[k]) {
                if (from < at + n) {
                    f = overflow::mul(f, power(base[k], e));
                    break;
                }
                at += n;
            }
        }
        factors.insert(factors.end(), to - from, f);
        from = to;
    }
    return {factors.rbegin(), factors.rend()};
}

// What the unit pivots left, made diagonal block by block: columns that share
// no row, directly or through other columns, fall apart into blocks that
// Euclid's steps take one at a time.
std::vector<long long> diagonal_of_rest(const unit_elimination& units, std::size_t rows,
                                        std::size_t columns) {
    std::vector<index> rest;  // the columns left with entries
    for (index j = 0; j < columns; ++j)
        if (units.rest(j).first != units.rest(j).second) rest.push_back(j);
    std::vector<index> parent(rest.size());
    std::iota(parent.begin(), parent.end(), index{0});
    auto root = [&parent](index c) {
        return vormel::root_of([&parent](index v) -> index& { return parent[v]; }, c);
    };
    std::vector<index> owner(rows, none);  // a column through each row
    for (index c = 0; c < rest.size(); ++c)
        for (auto [e, last] = units.rest(rest[c]); e != last; ++e) {
            if (owner[e->row] == none)
                owner[e->row] = c;
            else
                parent[root(c)] = root(owner[e->row]);
        }
    std::vector<std::vector<index>> blocks(rest.size());
    for (index c = 0; c < rest.size(); ++c) blocks[root(c)].push_back(c);
    std::vector<long long> diagonal;
    std::vector<index> local(rows, none);
    for (const std::vector<index>& block : blocks) {
        if (block.empty()) continue;
        std::vector<euclid_diagonal::line> lines(block.size());
        std::vector<index> used;
        for (std::size_t c = 0; c < block.size(); ++c)
            for (auto [e, last] = units.rest(rest[block[c]]); e != last; ++e) {
                if (local[e->row] == none) {
                    local[e->row] = static_cast<index>(used.size());
                    used.push_back(e->row);
                }
                lines[c][local[e->row]] = e->value;
            }
        for (index r : used) local[r] = none;
        const std::vector<long long> d = euclid_diagonal(std::move(lines)).diagonal();
        diagonal.insert(diagonal.end(), d.begin(), d.end());
    }
    return diagonal;
}

}  // namespace

smith_form smith_form::of(matrix m) {
    smith_form form;
    const std::size_t rows = m.rows, columns = m.columns();
    form.unit_pivot.assign(columns, false);
    unit_elimination units(m);
    form.rank = units.run(form.unit_pivot);

    const std::vector<long long> diagonal = diagonal_of_rest(units, rows, columns);
    form.rank += static_cast<long long>(diagonal.size());
    form.torsion = torsion_of(diagonal);
    return form;
}

}  // namespace vormel
