// The hulls, the dimension filter and the re-embedding.

#include <climits>
#include <optional>
#include <utility>

#include "operations.h"
#include "told_refusal.h"
#include "vrxrepresentableset.h"

// The work is done on the working form in one go, unlike the recursive overload below, which
// inserts cell by cell. On refusal the result still carries this set's embedding number.
VRXrepresentableset VRXrepresentableset::closedhull() const {
    vormel::result<vormel::cellset> hull = vormel::closed_hull(cellset());
    if (!hull) {
        vormel::tell(hull.why());
        return VRXrepresentableset(embedding);
    }
    return VRXrepresentableset(*hull);
}

VRXrepresentableset VRXrepresentableset::openhull() const {
    vormel::result<vormel::cellset> hull = vormel::open_hull(cellset());
    if (!hull) {
        vormel::tell(hull.why());
        return VRXrepresentableset(embedding);
    }
    return VRXrepresentableset(*hull);
}

// An empty set returns as a copy, so its embedding number is kept without a trip through the
// working form.
VRXrepresentableset VRXrepresentableset::get_elemcelldimk(int k) const {
    if (isempty()) return *this;
    return VRXrepresentableset(vormel::cells_of_dimension(cellset(), k));
}

// A refusal gives back the set itself, not an empty one as the hulls do.
VRXrepresentableset VRXrepresentableset::inclusion(int n) const {
    vormel::result<vormel::cellset> widened = vormel::inclusion(cellset(), n);
    if (!widened) {
        vormel::tell(widened.why());
        return *this;
    }
    return VRXrepresentableset(*widened);
}

// Branches on each open axis into the interval and its two ends, and inserts once every axis is
// settled. From axis 0, (0,1) x (2) inserts itself, (0) x (2) and (1) x (2). The cell must have
// this set's embedding number, because that bounds the index into its arrays. It is passed by
// value, so branches cannot disturb each other.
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

// The mirror of the recursion above: point axes branch and intervals stay. In one dimension (0)
// inserts (0), (-1,0) and (0,1), the two intervals that have 0 as an end.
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
