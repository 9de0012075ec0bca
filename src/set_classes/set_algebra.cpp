// The set as a collection of cells: construction, comparison, membership,
// insertion and removal, the bounding box and the set algebra.

#include <algorithm>
#include <climits>
#include <iostream>
#include <vector>

#include "operations.h"
#include "vrxrepresentableset.h"

// --- construction, comparison, membership -----------------------------------

VRXrepresentableset::VRXrepresentableset() : embedding(0) {}

VRXrepresentableset::VRXrepresentableset(int n) : embedding(n) {
    // A negative n still leaves a usable object: the message goes to standard output and the set
    // becomes an empty one of embedding 0.
    if (n < 0) {
        std::cout << "ERROR" << std::endl;
        embedding = 0;
    }
}

// Builds the tree in linear time through assign_sorted, which compares nothing. The cells must
// therefore arrive strictly increasing in the order of VRXelementarycell: by dimension first, then
// in the row order of the cellset.
VRXrepresentableset::VRXrepresentableset(const vormel::cellset& x) : embedding(x.embedding) {
    const int n = x.embedding;
    // A row takes at least one key, even when the embedding is 0, so the stride is never zero.
    const int s = n > 0 ? n : 1;
    int d = 0;
    std::size_t j = 0;
    std::vector<vormel::key> rows = x.rows(0);
    cells.assign_sorted(static_cast<int>(x.size()), [&]() {
        // A loop, not a single test, because several dimensions in a row may have no cells. With
        // counts 0, 0, 3 the first call moves d to 2 before it reads a row.
        while (j >= x.count(d)) {
            rows = x.rows(++d);
            j = 0;
        }
        // Rows lie end to end: with s = 3 and j = 2 the row starts at key 6.
        const vormel::key* row = rows.data() + s * j++;
        VRXelementarycell c(n);
        c.dimension = d;
        for (int i = 0; i < n; ++i) {
            c.coordinate[i] = vormel::cellset::coordinate_of(row[i]);
            c.singlepoint[i] = !vormel::cellset::is_open(row[i]);
        }
        return c;
    });
}

vormel::cellset VRXrepresentableset::cellset() const {
    vormel::cellset x(embedding);
    if (isempty()) return x;
    std::vector<vormel::key> row(embedding > 0 ? embedding : 1, 0);
    cells.visit([&](const VRXelementarycell& c) {
        // insert() turns away cells of another embedding, so i stays inside row. For embedding 0
        // the loop does nothing and the single zero key is pushed.
        for (int i = 0; i < c.embedding; ++i)
            row[i] = c.singlepoint[i] ? vormel::cellset::point(c.coordinate[i])
                                      : vormel::cellset::interval(c.coordinate[i]);
        x.push_row(row.data());
    });
    x.normalize();
    return x;
}

VRXrepresentableset& VRXrepresentableset::operator=(const VRXrepresentableset& other) {
    if (this == &other) return *this;
    embedding = other.embedding;
    cells = other.cells;
    return *this;
}

// The source keeps its embedding but ends up without cells, since the tree empties itself and then
// swaps with it.
VRXrepresentableset& VRXrepresentableset::operator=(VRXrepresentableset&& other) noexcept {
    if (this == &other) return *this;
    embedding = other.embedding;
    cells = std::move(other.cells);
    return *this;
}

// Two empty sets of different embeddings are unequal.
bool VRXrepresentableset::operator==(const VRXrepresentableset& other) const {
    return embedding == other.embedding && cells == other.cells;
}

bool VRXrepresentableset::operator!=(const VRXrepresentableset& other) const {
    return !(*this == other);
}

bool VRXrepresentableset::contains(const VRXelementarycell& cell) const {
    return cell.embedding == embedding && cells.contains(cell);
}

bool VRXrepresentableset::contains(const VRXrepresentableset& other) const {
    return other.embedding == embedding && cells.contains(other.cells);
}

int VRXrepresentableset::get_numberelemcell() const { return cells.get_numberofdata(); }

bool VRXrepresentableset::isempty() const { return get_numberelemcell() == 0; }

// Ends the program on an empty set, so callers check isempty() first.
VRXelementarycell VRXrepresentableset::get_min() const { return cells.get_min(); }

VRXelementarycell VRXrepresentableset::get_max() const { return cells.get_max(); }

// --- modification --------------------------------------------------------------

void VRXrepresentableset::insert(const VRXelementarycell& cell) {
    // A cell of another embedding is ignored without a message.
    if (cell.embedding == embedding) cells.insert(cell);
}

void VRXrepresentableset::insert(const VRXrepresentableset& other) {
    if (other.embedding == embedding) cells.insert(other.cells);
}

void VRXrepresentableset::remove(const VRXelementarycell& cell) {
    if (cell.embedding == embedding) cells.remove(cell);
}

void VRXrepresentableset::remove(const VRXrepresentableset& other) {
    // Removing a set from itself is allowed and empties it.
    if (other.embedding == embedding) cells.remove(other.cells);
}

// The embedding stays, so cells of the same embedding can be inserted again.
void VRXrepresentableset::empty() { cells.empty_tree(); }

// --- bounding box ----------------------------------------------------------------

int* VRXrepresentableset::get_coordmin() const {
    // Null means an empty set; otherwise the caller owns the array and frees it with delete[].
    if (isempty()) return nullptr;
    const int n = embedding;
    int* low = new int[n];
    std::fill(low, low + n, INT_MAX);
    cells.visit([&](const VRXelementarycell& c) {
        for (int i = 0; i < n; ++i) low[i] = std::min(low[i], c.coordinate[i]);
    });
    return low;
}

int* VRXrepresentableset::get_coordmax() const {
    if (isempty()) return nullptr;
    const int n = embedding;
    int* high = new int[n];
    std::fill(high, high + n, INT_MIN);
    cells.visit([&](const VRXelementarycell& c) {
        // A point ends at its own coordinate, an interval one further: the point 5 and the
        // interval at 4 both give 5.
        for (int i = 0; i < n; ++i) {
            // An interval at INT_MAX has no representable upper end; it stays INT_MAX.
            const int upper = c.singlepoint[i] || c.coordinate[i] == INT_MAX ? c.coordinate[i]
                                                                             : c.coordinate[i] + 1;
            high[i] = std::max(high[i], upper);
        }
    });
    return high;
}

// --- set algebra -------------------------------------------------------------

VRXrepresentableset VRXrepresentableset::set_union(const VRXrepresentableset& b) const {
    // Both operands are converted to cellsets and stay unchanged; the result becomes a newly built
    // balanced tree.
    return VRXrepresentableset(vormel::set_union(cellset(), b.cellset()));
}

VRXrepresentableset VRXrepresentableset::set_minus(const VRXrepresentableset& b) const {
    return VRXrepresentableset(vormel::set_difference(cellset(), b.cellset()));
}

VRXrepresentableset VRXrepresentableset::set_intersection(const VRXrepresentableset& b) const {
    return VRXrepresentableset(vormel::set_intersection(cellset(), b.cellset()));
}

VRXrepresentableset VRXrepresentableset::set_disjointunion(const VRXrepresentableset& b) const {
    // The embedding of the result comes from the cellset that disjoint_union returns, not from
    // this set.
    return VRXrepresentableset(vormel::disjoint_union(cellset(), b.cellset()));
}
