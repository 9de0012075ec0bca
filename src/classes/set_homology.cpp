// The homology of a closed set.

#include <iostream>

#include "homology.h"
#include "vrxrepresentableset.h"

// An empty set is passed on like any other. A refusal is printed and comes back as nullopt.
std::optional<vormel::homology> VRXrepresentableset::get_homology() const {
    vormel::result<vormel::homology> groups = vormel::homology_of(cellset());
    if (!groups) {
        std::cout << groups.why().text << std::endl;
        return std::nullopt;
    }
    return *groups;
}
