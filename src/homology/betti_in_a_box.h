#ifndef VORMEL_BETTI_IN_A_BOX_H
#define VORMEL_BETTI_IN_A_BOX_H

#include "cellset.h"
#include "homology.h"

namespace vormel {

enum class box_outcome {
    done,        // the groups are made
    not_closed,  // a facet of some cell is missing
    too_sparse,  // the box is large next to the cells: left to the chain complex
};

// The homology of a set of 1 to 3 axes from its Betti numbers, found on a
// bitmap of the cells' bounding box; closedness is tested on the same bitmap.
// Needs 1 <= set.embedding <= 3. The bitmap is painted, tested and walked in
// slabs of the first axis over the threads, the groups those of one thread.
box_outcome betti_in_a_box(const cellset& set, homology& h,
                           thread_count threads = thread_count::one());

}  // namespace vormel

#endif
