#ifndef VORMEL_GRID_PAIRS_H
#define VORMEL_GRID_PAIRS_H

#include <cstdint>
#include <vector>

#include "persistence.h"

namespace vormel {

// The pairs of the grid's filtration with every axis as it stands, an axis of
// length 1 included: persistence_of less the setting aside of those axes and
// the bound on the work. Refused when the cells would not be numbered
// (numbered() of grid_size.h), or their numbers and the ranks of the values
// not held in the 64 bits of an order key. The numbers take at least
// least_cell_bits of a key: more than they need only to test wide keys on
// small grids.
result<diagram> pairs_of_whole_grid(value_grid grid, construction how, std::uint32_t p,
                                    thread_count threads, progress& shown,
                                    element_indices elements, int least_cell_bits = 32);

// The same for a grid that wraps along the axes flagged in `periodic` (one
// flag per axis), by the reduction of the whole boundary matrix; the sort
// of the values over the threads.
result<diagram> pairs_of_wrapped_grid(value_grid grid, construction how,
                                      const std::vector<bool>& periodic, std::uint32_t p,
                                      thread_count threads, progress& shown);

// The sublevel pairs of a grid with its axes of length 1 that do not wrap
// set aside, each cell given the point (0) back along them afterwards, and
// the bound on the work checked before any is done; `periodic` is empty or
// has one flag per axis. The elements are kept, when asked, of a grid that
// does not wrap.
result<diagram> pairs_with_unit_axes(value_grid grid, construction how,
                                     const std::vector<bool>& periodic, std::uint32_t p,
                                     thread_count threads, progress& shown,
                                     element_indices elements);

}  // namespace vormel

#endif
