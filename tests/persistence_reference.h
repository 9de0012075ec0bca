#ifndef PERSISTENCE_REFERENCE_H
#define PERSISTENCE_REFERENCE_H

// Persistence straight from the definitions, as a referee: every cell of the
// grid with its value taken from the elements around it, all of them sorted
// in the filtration order, and the whole boundary matrix reduced column by
// column over Z/p. Small grids only. The superlevel filtration is taken from
// its own definition (the values compared downwards, a cell taking the
// greatest value of the top cells around it or the least of its vertices),
// never through reversed keys; a grid that wraps has its faces past the last
// element of an axis found on the first by the coordinates modulo the axis.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "persistence.h"

namespace reference {

// A value as the referee compares values: exactly, in its own type (the
// integers of every format as integers, reals as doubles), never after every
// value. Decoded from the grid's keys, never compared through them.
struct level {
    bool never = true;
    __int128 integer = 0;
    double real = 0;
    bool operator==(const level& o) const {
        return std::tie(never, integer, real) == std::tie(o.never, o.integer, o.real);
    }
    bool operator<(const level& o) const {
        return std::tie(never, integer, real) < std::tie(o.never, o.integer, o.real);
    }
};
inline const level never{};

// The value of a key; never for NaN alone (infinities are values, which a
// filtration may leave out).
inline level level_of(std::uint64_t k, vormel::value_format f) {
    switch (f) {
    case vormel::value_format::integer:
    case vormel::value_format::thousandths: return {false, vormel::signed_of_key(k), 0};
    case vormel::value_format::unsigned_integer: return {false, vormel::unsigned_of_key(k), 0};
    default: break;
    }
    const double v = vormel::real_of_key(k);
    if (std::isnan(v)) return never;
    return {false, 0, v};
}

// The order in which values enter: upwards, or downwards in a superlevel
// filtration; never after every value in both.
struct sweep {
    bool down = false;
    bool before(const level& a, const level& b) const {
        if (a.never || b.never) return !a.never && b.never;
        return down ? b < a : a < b;
    }
    // The first and the last of two values to enter.
    level first(const level& a, const level& b) const { return before(b, a) ? b : a; }
    level last(const level& a, const level& b) const { return before(a, b) ? b : a; }
};

inline sweep sweep_of(const vormel::filtration_options& options) {
    return {options.sets == vormel::level_sets::superlevel};
}

inline std::string text_of(const level& v) {
    if (v.never) return "never";
    if (v.integer == 0) {
        std::ostringstream out;
        out.precision(17);
        out << v.real;
        return out.str();
    }
    const bool negative = v.integer < 0;
    unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v.integer)
                                   : static_cast<unsigned __int128>(v.integer);
    std::string digits;
    for (; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + int(m % 10)));
    return (negative ? "-" : "") + digits;
}

// A grid of the values given as doubles, each kept in the format: NaN never
// enters (for integers as an element marked absent).
inline vormel::value_grid grid_of(std::vector<std::uint32_t> shape,
                                  const std::vector<double>& values,
                                  vormel::value_format format = vormel::value_format::integer) {
    vormel::value_grid g;
    g.shape = std::move(shape);
    g.format = format;
    const bool reals = vormel::is_real(format);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (!reals && std::isnan(v)) {
            if (g.absent.empty()) g.absent.assign(values.size(), false);
            g.absent[i] = true;
        }
        g.values.push_back(reals ? vormel::key_of_real(v)
                           : std::isnan(v) ? vormel::key_of_signed(0)
                                           : vormel::key_of_signed(static_cast<std::int64_t>(v)));
    }
    return g;
}

// A pair by its values and cells: cells as rows of axis keys; a death of
// never as `never`, no destroyer as an empty row.
struct pair {
    int dim;
    level birth, death;
    std::vector<vormel::key> creator, destroyer;
    // Values are compared exactly, without tolerance; two deaths of +inf count as equal.
    bool operator==(const pair& o) const {
        return std::tie(dim, birth, death, creator, destroyer) ==
               std::tie(o.dim, o.birth, o.death, o.creator, o.destroyer);
    }
};

