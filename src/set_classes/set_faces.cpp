// The closedness test and the face operators of closed sets.

#include "operations.h"
#include "told_refusal.h"
#include "vrxrepresentableset.h"

namespace {

// An empty set comes back unchanged; a refusal is printed, and gives the
// empty set of the embedding number.
VRXrepresentableset faces_of(const VRXrepresentableset& x, vormel::face_operator which) {
    if (x.isempty()) return x;
    vormel::result<vormel::cellset> made = vormel::faces(x.cellset(), which);
    if (!made) {
        vormel::tell(made.why());
        return VRXrepresentableset(x.embedding);
    }
    return VRXrepresentableset(*made);
}

}  // namespace

bool VRXrepresentableset::isclosed() const { return isempty() || vormel::is_closed(cellset()); }

VRXrepresentableset VRXrepresentableset::get_properfaces() const {
    return faces_of(*this, vormel::face_operator::proper);
}

VRXrepresentableset VRXrepresentableset::get_freefaces() const {
    return faces_of(*this, vormel::face_operator::free);
}

VRXrepresentableset VRXrepresentableset::get_maximalfaces() const {
    return faces_of(*this, vormel::face_operator::maximal);
}

VRXrepresentableset VRXrepresentableset::get_topologicalbound() const {
    return faces_of(*this, vormel::face_operator::boundary);
}
