// The closedness test and the face operators of closed sets.
//
// For a closed set X a cell is a proper face of some cell exactly when it is a
// facet of some cell, so the number of cofacets (cells of X having it as a
// facet) decides everything:
//   proper faces:  at least one cofacet;   maximal cells: none;
//   free faces:    the closure of the cells with exactly one cofacet, which
//                  are the cells met as a proper face of exactly one maximal
//                  cell, or faces of such cells;
//   boundary:      the free faces and the closure of the maximal cells of
//                  dimension below n.

#include <iostream>

#include "vrxflatcells.h"
#include "vrxrepresentableset.h"

namespace {

using faceoperator = VRXrepresentableset::faceoperator;

const char* notice_of(faceoperator which) {
    switch (which) {
    case faceoperator::proper:
        return "The operator get_properfaces is applied only for closed figures";
    case faceoperator::free: return "The operator freefaces is applied only for closed figures";
    case faceoperator::maximal:
    // The maximal faces and the boundary share one notice on purpose.
    case faceoperator::boundary:
        return "The operator boundarytopo is applied only for closed figures";
    }
    return "";
}

// One pass over the cofacet counts of a closed set; false when not closed.
bool face_set(const VRXflatcells& x, faceoperator which, VRXflatcells& result) {
    VRXflatcells::row_counts counts;
    if (!x.cofacet_counts(counts)) return false;
    const int n = x.embedding;
    switch (which) {
    case faceoperator::proper: result = x.select(counts, [](int c, int) { return c >= 1; }); break;
    case faceoperator::maximal: result = x.select(counts, [](int c, int) { return c == 0; }); break;
    case faceoperator::free:
        result = x.select(counts, [](int c, int) { return c == 1; }).closure();
        break;
    case faceoperator::boundary:
        result =
            x.select(counts, [n](int c, int d) { return c == 1 || (c == 0 && d < n); }).closure();
        break;
    }
    return true;
}

}  // namespace

bool VRXrepresentableset::isclosed() const { return isempty() || flat().is_closed(); }

std::optional<VRXrepresentableset> VRXrepresentableset::get_cubes() const {
    if (isempty()) return VRXrepresentableset(embedding);
    VRXflatcells maximal;
    if (!face_set(flat(), faceoperator::maximal, maximal)) return std::nullopt;
    return VRXrepresentableset(maximal);
}

std::optional<VRXrepresentableset> VRXrepresentableset::try_faces(faceoperator which) const {
    if (isempty()) return *this;
    VRXflatcells result;
    if (!face_set(flat(), which, result)) {
        std::cout << "Error" << std::endl;
        std::cout << notice_of(which) << std::endl;
        return std::nullopt;
    }
    return VRXrepresentableset(result);
}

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
