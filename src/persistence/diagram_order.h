#ifndef VORMEL_DIAGRAM_ORDER_H
#define VORMEL_DIAGRAM_ORDER_H

#include "persistence.h"
#include "threads.h"

namespace vormel {

// Puts the pairs in the order of the listing: dimension, birth, death
// (never last), then creator in the cell order; births and deaths in the
// order of the filtration, from the greatest value down in a superlevel one.
// The order is total (a cell creates one class), so the pairs come out the
// same on any number of threads.
void sort_pairs(diagram& d, thread_count threads = thread_count::one());

}  // namespace vormel

#endif
