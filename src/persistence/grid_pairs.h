#ifndef VORMEL_GRID_PAIRS_H
#define VORMEL_GRID_PAIRS_H

#include <cstdint>

#include "persistence.h"

namespace vormel {

// The pairs of the grid's filtration with every axis as it stands, an axis of
// length 1 included: persistence_of less the setting aside of those axes and
// the bound on the work. Refused when the cells would not be numbered in 32
// bits.
result<diagram> pairs_of_whole_grid(value_grid grid, construction how, std::uint32_t p,
                                    thread_count threads, progress& shown,
                                    element_indices elements);

}  // namespace vormel

#endif
