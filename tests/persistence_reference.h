/*
 * Builds the expected list of pairs from a grid of values or from a closed cell set, and brings a
 * vormel::diagram into the same pair form so that the two can be compared with ==. Both
 * persistence overloads take the same path: put the cells in an order where each facet stands
 * before the cells it bounds, write the signed boundaries as sparse columns indexed by that order,
 * and reduce them from left to right. A column that stays nonzero pairs its cell with the cell at
 * its lowest row; a cell with a zero column that no other column claims carries a class that never
 * dies. value_of_cell applies the grid overload's value rule to one cell at a time.
 */
#ifndef PERSISTENCE_REFERENCE_H
#define PERSISTENCE_REFERENCE_H

// Persistence straight from the definitions, as a referee: every cell of the
// grid with its value taken from the elements around it, all of them sorted
// in the filtration order, and the whole boundary matrix reduced column by
// column over Z/p. Small grids only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "persistence.h"

namespace reference {

// A pair by its values and cells: cells as rows of axis keys; a death of
// never as +inf, no destroyer as an empty row.
struct pair {
    int dim;
    double birth, death;
    std::vector<vormel::key> creator, destroyer;
    // Values are compared exactly, without tolerance; two deaths of +inf count as equal.
    bool operator==(const pair& o) const {
        return std::tie(dim, birth, death, creator, destroyer) ==
               std::tie(o.dim, o.birth, o.death, o.creator, o.destroyer);
    }
};

// The pairs keep the diagram's own order, while both persistence overloads return sorted lists, so
// a comparison of whole lists needs one common order.
inline std::vector<pair> pairs_of(const vormel::diagram& d) {
    std::vector<pair> out;
    for (const vormel::persistence_pair& p : d.pairs) {
        // birth and death are indices into d.values, so the sentinel never has to be tested before
        // the lookup.
        pair q{p.dim, d.values[p.birth],
               p.death == vormel::persistence_pair::never ? HUGE_VAL : d.values[p.death],
               std::vector<vormel::key>(d.cell(p.creator), d.cell(p.creator) + d.embedding),
               {}};
        if (p.destroyer != vormel::persistence_pair::never)
            q.destroyer.assign(d.cell(p.destroyer), d.cell(p.destroyer) + d.embedding);
        out.push_back(q);
    }
    return out;
}

// The value of a cell given as a row of axis keys, straight from the
// definitions: the least value of the elements whose cubes have it as a face,
// or the greatest value of its vertices; +inf for never.
inline double value_of_cell(const vormel::value_grid& grid, vormel::construction how,
                            const std::vector<vormel::key>& cell) {
    const int n = static_cast<int>(grid.shape.size());
    const bool top = how == vormel::construction::top_cells;
    double value = top ? HUGE_VAL : -HUGE_VAL;
    // Each bit of pick chooses between the two candidate elements along one axis, so the 2^n picks
    // reach every element that can touch the cell.
    for (unsigned pick = 0; pick < (1u << n); ++pick) {
        std::size_t at = 0;
        bool inside = true;
        for (int i = 0; i < n; ++i) {
            const bool open = vormel::cellset::is_open(cell[i]), pick_i = pick >> i & 1;
            long long e = vormel::cellset::coordinate_of(cell[i]);
            // An axis with one candidate accepts only bit 0, so no element is visited twice. With
            // top cells, point 3 on an axis touches elements 3 and 2, but interval [3,4] only
            // element 3; with points, interval [3,4] has vertices 3 and 4, but point 3 only
            // itself.
            if (top ? open && pick_i : !open && pick_i) inside = false;
            if (top && !open && pick_i) e -= 1;
            if (!top && open && pick_i) e += 1;
            if (e < 0 || e >= grid.shape[i]) inside = false;
            // Row-major index, last axis fastest. The clamp only keeps a negative coordinate out
            // of the unsigned conversion; such a pick is already marked outside and its index is
            // never used.
            at = at * grid.shape[i] + static_cast<std::size_t>(std::max(e, 0LL));
        }
        if (!inside) continue;
        double v = grid.values[at];
        // NaN and absent elements count as +inf: they never win a minimum against a finite value,
        // and they dominate a maximum.
        if (std::isnan(v) || (!grid.absent.empty() && grid.absent[at])) v = HUGE_VAL;
        value = top ? std::min(value, v) : std::max(value, v);
    }
    return value;
}

inline std::vector<pair> persistence(const vormel::value_grid& grid, vormel::construction how,
                                     std::uint32_t p) {
    const int n = static_cast<int>(grid.shape.size());
    const bool top = how == vormel::construction::top_cells;
    std::vector<long long> vsize(n);
    // Vertices per axis: 3 elements in a row have 4 vertices as top cells, but are themselves the
    // 3 vertices as points.
    for (int i = 0; i < n; ++i) vsize[i] = grid.shape[i] + (top ? 1 : 0);
    auto element_value = [&](const std::vector<long long>& e) {
        std::size_t at = 0;
        for (int i = 0; i < n; ++i) at = at * grid.shape[i] + static_cast<std::size_t>(e[i]);
        const double v = grid.values[at];
        if (std::isnan(v) || (!grid.absent.empty() && grid.absent[at])) return HUGE_VAL;
        return v;
    };
    // A cell is its lowest vertex k plus a mask of open axes, where bit i set means it spans k[i]
    // to k[i]+1. number packs both as (vertex index << n) | open, which makes it unique and lets
    // facets be found by arithmetic.
    struct cell {
        double value;
        int dim;
        std::uint64_t number;
        std::vector<long long> k;
        unsigned open;
    };
    std::vector<cell> cells;
    long long vertices = 1;
    for (long long s : vsize) vertices *= s;
    for (long long v = 0; v < vertices; ++v) {
        std::vector<long long> k(n);
        long long rest = v;
        for (int i = n - 1; i >= 0; --i) {
            k[i] = rest % vsize[i];
            rest /= vsize[i];
        }
        for (unsigned open = 0; open < (1u << n); ++open) {
            bool fits = true;
            for (int i = 0; i < n; ++i)
                if (open >> i & 1 && k[i] + 1 >= vsize[i]) fits = false;
            // An open axis needs a vertex at k[i]+1, so the last vertex of an axis starts no
            // interval there.
            if (!fits) continue;
            // Top cells: the least value of the elements whose cube has the
            // cell as a face; points: the greatest value of its vertices.
            double value = top ? HUGE_VAL : -HUGE_VAL;
            for (unsigned pick = 0; pick < (1u << n); ++pick) {
                std::vector<long long> e = k;
                bool inside = true;
                for (int i = 0; i < n; ++i) {
                    const bool open_i = open >> i & 1, pick_i = pick >> i & 1;
                    if (top) {
                        if (open_i && pick_i) inside = false;
                        if (!open_i && pick_i) e[i] -= 1;
                    } else {
                        if (!open_i && pick_i) inside = false;
                        if (open_i && pick_i) e[i] += 1;
                    }
                    if (e[i] < 0 || e[i] >= grid.shape[i]) inside = false;
                }
                if (!inside) continue;
                const double ev = element_value(e);
                value = top ? std::min(value, ev) : std::max(value, ev);
            }
            cells.push_back({value, __builtin_popcount(open),
                             static_cast<std::uint64_t>(v) << n | open, k, open});
        }
    }
    // A face never has a greater value than a cell it bounds: it touches at least the same
    // elements under the minimum, and has no more vertices under the maximum. With ties broken by
    // dimension, faces come first and every prefix of the order is a closed complex; number makes
    // the order total.
    std::sort(cells.begin(), cells.end(), [](const cell& a, const cell& b) {
        return std::tie(a.value, a.dim, a.number) < std::tie(b.value, b.dim, b.number);
    });
    std::map<std::uint64_t, std::size_t> place;
    for (std::size_t j = 0; j < cells.size(); ++j) place[cells[j].number] = j;
    // The boundary columns, reduced left to right.
    std::vector<std::map<std::size_t, long long>> columns(cells.size());
    for (std::size_t j = 0; j < cells.size(); ++j) {
        const cell& c = cells[j];
        long long sign = 1;
        for (int i = 0; i < n; ++i) {
            if (!(c.open >> i & 1)) continue;
            // Clearing bit i gives the lower facet; the upper one lies one vertex further along
            // axis i. With vsize (3,4), vertex (1,2) has index 6, and open on axis 0 gives number
            // 25; its facets are 24 and 24 + (4 << 2) = 40, which is vertex 10, or (2,2).
            std::uint64_t lower = c.number & ~(std::uint64_t{1} << i);
            long long stride = 1;
            for (int a = n - 1; a > i; --a) stride *= vsize[a];
            std::uint64_t upper = lower + (static_cast<std::uint64_t>(stride) << n);
            auto& col = columns[j];
            // The remainder of a negative number is negative in C++, so p is added before the
            // second % to keep coefficients in 0..p-1; -1 is stored as p-1.
            col[place.at(upper)] = ((col[place.at(upper)] + sign) % p + p) % p;
            col[place.at(lower)] = ((col[place.at(lower)] - sign) % p + p) % p;
            sign = -sign;
        }
        // Columns hold nonzero entries only. The reduction relies on it: the last key is then the
        // true lowest row, and an empty map is a zero column.
        for (auto it = columns[j].begin(); it != columns[j].end();)
            it = it->second == 0 ? columns[j].erase(it) : std::next(it);
    }
    // Inverse by Fermat's little theorem, a^(p-2) mod p, so p must be prime and a not a multiple
    // of it. For p = 5 and a = 3 this gives 27 mod 5 = 2, and 3 * 2 = 6 leaves 1. Products of two
    // residues must fit in long long, as they do for p below 2^31.
    auto inverse = [p](long long a) {
        long long r = 1, b = a % p;
        for (long long e = p - 2; e > 0; e >>= 1, b = b * b % p)
            if (e & 1) r = r * b % p;
        return r;
    };
    std::map<std::size_t, std::size_t> column_of_low;
    std::vector<bool> is_low(cells.size(), false), nonzero(cells.size(), false);
    std::vector<pair> out;
    auto row_of = [&](std::size_t j) {
        std::vector<vormel::key> r(n);
        for (int i = 0; i < n; ++i)
            r[i] = cells[j].open >> i & 1 ? vormel::cellset::interval(static_cast<int>(cells[j].k[i]))
                                          : vormel::cellset::point(static_cast<int>(cells[j].k[i]));
        return r;
    };
    for (std::size_t j = 0; j < cells.size(); ++j) {
        auto& col = columns[j];
        // Each round cancels the lowest entry with the earlier column that owns that row, so the
        // low strictly falls and the loop ends with an empty column or an unowned low.
        while (!col.empty()) {
            const auto low = *col.rbegin();
            const auto found = column_of_low.find(low.first);
            if (found == column_of_low.end()) break;
            const auto& other = columns[found->second];
            // Chosen so that the lowest entries cancel: for p = 5 with 3 here and 4 there, the
            // inverse of 4 is 4, the factor is 12 mod 5 = 2, and 3 - 2 * 4 = -5 is 0.
            const long long factor = low.second * inverse(other.rbegin()->second) % p;
            for (const auto& [row, c] : other) {
                // col[row] starts a new entry at 0 where the column had none; entries that become
                // 0 are erased at once to keep the map sparse.
                col[row] = ((col[row] - factor * c) % static_cast<long long>(p) + p) % p;
                if (col[row] == 0) col.erase(row);
            }
        }
        if (col.empty()) continue;
        const std::size_t low = col.rbegin()->first;
        column_of_low[low] = j;
        is_low[low] = true;
        nonzero[j] = true;
        // Classes born and killed at the same value are dropped, as are those born at +inf. A
        // class killed only by a cell at +inf is reported like one that never dies, with an empty
        // destroyer.
        if (cells[low].value != cells[j].value && cells[low].value != HUGE_VAL) {
            out.push_back({cells[low].dim, cells[low].value, cells[j].value, row_of(low),
                           cells[j].value == HUGE_VAL ? std::vector<vormel::key>()
                                                      : row_of(j)});
        }
    }
    for (std::size_t j = 0; j < cells.size(); ++j)
        if (!nonzero[j] && !is_low[j] && cells[j].value != HUGE_VAL)
            out.push_back({cells[j].dim, cells[j].value, HUGE_VAL, row_of(j), {}});
    // A cell creates at most one pair, so the creator settles all ties and the order is fully
    // determined.
    std::sort(out.begin(), out.end(), [](const pair& a, const pair& b) {
        return std::tie(a.dim, a.birth, a.death, a.creator) <
               std::tie(b.dim, b.birth, b.death, b.creator);
    });
    return out;
}

// The persistence of a closed set with every cell at 0, straight from the
// definitions: the cells in the order of dimension, then the cell order (the
// rows of keys compared key by key), and the whole boundary matrix reduced
// column by column over Z/p; every class is born at 0 and never dies.
inline std::vector<pair> persistence(const vormel::cellset& set, std::uint32_t p) {
    const int n = set.embedding;
    std::vector<std::vector<vormel::key>> cells;
    // Going up by dimension puts every facet before its cells, which the left-to-right reduction
    // needs.
    for (int d = 0; d <= n; ++d) {
        const std::vector<vormel::key> rows = set.rows(d);
        for (std::size_t j = 0; j < set.count(d); ++j)
            cells.emplace_back(rows.begin() + j * n, rows.begin() + (j + 1) * n);
    }
    std::map<std::vector<vormel::key>, std::size_t> place;
    for (std::size_t j = 0; j < cells.size(); ++j) place[cells[j]] = j;
    // A signed copy of p keeps the arithmetic below in long long.
    const long long q = p;
    std::vector<std::map<std::size_t, long long>> columns(cells.size());
    for (std::size_t j = 0; j < cells.size(); ++j) {
        long long sign = 1;
        for (int i = 0; i < n; ++i) {
            if (!vormel::cellset::is_open(cells[j][i])) continue;
            const int k = vormel::cellset::coordinate_of(cells[j][i]);
            std::vector<vormel::key> facet = cells[j];
            facet[i] = vormel::cellset::point(k);
            // place.at throws if a facet is not in the set, so the set must be closed. An
            // insertion into a std::map leaves references to its other entries valid.
            auto& lower = columns[j][place.at(facet)];
            lower = ((lower - sign) % q + q) % q;
            facet[i] = vormel::cellset::point(k + 1);
            auto& upper = columns[j][place.at(facet)];
            upper = ((upper + sign) % q + q) % q;
            sign = -sign;
        }
        for (auto it = columns[j].begin(); it != columns[j].end();)
            it = it->second == 0 ? columns[j].erase(it) : std::next(it);
    }
    auto inverse = [q](long long a) {
        long long r = 1, b = a % q;
        for (long long e = q - 2; e > 0; e >>= 1, b = b * b % q)
            if (e & 1) r = r * b % q;
        return r;
    };
    std::map<std::size_t, std::size_t> column_of_low;
    std::vector<bool> is_low(cells.size(), false), nonzero(cells.size(), false);
    // The same reduction as for grids, but a pair found here is only marked: with all cells at 0
    // its birth equals its death, so it yields no output.
    for (std::size_t j = 0; j < cells.size(); ++j) {
        auto& col = columns[j];
        while (!col.empty()) {
            const auto low = *col.rbegin();
            const auto found = column_of_low.find(low.first);
            if (found == column_of_low.end()) break;
            const auto& other = columns[found->second];
            const long long factor = low.second * inverse(other.rbegin()->second) % q;
            for (const auto& [row, c] : other) {
                col[row] = ((col[row] - factor * c) % q + q) % q;
                if (col[row] == 0) col.erase(row);
            }
        }
        if (col.empty()) continue;
        column_of_low[col.rbegin()->first] = j;
        is_low[col.rbegin()->first] = true;
        nonzero[j] = true;
    }
    std::vector<pair> out;
    for (std::size_t j = 0; j < cells.size(); ++j)
        if (!nonzero[j] && !is_low[j]) {
            // The dimension of a cell is the number of its open axes.
            int dim = 0;
            for (vormel::key k : cells[j]) dim += vormel::cellset::is_open(k) ? 1 : 0;
            out.push_back({dim, 0, HUGE_VAL, cells[j], {}});
        }
    // Births and deaths are all equal here, so dimension and creator are enough to order the list
    // as the grid overload would.
    std::sort(out.begin(), out.end(), [](const pair& a, const pair& b) {
        return std::tie(a.dim, a.creator) < std::tie(b.dim, b.creator);
    });
    return out;
}

}  // namespace reference

#endif