inline std::vector<pair> pairs_of(const vormel::diagram& d) {
    std::vector<pair> out;
    for (const vormel::persistence_pair& p : d.pairs) {
        pair q{p.dim,
               level_of(d.values[p.birth], d.format),
               p.death == vormel::persistence_pair::never ? never
                                                          : level_of(d.values[p.death], d.format),
               std::vector<vormel::key>(d.cell(p.creator), d.cell(p.creator) + d.embedding),
               {}};
        if (p.destroyer != vormel::persistence_pair::never)
            q.destroyer.assign(d.cell(p.destroyer), d.cell(p.destroyer) + d.embedding);
        out.push_back(q);
    }
    return out;
}

// The value of an element: never for one that never enters, NaN, and the
// infinity at the end the threshold starts from (+inf below a threshold,
// -inf above one).
inline level element_level(const vormel::value_grid& grid, std::size_t at, sweep order = {}) {
    if (!grid.absent.empty() && grid.absent[at]) return never;
    const level v = level_of(grid.values[at], grid.format);
    if (vormel::is_real(grid.format) && v.real == (order.down ? -HUGE_VAL : HUGE_VAL))
        return never;
    return v;
}

// Whether axis i of the grid wraps.
inline bool wraps(const vormel::filtration_options& options, int i) {
    return !options.periodic.empty() && options.periodic[static_cast<std::size_t>(i)];
}

// The elements around the cell open along `open` at the coordinates k, by
// their indices in C order: those whose cubes have it as a face, or its
// vertices. Past the last element of an axis that wraps is its first.
inline std::vector<std::size_t> elements_around(const vormel::value_grid& grid,
                                                vormel::construction how,
                                                const vormel::filtration_options& options,
                                                const std::vector<long long>& k, unsigned open) {
    const int n = static_cast<int>(grid.shape.size());
    const bool top = how == vormel::construction::top_cells;
    std::vector<std::size_t> around;
    for (unsigned pick = 0; pick < (1u << n); ++pick) {
        std::size_t at = 0;
        bool inside = true;
        for (int i = 0; i < n; ++i) {
            const bool open_i = open >> i & 1, pick_i = pick >> i & 1;
            const long long m = grid.shape[i];
            long long e = k[i];
            if (top ? open_i && pick_i : !open_i && pick_i) inside = false;
            if (top && !open_i && pick_i) e -= 1;
            if (!top && open_i && pick_i) e += 1;
            if (wraps(options, i)) e = (e % m + m) % m;
            if (e < 0 || e >= m) inside = false;
            at = at * grid.shape[i] + static_cast<std::size_t>(std::max(e, 0LL));
        }
        if (inside) around.push_back(at);
    }
    return around;
}

// The value of the cell open along `open` at the coordinates k, straight
// from the definitions: of the elements whose cubes have it as a face, the
// first to enter; or of its vertices, the last.
inline level cell_level(const vormel::value_grid& grid, vormel::construction how,
                        const vormel::filtration_options& options,
                        const std::vector<long long>& k, unsigned open) {
    const bool top = how == vormel::construction::top_cells;
    const sweep order = sweep_of(options);
    level value = never;
    bool any = false;
    for (std::size_t at : elements_around(grid, how, options, k, open)) {
        const level v = element_level(grid, at, order);
        value = !any ? v : top ? order.first(value, v) : order.last(value, v);
        any = true;
    }
    return value;
}

// A cell given as a row of axis keys: its coordinates and its open axes.
inline void place_of_cell(const std::vector<vormel::key>& cell, std::vector<long long>& k,
                          unsigned& open) {
    k.clear();
    open = 0;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        k.push_back(vormel::cellset::coordinate_of(cell[i]));
        if (vormel::cellset::is_open(cell[i])) open |= 1u << i;
    }
}

