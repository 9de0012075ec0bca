#ifndef VRXSMITHFORM_H
#define VRXSMITHFORM_H

#include <cstddef>
#include <cstdint>
#include <vector>

// What homology needs of the Smith normal form of a sparse integer matrix: its
// rank and its invariant factors above 1.
//
// Unit pivots go first, sparsest first: a row or column with a single entry
// ±1 costs no fill-in, and every unit pivot is an invertible step over Z that
// contributes a factor 1. What is left has no entry ±1; Euclid's steps on its
// rows and columns make it diagonal, and gcd/lcm exchanges turn the diagonal
// into the invariant factors. All arithmetic is checked.
class VRXsmithform {
public:
    using index = std::uint32_t;
    struct entry {
        index row;
        long long value;
    };
    using column = std::vector<entry>;  // entries sorted by row, without zeros

    // The form of the matrix of `rows` rows whose columns are given (every row
    // index below `rows`). Throws VRXoverflow when a coefficient met on the way
    // would not fit in 64 bits.
    static VRXsmithform of(std::size_t rows, std::vector<column> columns);

    long long rank = 0;
    std::vector<long long> torsion;  // the invariant factors above 1, increasing, repeats kept
    // unit_pivot[j]: column j was eliminated by a unit pivot. As a step on a
    // chain complex, such a column cancels against its pivot row, so its cell
    // may be left out of the next boundary without changing that one's form.
    std::vector<bool> unit_pivot;
};

#endif
