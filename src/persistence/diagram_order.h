#ifndef VORMEL_DIAGRAM_ORDER_H
#define VORMEL_DIAGRAM_ORDER_H

#include "persistence.h"

namespace vormel {

// Puts the pairs in the order of the listing: dimension, birth, death
// (never last), then creator in the cell order.
void sort_pairs(diagram& d);

}  // namespace vormel

#endif