// The same for a cell given as a row of axis keys.
inline level value_of_cell(const vormel::value_grid& grid, vormel::construction how,
                           const std::vector<vormel::key>& cell,
                           const vormel::filtration_options& options = {}) {
    std::vector<long long> k;
    unsigned open = 0;
    place_of_cell(cell, k, open);
    return cell_level(grid, how, options, k, open);
}

// The element that gives a cell of a grid that does not wrap its value: of
// those around it whose value is the cell's, the one of the lowest index.
inline std::size_t element_of_cell(const vormel::value_grid& grid, vormel::construction how,
                                   const std::vector<vormel::key>& cell) {
    const level value = value_of_cell(grid, how, cell);
    std::vector<long long> k;
    unsigned open = 0;
    place_of_cell(cell, k, open);
    std::size_t lowest = SIZE_MAX;
    for (std::size_t at : elements_around(grid, how, {}, k, open))
        if (element_level(grid, at) == value) lowest = std::min(lowest, at);
    return lowest;
}

// Boundary columns over Z/p, each row by its place in the filtration, with
// its coefficient.
using columns_mod_p = std::vector<std::map<std::size_t, long long>>;
constexpr std::size_t no_low = SIZE_MAX;

// The columns reduced left to right: each column's lowest row once reduced
// (no_low for a column that reduces to zero), and whether a row is one.
struct reduction {
    std::vector<std::size_t> low;
    std::vector<bool> is_low;
};

inline reduction reduce(columns_mod_p columns, std::uint32_t p) {
    const long long q = p;
    auto inverse = [q](long long a) {
        long long r = 1, b = a % q;
        for (long long e = q - 2; e > 0; e >>= 1, b = b * b % q)
            if (e & 1) r = r * b % q;
        return r;
    };
    reduction out{std::vector<std::size_t>(columns.size(), no_low),
                  std::vector<bool>(columns.size(), false)};
    std::map<std::size_t, std::size_t> column_of_low;
    for (std::size_t j = 0; j < columns.size(); ++j) {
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
        out.low[j] = col.rbegin()->first;
        out.is_low[out.low[j]] = true;
        column_of_low[out.low[j]] = j;
    }
    return out;
}

