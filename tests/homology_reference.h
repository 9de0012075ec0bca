#ifndef HOMOLOGY_REFERENCE_H
#define HOMOLOGY_REFERENCE_H

// The homology of a closed set straight from the definitions, as a referee:
// every cell, the dense boundary matrices with their signs, and their Smith
// normal form by elementary row and column operations. Small sets only.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "cellset.h"
#include "homology.h"

namespace reference {

struct matrix {
    std::size_t rows = 0, cols = 0;
    std::vector<long long> a;  // row by row

    matrix(std::size_t r, std::size_t c) : rows(r), cols(c), a(r * c, 0) {}
    long long& at(std::size_t i, std::size_t j) { return a[i * cols + j]; }
    long long at(std::size_t i, std::size_t j) const { return a[i * cols + j]; }
};

// The diagonal of the Smith normal form: the nonzero invariant factors, each
// dividing the next.
inline std::vector<long long> smith_diagonal(matrix m) {
    std::vector<long long> diagonal;
    const std::size_t size = std::min(m.rows, m.cols);
    for (std::size_t t = 0; t < size; ++t) {
        for (;;) {
            // The least nonzero entry of the block below and right of (t, t).
            std::size_t pi = 0, pj = 0;
            long long least = 0;
            for (std::size_t i = t; i < m.rows; ++i)
                for (std::size_t j = t; j < m.cols; ++j)
                    if (m.at(i, j) != 0 && (least == 0 || std::llabs(m.at(i, j)) < least)) {
                        least = std::llabs(m.at(i, j));
                        pi = i;
                        pj = j;
                    }
            if (least == 0) return diagonal;
            for (std::size_t j = 0; j < m.cols; ++j) std::swap(m.at(t, j), m.at(pi, j));
            for (std::size_t i = 0; i < m.rows; ++i) std::swap(m.at(i, t), m.at(i, pj));
            const long long p = m.at(t, t);
            bool clean = true;
            for (std::size_t i = t + 1; i < m.rows; ++i) {
                const long long q = m.at(i, t) / p;
                if (q != 0)
                    for (std::size_t j = t; j < m.cols; ++j) m.at(i, j) -= q * m.at(t, j);
                clean = clean && m.at(i, t) == 0;
            }
            for (std::size_t j = t + 1; j < m.cols; ++j) {
                const long long q = m.at(t, j) / p;
                if (q != 0)
                    for (std::size_t i = t; i < m.rows; ++i) m.at(i, j) -= q * m.at(i, t);
                clean = clean && m.at(t, j) == 0;
            }
            if (!clean) continue;
            // The pivot must divide the rest; a row that it does not divide is
            // added to the pivot's row, and the search starts again.
            std::size_t bad = m.rows;
            for (std::size_t i = t + 1; i < m.rows && bad == m.rows; ++i)
                for (std::size_t j = t + 1; j < m.cols; ++j)
                    if (m.at(i, j) % p != 0) bad = i;
            if (bad == m.rows) break;
            for (std::size_t j = t; j < m.cols; ++j) m.at(t, j) += m.at(bad, j);
        }
        diagonal.push_back(std::llabs(m.at(t, t)));
    }
    return diagonal;
}

using key = vormel::key;
using row = std::vector<key>;

// Boundary d of the set: one column per cell of dimension d, one row per cell
// of dimension d-1; a cell with open axes j1 < j2 < ... has boundary
// sum over m of (-1)^m (upper facet at j_m - lower facet at j_m).
inline matrix boundary(const vormel::cellset& set, int d) {
    const int s = set.embedding;
    const std::vector<key> faces = set.rows(d - 1), cells = set.rows(d);
    std::map<row, std::size_t> below;
    for (std::size_t j = 0; j < set.count(d - 1); ++j)
        below[row(&faces[j * s], &faces[j * s] + s)] = j;
    matrix m(set.count(d - 1), set.count(d));
    for (std::size_t c = 0; c < set.count(d); ++c) {
        const row cell(&cells[c * s], &cells[c * s] + s);
        long long sign = 1;
        for (int i = 0; i < set.embedding; ++i) {
            if (!vormel::cellset::is_open(cell[i])) continue;
            const int k = vormel::cellset::coordinate_of(cell[i]);
            row lower = cell, upper = cell;
            lower[i] = vormel::cellset::point(k);
            upper[i] = vormel::cellset::point(k + 1);
            m.at(below.at(upper), c) += sign;
            m.at(below.at(lower), c) -= sign;
            sign = -sign;
        }
    }
    return m;
}

// H_d = Z^(c_d - r_d - r_{d+1}) + the invariant factors > 1 of boundary d+1.
inline std::vector<vormel::homology::group> homology(const vormel::cellset& set) {
    const int n = set.embedding;
    std::vector<std::vector<long long>> factors(n + 2);
    for (int d = 1; d <= n; ++d) factors[d] = smith_diagonal(boundary(set, d));
    std::vector<vormel::homology::group> groups(n + 1);
    for (int d = 0; d <= n; ++d) {
        groups[d].rank = static_cast<long long>(set.count(d)) -
                         static_cast<long long>(factors[d].size()) -
                         static_cast<long long>(factors[d + 1].size());
        for (long long t : factors[d + 1])
            if (t > 1) groups[d].torsion.push_back(t);
    }
    return groups;
}

}  // namespace reference

#endif
