// The hulls, the dimension filter and the re-embedding.

#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vrxflatcells.h"
#include "vrxhulllimits.h"
#include "vrxrepresentableset.h"

namespace {

using direction = VRXflatcells::direction;

// The hull of a set's cells, or a refusal when it cannot be held.
bool hull_of(const VRXflatcells& x, direction towards, VRXflatcells& hull) {
    const bool faces = towards == direction::faces;
    // Coordinates are checked before the hull is built. An interval starting at 2147483647 has its
    // upper end at 2147483648, and a point at -2147483648 lies on an interval starting one lower;
    // neither fits in an int.
    if (!x.hull_fits_coordinates(towards)) {
        std::cout << (faces ? "Impossible to compute the closed hull: a face would need a "
                              "coordinate above 2147483647."
                            : "Impossible to compute the open hull: a cell would need a "
                              "coordinate outside -2147483648..2147483647.")
                  << std::endl;
        return false;
    }
    return VRXhulllimits::hull_within(
        x, towards, faces ? "compute the closed hull" : "compute the open hull", hull);
}

}  // namespace

// With embedding number 0 or no cells the set is its own hull. A refusal is printed by hull_of and
// gives the empty set of the same embedding number.
VRXrepresentableset VRXrepresentableset::closedhull() const {
    if (embedding == 0 || isempty()) return *this;
    VRXflatcells hull;
    if (!hull_of(flat(), direction::faces, hull)) return VRXrepresentableset(embedding);
    return VRXrepresentableset(hull);
}

// True means the set now equals its closed hull, even if nothing had to change; after a refusal
// the set is left empty and the result is false.
bool VRXrepresentableset::closedhull_inplace() {
    if (embedding == 0 || isempty()) return true;
    const VRXflatcells x = flat();
    VRXflatcells hull;
    if (!hull_of(x, direction::faces, hull)) {
        empty();
        return false;
    }
    // The hull holds the set: equal sizes mean the set was closed already.
    if (hull.size() == x.size()) return true;
    // The hull stands in its own local, so the old cells can be dropped before the new set is
    // built from it.
    empty();
    *this = VRXrepresentableset(hull);
    return true;
}

VRXrepresentableset VRXrepresentableset::openhull() const {
    std::optional<VRXrepresentableset> hull = try_openhull();
    return hull ? std::move(*hull) : VRXrepresentableset(embedding);
}

// Returns nullopt on a refusal, which openhull turns into an empty set.
std::optional<VRXrepresentableset> VRXrepresentableset::try_openhull() const {
    if (embedding == 0 || isempty()) return *this;
    VRXflatcells hull;
    if (!hull_of(flat(), direction::cofaces, hull)) return std::nullopt;
    return VRXrepresentableset(hull);
}

// A k that no cell has gives an empty set: a negative k stops at the first cell, and one above the
// highest dimension visits them all and chooses none.
VRXrepresentableset VRXrepresentableset::get_elemcelldimk(int k) const {
    if (isempty()) return *this;
    VRXrepresentableset result(embedding);
    // Cells come by increasing dimension: stop at the first one above k.
    std::vector<const VRXelementarycell*> chosen;
    cells.visit_while([&](const VRXelementarycell& c) {
        if (c.dimension == k) chosen.push_back(&c);
        return c.dimension <= k;
    });
    // The pointers lead into this set's own cells and stand in visiting order, the sorted order
    // assign_sorted relies on.
    result.cells.assign_sorted(chosen);
    return result;
}

// Each added axis holds the point 0: from embedding number 1 to 3, (4,5) becomes (4,5) x (0) x
// (0). If n is not greater, a message is printed and an unchanged copy returned.
VRXrepresentableset VRXrepresentableset::inclusion(int n) const {
    if (n <= embedding) {
        std::cout << "Error" << std::endl;
        std::cout << "The new embedding number must be greater than the embedding number "
                     "of the set, which is "
                  << embedding << "." << std::endl;
        return *this;
    }
    VRXrepresentableset result(n);
    if (isempty()) return result;
    // Appending the same point axes keeps the cell order.
    std::vector<int> coordinate(n, 0);
    // A plain bool array, because std::vector<bool> packs its elements and cannot give the bool
    // pointer the cell constructor takes. The visit overwrites only the first entries, so those of
    // the added axes stay true, with coordinate 0, for every cell.
    std::unique_ptr<bool[]> flags(new bool[n]);
    bool* singlepoint = flags.get();
    std::fill(singlepoint, singlepoint + n, true);
    std::vector<VRXelementarycell> widened;
    widened.reserve(get_numberelemcell());
    cells.visit([&](const VRXelementarycell& c) {
        std::copy(c.coordinate, c.coordinate + embedding, coordinate.begin());
        std::copy(c.singlepoint, c.singlepoint + embedding, singlepoint);
        widened.emplace_back(n, coordinate.data(), singlepoint);
    });
    std::size_t i = 0;
    result.cells.assign_sorted(static_cast<int>(widened.size()),
                               [&]() { return std::move(widened[i++]); });
    return result;
}

// Settles one axis per call and inserts the cell once all are settled. A point axis stays as it
// is; an interval branches into itself and its two ends, so (2,3) x (5,6) started at axis 0
// inserts 3 x 3 = 9 cells.
void VRXrepresentableset::closedhull(int axis, VRXelementarycell cell) {
    if (axis >= embedding) {
        insert(cell);
        return;
    }
    if (cell.singlepoint[axis]) {
        closedhull(axis + 1, cell);
        return;
    }
    const int k = cell.coordinate[axis];
    closedhull(axis + 1, cell);
    VRXelementarycell low(cell);
    low.modify_coordinate(axis, k, true);
    closedhull(axis + 1, low);
    // The upper end of an interval at INT_MAX is not representable: no such face.
    if (k == INT_MAX) return;
    VRXelementarycell high(cell);
    high.modify_coordinate(axis, k + 1, true);
    closedhull(axis + 1, high);
}

// Mirror of the recursion above: intervals stay and points branch. An interval is stored by its
// lower end, so the point 4 gives (4), then (3,4) stored as 3 and (4,5) stored as 4.
void VRXrepresentableset::openhull(int axis, VRXelementarycell cell) {
    if (axis >= embedding) {
        insert(cell);
        return;
    }
    if (!cell.singlepoint[axis]) {
        openhull(axis + 1, cell);
        return;
    }
    const int k = cell.coordinate[axis];
    openhull(axis + 1, cell);
    // Intervals that would leave the 32-bit range are not cells.
    if (k != INT_MIN) {
        VRXelementarycell below(cell);
        below.modify_coordinate(axis, k - 1, false);
        openhull(axis + 1, below);
    }
    if (k != INT_MAX) {
        VRXelementarycell above(cell);
        above.modify_coordinate(axis, k, false);
        openhull(axis + 1, above);
    }
}