inline std::vector<pair> persistence(const vormel::value_grid& grid, vormel::construction how,
                                     std::uint32_t p,
                                     const vormel::filtration_options& options = {}) {
    const int n = static_cast<int>(grid.shape.size());
    const bool top = how == vormel::construction::top_cells;
    const sweep order = sweep_of(options);
    // The vertices along each axis: one more than the elements for top cells,
    // but where the axis wraps.
    std::vector<long long> vsize(n);
    for (int i = 0; i < n; ++i) vsize[i] = grid.shape[i] + (top && !wraps(options, i) ? 1 : 0);
    struct cell {
        level value;
        int dim;
        std::uint64_t number;
        std::vector<long long> k;
        unsigned open;
    };
    const auto number_of = [&](const std::vector<long long>& k, unsigned open) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v * static_cast<std::uint64_t>(vsize[i]) + k[i];
        return v << n | open;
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
                if (open >> i & 1 && !wraps(options, i) && k[i] + 1 >= vsize[i]) fits = false;
            if (!fits) continue;
            cells.push_back({cell_level(grid, how, options, k, open), __builtin_popcount(open),
                             number_of(k, open), k, open});
        }
    }
    std::sort(cells.begin(), cells.end(), [&](const cell& a, const cell& b) {
        if (!(a.value == b.value)) return order.before(a.value, b.value);
        return std::tie(a.dim, a.number) < std::tie(b.dim, b.number);
    });
    std::map<std::uint64_t, std::size_t> place;
    for (std::size_t j = 0; j < cells.size(); ++j) place[cells[j].number] = j;
    // The boundary columns: along each open axis the upper facet minus the
    // lower one, the signs alternating; the upper facet of the last interval
    // of an axis that wraps is on its first vertex.
    columns_mod_p columns(cells.size());
    for (std::size_t j = 0; j < cells.size(); ++j) {
        const cell& c = cells[j];
        long long sign = 1;
        for (int i = 0; i < n; ++i) {
            if (!(c.open >> i & 1)) continue;
            const unsigned facet = c.open & ~(1u << i);
            std::vector<long long> up = c.k;
            up[i] = (up[i] + 1) % vsize[i];
            auto& col = columns[j];
            const std::size_t upper = place.at(number_of(up, facet));
            const std::size_t lower = place.at(number_of(c.k, facet));
            col[upper] = ((col[upper] + sign) % p + p) % p;
            col[lower] = ((col[lower] - sign) % p + p) % p;
            sign = -sign;
        }
        for (auto it = columns[j].begin(); it != columns[j].end();)
            it = it->second == 0 ? columns[j].erase(it) : std::next(it);
    }
    std::vector<pair> out;
    auto row_of = [&](std::size_t j) {
        std::vector<vormel::key> r(n);
        for (int i = 0; i < n; ++i)
            r[i] = cells[j].open >> i & 1
                       ? vormel::cellset::interval(static_cast<int>(cells[j].k[i]))
                       : vormel::cellset::point(static_cast<int>(cells[j].k[i]));
        return r;
    };
    const reduction reduced = reduce(columns, p);
    for (std::size_t j = 0; j < cells.size(); ++j) {
        const std::size_t low = reduced.low[j];
        if (low != no_low && !(cells[low].value == cells[j].value) && !cells[low].value.never)
            out.push_back({cells[low].dim, cells[low].value, cells[j].value, row_of(low),
                           cells[j].value.never ? std::vector<vormel::key>() : row_of(j)});
    }
    for (std::size_t j = 0; j < cells.size(); ++j)
        if (reduced.low[j] == no_low && !reduced.is_low[j] && !cells[j].value.never)
            out.push_back({cells[j].dim, cells[j].value, never, row_of(j), {}});
    std::sort(out.begin(), out.end(), [&](const pair& a, const pair& b) {
        if (a.dim != b.dim) return a.dim < b.dim;
        if (!(a.birth == b.birth)) return order.before(a.birth, b.birth);
        if (!(a.death == b.death)) return order.before(a.death, b.death);
        return a.creator < b.creator;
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
    for (int d = 0; d <= n; ++d) {
        const std::vector<vormel::key> rows = set.rows(d);
        for (std::size_t j = 0; j < set.count(d); ++j)
            cells.emplace_back(rows.begin() + j * n, rows.begin() + (j + 1) * n);
    }
    std::map<std::vector<vormel::key>, std::size_t> place;
    for (std::size_t j = 0; j < cells.size(); ++j) place[cells[j]] = j;
    const long long q = p;
    columns_mod_p columns(cells.size());
    for (std::size_t j = 0; j < cells.size(); ++j) {
        long long sign = 1;
        for (int i = 0; i < n; ++i) {
            if (!vormel::cellset::is_open(cells[j][i])) continue;
            const int k = vormel::cellset::coordinate_of(cells[j][i]);
            std::vector<vormel::key> facet = cells[j];
            facet[i] = vormel::cellset::point(k);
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
    const reduction reduced = reduce(columns, p);
    std::vector<pair> out;
    for (std::size_t j = 0; j < cells.size(); ++j)
        if (reduced.low[j] == no_low && !reduced.is_low[j]) {
            int dim = 0;
            for (vormel::key k : cells[j]) dim += vormel::cellset::is_open(k) ? 1 : 0;
            out.push_back({dim, level{false, 0, 0}, never, cells[j], {}});
        }
    std::sort(out.begin(), out.end(), [](const pair& a, const pair& b) {
        return std::tie(a.dim, a.creator) < std::tie(b.dim, b.creator);
    });
    return out;
}

}  // namespace reference

#endif
