// The homology of a closed set.

#include "vrxflatcells.h"
#include "vrxhomology.h"
#include "vrxrepresentableset.h"

// The computation looks every facet up, which tests closedness on the way.
std::optional<VRXhomology> VRXrepresentableset::get_homology() const {
    return VRXhomology::of(flat());
}
