#ifndef VORMEL_DIAGRAM_ORDER_H
#define VORMEL_DIAGRAM_ORDER_H

#include "persistence.h"

namespace vormel {

// Puts the pairs in the order of the listing: dimension, birth, death
// (never last), then creator in the cell order; births and deaths in the
// order of the filtration, from the greatest value down in a superlevel one.
void sort_pairs(diagram& d);

}  // namespace vormel

#endif
