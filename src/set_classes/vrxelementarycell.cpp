/*
 * Keeps a cell as two parallel arrays, a coordinate and a point flag per axis, with a stored count
 * of the open axes. Filling goes through assign, which expects the empty state, and release gives
 * the arrays back and restores that state. Comparisons look at the stored count before the arrays,
 * so a change of flags must update it too.
 */
#include "vrxelementarycell.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>

#include "block_pool.h"

namespace {

// The two arrays of a cell of n axes, from the program's block pool.
int* new_coordinates(int n, const int* from) {
    // The pool is given a size in bytes, and release must later pass the same size for the same
    // block.
    int* a = static_cast<int*>(vormel::block_pool::allocate(n * sizeof(int)));
    if (from)
        std::uninitialized_copy_n(from, n, a);
    else
        std::uninitialized_fill_n(a, n, 0);
    return a;
}

// Without a source every flag is true, making each axis a point; together with the zero
// coordinates that is the origin.
bool* new_flags(int n, const bool* from) {
    bool* a = static_cast<bool*>(vormel::block_pool::allocate(n * sizeof(bool)));
    if (from)
        std::uninitialized_copy_n(from, n, a);
    else
        std::uninitialized_fill_n(a, n, true);
    return a;
}

}  // namespace

VRXelementarycell::VRXelementarycell()
    : embedding(0), dimension(0), coordinate(nullptr), singlepoint(nullptr) {}

// The dimension stays 0 from the delegated constructor, which is right because all axes are
// points. A negative n gives the empty cell, as 0 does.
VRXelementarycell::VRXelementarycell(int n) : VRXelementarycell() {
    if (n <= 0) return;
    embedding = n;
    coordinate = new_coordinates(n, nullptr);
    singlepoint = new_flags(n, nullptr);
}

// Delegating first sets null arrays, the state assign needs. It also means the destructor runs if
// an allocation in assign throws, so a coordinate array already obtained goes back to the pool.
VRXelementarycell::VRXelementarycell(int n, const int* coord, const bool* single)
    : VRXelementarycell() {
    assign(n, coord, single);
}

VRXelementarycell::VRXelementarycell(const VRXelementarycell& other) : VRXelementarycell() {
    assign(other.embedding, other.coordinate, other.singlepoint);
    dimension = other.dimension;
}

// The source becomes a valid empty cell that can be assigned to again.
VRXelementarycell::VRXelementarycell(VRXelementarycell&& other) noexcept
    : embedding(other.embedding),
      dimension(other.dimension),
      coordinate(std::exchange(other.coordinate, nullptr)),
      singlepoint(std::exchange(other.singlepoint, nullptr)) {
    other.embedding = 0;
    other.dimension = 0;
}

VRXelementarycell::~VRXelementarycell() { release(); }

VRXelementarycell& VRXelementarycell::operator=(const VRXelementarycell& other) {
    if (this == &other) return *this;
    if (embedding == other.embedding && embedding > 0) {
        // Same shape: reuse the arrays instead of reallocating them.
        std::copy(other.coordinate, other.coordinate + embedding, coordinate);
        std::copy(other.singlepoint, other.singlepoint + embedding, singlepoint);
        dimension = other.dimension;
        return *this;
    }
    // The old arrays must go first: assign overwrites the pointers without releasing them.
    release();
    assign(other.embedding, other.coordinate, other.singlepoint);
    dimension = other.dimension;
    return *this;
}

VRXelementarycell& VRXelementarycell::operator=(VRXelementarycell&& other) noexcept {
    if (this == &other) return *this;
    release();
    embedding = std::exchange(other.embedding, 0);
    dimension = std::exchange(other.dimension, 0);
    coordinate = std::exchange(other.coordinate, nullptr);
    singlepoint = std::exchange(other.singlepoint, nullptr);
    return *this;
}

// Requires that the cell holds no arrays. The embedding number is set before allocating, because
// release computes the block sizes from it. For n above 0 the flags are counted directly, so they
// may not be null: flags true, false, false give dimension 3 - 1 = 2.
void VRXelementarycell::assign(int n, const int* coord, const bool* single) {
    if (n <= 0) return;
    embedding = n;
    coordinate = new_coordinates(n, coord);
    singlepoint = new_flags(n, single);
    dimension = n - static_cast<int>(std::count(single, single + n, true));
}

