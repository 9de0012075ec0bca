// The homology of a closed set.

#include <iostream>

#include "vrxflatcells.h"
#include "vrxhomology.h"
#include "vrxrepresentableset.h"

std::optional<VRXhomology> VRXrepresentableset::get_homology() const {
    const VRXflatcells x = flat();
    // Sets failing is_closed end here with two printed lines and an empty optional, so
    // VRXhomology::of is handed only cells that passed the test.
    if (!x.is_closed()) {
        std::cout << "Error" << std::endl;
        std::cout << "The homology is computed only for closed sets: take the closed hull first."
                  << std::endl;
        return std::nullopt;
    }
    return VRXhomology::of(x);
}
