#ifndef VORMEL_SMITH_FORM_H
#define VORMEL_SMITH_FORM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vormel {

// What homology needs of the Smith normal form of a sparse integer matrix: its
// rank and its invariant factors above 1.
//
// Unit pivots go first, cheapest first: a column or row with a single entry
// ±1 costs no fill-in (these are collapses and coreductions when the matrix is
// a boundary), and then the shortest columns holding a ±1. Every unit pivot is
// an invertible step over Z that contributes a factor 1. What is left has no
// entry ±1; Euclid's steps on its rows and columns make it diagonal, block by
// block, and a coprime base of the diagonal entries gives the invariant
// factors. All arithmetic is checked.
class smith_form {
public:
    using index = std::uint32_t;
    struct entry {
        index row;
        long long value;
    };
    // A sparse matrix by columns: column j holds entries[start[j]] up to
    // entries[start[j + 1] - 1], sorted by row, without zeros, every row
    // below `rows`.
    struct matrix {
        std::size_t rows = 0;
        std::vector<std::size_t> start{0};
        std::vector<entry> entries;

        std::size_t columns() const { return start.size() - 1; }
        // Ends the column being filled: the entries pushed since the last one.
        void end_column() { start.push_back(entries.size()); }
    };

    // The form of the matrix. Throws overflow when a coefficient met on the
    // way would not fit in 64 bits.
    static smith_form of(matrix m);

    long long rank = 0;
    std::vector<long long> torsion;  // the invariant factors above 1, increasing, repeats kept
    // unit_pivot[j]: column j was eliminated by a unit pivot. As a step on a
    // chain complex, such a column cancels against its pivot row, so its cell
    // may be left out of the next boundary without changing that one's form.
    std::vector<bool> unit_pivot;
};

}  // namespace vormel

#endif
