// The homology of a closed set.

#include "homology.h"
#include "told_refusal.h"
#include "vrxrepresentableset.h"

// An empty set is not singled out here: it goes to homology_of like the others, which decides the
// answer.
std::optional<vormel::homology> VRXrepresentableset::get_homology() const {
    vormel::result<vormel::homology> groups = vormel::homology_of(cellset());
    if (!groups) {
        vormel::tell(groups.why());
        return std::nullopt;
    }
    return *groups;
}