// The embedding number is cleared only after both blocks are returned, as it gives their sizes. A
// second call finds null pointers and does nothing.
void VRXelementarycell::release() {
    if (coordinate) vormel::block_pool::release(coordinate, embedding * sizeof(int));
    if (singlepoint) vormel::block_pool::release(singlepoint, embedding * sizeof(bool));
    coordinate = nullptr;
    singlepoint = nullptr;
    embedding = 0;
    dimension = 0;
}

bool VRXelementarycell::operator==(const VRXelementarycell& other) const {
    if (embedding != other.embedding || dimension != other.dimension) return false;
    for (int i = 0; i < embedding; ++i) {
        if (coordinate[i] != other.coordinate[i] || singlepoint[i] != other.singlepoint[i])
            return false;
    }
    return true;
}

bool VRXelementarycell::operator!=(const VRXelementarycell& other) const {
    return !(*this == other);
}

// The first difference decides, and on one axis the kind outranks the coordinate: (9) x (0,1)
// comes before (0,1) x (0), though 9 is larger than 0. Equality reads the same four fields, so two
// cells are equal exactly when neither is less.
bool VRXelementarycell::operator<(const VRXelementarycell& other) const {
    if (embedding != other.embedding) return embedding < other.embedding;
    if (dimension != other.dimension) return dimension < other.dimension;
    for (int i = 0; i < embedding; ++i) {
        if (singlepoint[i] != other.singlepoint[i]) return singlepoint[i];
        if (coordinate[i] != other.coordinate[i]) return coordinate[i] < other.coordinate[i];
    }
    return false;
}

bool VRXelementarycell::operator>(const VRXelementarycell& other) const {
    return !(*this == other) && !(*this < other);
}

int VRXelementarycell::get_embedding() const { return embedding; }

// The copy comes from plain new[], not the pool, so that the caller can use delete[].
int* VRXelementarycell::get_coordinate() const {
    if (embedding == 0) return nullptr;
    int* copy = new int[embedding];
    std::copy(coordinate, coordinate + embedding, copy);
    return copy;
}

bool* VRXelementarycell::get_singlepoint() const {
    if (embedding == 0) return nullptr;
    bool* copy = new bool[embedding];
    std::copy(singlepoint, singlepoint + embedding, copy);
    return copy;
}

// The old flag must be compared before it is overwritten. Turning (2) into (2,3) raises the
// dimension by one, while moving (2) to (5) leaves it alone. The axis is not checked.
void VRXelementarycell::modify_coordinate(int axis, int k, bool single) {
    if (singlepoint[axis] && !single) ++dimension;
    if (!singlepoint[axis] && single) --dimension;
    coordinate[axis] = k;
    singlepoint[axis] = single;
}

// When the arguments are the cell's own arrays, the last line builds a complete temporary before
// the move assignment releases them, so they are still readable while being copied. An n of 0 or
// less leaves the empty cell.
void VRXelementarycell::modify_coordinate(int n, const int* coord, const bool* single) {
    if (n == embedding && n > 0 && coord != coordinate && single != singlepoint) {
        // Same shape, arrays of the caller's own: overwrite in place.
        std::copy(coord, coord + n, coordinate);
        std::copy(single, single + n, singlepoint);
        dimension = n - static_cast<int>(std::count(single, single + n, true));
        return;
    }
    *this = VRXelementarycell(n, coord, single);
}

// A point prints one number and an interval both ends; the empty cell prints nothing. An interval
// at 2147483647 ends in 2147483648.
void VRXelementarycell::write(std::ostream& out) const {
    for (int i = 0; i < embedding; ++i) {
        if (i > 0) out << " x ";
        out << '(' << coordinate[i];
        // The upper end is computed wide: k = INT_MAX must not overflow.
        if (!singlepoint[i]) out << ',' << static_cast<long long>(coordinate[i]) + 1;
        out << ')';
    }
}

std::ostream& operator<<(std::ostream& out, const VRXelementarycell& cell) {
    cell.write(out);
    return out;
}
