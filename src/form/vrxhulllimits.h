#ifndef VRXHULLLIMITS_H
#define VRXHULLLIMITS_H

#include <climits>
#include <cstddef>

#include "vrxflatcells.h"

// What a hull may hold on this machine: no more cells than a set can count,
// and no more than fit the machine's memory in the form a result is built in
// (flat rows, then the cell tree).
class VRXhulllimits {
public:
    // The most cells a set can count.
    static constexpr std::size_t max_cells = INT_MAX;

    // The memory this run may use (memory_budget.h); 0 when unknown.
    static std::size_t machine_memory();
    // The memory a run takes for each cell of a hull of embedding number n,
    // from reading it to writing the result.
    static std::size_t bytes_per_cell(int n);
    // The most cells a result of embedding number n may have.
    static std::size_t cell_limit(int n);

    // The hull of x towards its faces or cofaces, when it fits those limits
    // (a closed set is its own closed hull, and always fits). Otherwise
    // prints one line "Impossible to <what>: it could ..." on std::cout and
    // returns false. Needs x.hull_fits_coordinates(towards).
    static bool hull_within(const VRXflatcells& x, VRXflatcells::direction towards,
                            const char* what, VRXflatcells& hull);
};

#endif
