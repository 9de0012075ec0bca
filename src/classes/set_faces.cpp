// The closedness test and the face operators of closed sets.

#include <iostream>
#include <utility>

#include "operations.h"
#include "vrxrepresentableset.h"

namespace {

// The boundary case leaves the switch and shares the final return, so the function yields a value
// on every path.
vormel::face_operator engine_operator(VRXrepresentableset::faceoperator which) {
    switch (which) {
    case VRXrepresentableset::faceoperator::proper: return vormel::face_operator::proper;
    case VRXrepresentableset::faceoperator::free: return vormel::face_operator::free;
    case VRXrepresentableset::faceoperator::maximal: return vormel::face_operator::maximal;
    case VRXrepresentableset::faceoperator::boundary: break;
    }
    return vormel::face_operator::boundary;
}

}  // namespace

// The empty set counts as closed and is answered without building a cellset.
bool VRXrepresentableset::isclosed() const { return isempty() || vormel::is_closed(cellset()); }

// Prints nothing when there are no cubes to give: the caller gets nullopt and reports it, as write
// does.
std::optional<VRXrepresentableset> VRXrepresentableset::get_cubes() const {
    std::optional<vormel::cellset> cubes = vormel::cubes(cellset());
    if (!cubes) return std::nullopt;
    return VRXrepresentableset(*cubes);
}

// The empty set comes back as a copy of itself, without asking the engine. A refusal prints its
// reason and gives nullopt, so a caller can tell it from an operator whose result is empty.
std::optional<VRXrepresentableset> VRXrepresentableset::try_faces(faceoperator which) const {
    if (isempty()) return *this;
    vormel::result<vormel::cellset> made = vormel::faces(cellset(), engine_operator(which));
    if (!made) {
        std::cout << made.why().text << std::endl;
        return std::nullopt;
    }
    return VRXrepresentableset(*made);
}

// Turns a refusal into the empty set of the same embedding number; a caller that must tell the two
// apart needs try_faces.
VRXrepresentableset VRXrepresentableset::face_operator(faceoperator which) const {
    std::optional<VRXrepresentableset> result = try_faces(which);
    return result ? std::move(*result) : VRXrepresentableset(embedding);
}

VRXrepresentableset VRXrepresentableset::get_properfaces() const {
    return face_operator(faceoperator::proper);
}

VRXrepresentableset VRXrepresentableset::get_freefaces() const {
    return face_operator(faceoperator::free);
}

VRXrepresentableset VRXrepresentableset::get_maximalfaces() const {
    return face_operator(faceoperator::maximal);
}

VRXrepresentableset VRXrepresentableset::get_topologicalbound() const {
    return face_operator(faceoperator::boundary);
}
