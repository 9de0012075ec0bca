/*
 * Keeps a set of cells as rows of integer keys, one flat array per dimension, and computes
 * closures, open hulls and cofacet counts by merging sorted rows. Taking a facet or cofacet along
 * one axis keeps the order of the rows, so merger can combine one stream per axis and end into a
 * new layer that is already sorted and free of duplicates. The merges therefore need strictly
 * increasing layers: after push_row in arbitrary order, normalize has to run first. Hulls grow one
 * dimension at a time, each layer from the one just finished.
 */
#include "vrxflatcells.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <numeric>
#include <type_traits>

namespace {

using key = VRXflatcells::key;

// Lies just above the 32 coordinate bits, so on one axis a point key is smaller than an interval
// key, whatever their coordinates.
constexpr key open_bit = key{1} << 32;
// Flipping the sign bit makes unsigned order follow signed order: INT_MIN becomes 0, -1 becomes
// 0x7fffffff and 0 becomes 0x80000000.
constexpr std::uint32_t bias = 0x80000000u;

// Lexicographic, the first differing axis deciding; the layers, the merges and both sorts must
// agree on this order.
int compare_rows(const key* a, const key* b, int s) {
    for (int i = 0; i < s; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// How a stream derives its rows from the rows of one layer.
enum class derive {
    same,          // every row unchanged
    lower_facet,   // open axis (k,k+1) -> point (k)
    upper_facet,   // open axis (k,k+1) -> point (k+1)
    lower_coface,  // point axis (k) -> interval (k-1,k)
    upper_coface   // point axis (k) -> interval (k,k+1)
};

// One increasing stream of rows: a map that replaces one axis is strictly
// monotone on the rows it applies to, so each stream comes out sorted.
struct stream {
    const key* rows;
    std::size_t count;
    // Row number in the source layer; advance also moves it past rows that the map does not apply
    // to.
    std::size_t next;
    int axis;
    derive how;
};

// Rows of S keys, S known when it is small (0: the stride is only known at run
// time): the loops over a row then unroll.
template <int S>
struct rows_of {
    int s;
    int size() const { return S > 0 ? S : s; }
    int compare(const key* a, const key* b) const {
        for (int i = 0; i < size(); ++i)
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        return 0;
    }
};

// k-way merge of increasing streams; emits each distinct row once together
// with the number of streams that produced it. The smallest head is found by
// a scan for a few streams, by a heap for many.
template <int S>
class merger {
public:
    explicit merger(int s) : rows_{s} {}

    // The stream points into the layer instead of copying it, so the layer must not change until
    // run has ended. The axis is not used for derive::same.
    void add(const std::vector<key>& layer, int axis, derive how) {
        if (layer.empty()) return;
        streams_.push_back({layer.data(), layer.size() / rows_.size(), 0, axis, how});
    }

    template <class Emit>
    void run(Emit&& emit) {
        // One slot per stream for its current derived row. The streams are used up by a run, so a
        // merger serves for one run only.
        current_.assign(streams_.size() * rows_.size(), 0);
        std::vector<int> live;
        for (int i = 0; i < static_cast<int>(streams_.size()); ++i)
            if (advance(i)) live.push_back(i);
        if (live.empty()) return;
        // A closure step in n axes adds at most 2n + 1 streams: up to 7 for n = 3, which are
        // scanned, and up to 9 for n = 4, which may need the heap.
        if (live.size() <= 8)
            scan(live, emit);
        else
            heap(live, emit);
    }

private:
    key* row(int i) { return &current_[static_cast<std::size_t>(i) * rows_.size()]; }

    template <class Emit>
    void scan(std::vector<int>& live, Emit& emit) {
        std::vector<key> out(rows_.size());
        while (!live.empty()) {
            const key* least = row(live[0]);
            for (std::size_t j = 1; j < live.size(); ++j)
                if (rows_.compare(row(live[j]), least) < 0) least = row(live[j]);
            // A copy is needed because advance overwrites the slot that least points to, while
            // other streams are still to be compared with this row.
            std::copy(least, least + rows_.size(), out.begin());
            int multiplicity = 0;
            for (std::size_t j = 0; j < live.size();) {
                // A stream is strictly increasing, so a single advance takes it past this row, and
                // it adds at most 1 to the multiplicity.
                if (rows_.compare(row(live[j]), out.data()) == 0) {
                    ++multiplicity;
                    if (!advance(live[j])) {
                        // The next stream slides into place j, so j must not move on here.
                        live.erase(live.begin() + static_cast<std::ptrdiff_t>(j));
                        continue;
                    }
                }
                ++j;
            }
            emit(out.data(), multiplicity);
        }
    }

    template <class Emit>
    void heap(std::vector<int>& heap, Emit& emit) {
        // The standard heap functions keep the greatest element in front; with the comparison
        // reversed, that is the smallest row.
        auto later = [this](int a, int b) { return rows_.compare(row(b), row(a)) < 0; };
        std::make_heap(heap.begin(), heap.end(), later);
        std::vector<key> out(rows_.size());
        while (!heap.empty()) {
            std::copy(row(heap.front()), row(heap.front()) + rows_.size(), out.begin());
            int multiplicity = 0;
            while (!heap.empty() && rows_.compare(row(heap.front()), out.data()) == 0) {
                // The stream leaves the heap before advance changes its row; a row changed inside
                // the heap would break the heap order.
                std::pop_heap(heap.begin(), heap.end(), later);
                const int i = heap.back();
                heap.pop_back();
                ++multiplicity;
                if (advance(i)) {
                    heap.push_back(i);
                    std::push_heap(heap.begin(), heap.end(), later);
                }
            }
            emit(out.data(), multiplicity);
        }
    }

    // Moves stream i to its next row; false at its end.
    bool advance(int i) {
        stream& st = streams_[i];
        const int s = rows_.size();
        while (st.next < st.count) {
            const key* from = st.rows + st.next * s;
            ++st.next;
            key k = st.how == derive::same ? 0 : from[st.axis];
            switch (st.how) {
            case derive::same: break;
            case derive::lower_facet:
                // Goes on with the next source row: a cell that is a point on this axis has no
                // facet along it.
                if (!VRXflatcells::is_open(k)) continue;
                k &= ~open_bit;
                break;
            case derive::upper_facet:
                if (!VRXflatcells::is_open(k)) continue;
                // Interval (4,5) gives point 5: the key holds the lower end, and adding 1 to the
                // biased coordinate adds 1 to the coordinate.
                k = (k & ~open_bit) + 1;
                break;
            case derive::lower_coface:
                if (VRXflatcells::is_open(k)) continue;
                // Point 5 gives interval (4,5), which is stored by its lower end 4.
                k = (k - 1) | open_bit;
                break;
            case derive::upper_coface:
                if (VRXflatcells::is_open(k)) continue;
                k |= open_bit;
                break;
            }
            key* to = row(i);
            std::copy(from, from + s, to);
            if (st.how != derive::same) to[st.axis] = k;
            return true;
        }
        return false;
    }

    rows_of<S> rows_;
    std::vector<stream> streams_;
    std::vector<key> current_;
};

// Calls f with the stride as a compile-time constant where it is small.
template <class F>
void with_stride(int s, F&& f) {
    // Each case compiles the merge for its own width; from 5 axes on, S = 0 makes rows_of take the
    // width from its field.
    switch (s) {
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    case 4: f(std::integral_constant<int, 4>{}); break;
    default: f(std::integral_constant<int, 0>{}); break;
    }
}

// A cell of dimension d yields a row in 2d of these 2n streams, since advance skips it on its
// point axes.
template <int S>
void add_facet_streams(merger<S>& m, const std::vector<key>& layer, int n) {
    for (int axis = 0; axis < n; ++axis) {
        m.add(layer, axis, derive::lower_facet);
        m.add(layer, axis, derive::upper_facet);
    }
}

// Here a cell of dimension d yields a row in 2(n - d) of the 2n streams, two for each point axis.
template <int S>
void add_coface_streams(merger<S>& m, const std::vector<key>& layer, int n) {
    for (int axis = 0; axis < n; ++axis) {
        m.add(layer, axis, derive::lower_coface);
        m.add(layer, axis, derive::upper_coface);
    }
}

// Moves whole rows as std::array values, whose operator < is lexicographic like compare_rows, then
// drops duplicates.
template <std::size_t S>
void sort_fixed(std::vector<key>& layer) {
    std::vector<std::array<key, S>> rows(layer.size() / S);
    for (std::size_t j = 0; j < rows.size(); ++j)
        std::copy(&layer[j * S], &layer[j * S] + S, rows[j].begin());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    layer.resize(rows.size() * S);
    for (std::size_t j = 0; j < rows.size(); ++j)
        std::copy(rows[j].begin(), rows[j].end(), &layer[j * S]);
}

// With a width known only at run time, row numbers are sorted instead of rows. The rows are then
// copied in that order, leaving out one equal to the last row copied.
void sort_any(std::vector<key>& layer, int s) {
    const std::size_t count = layer.size() / s;
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const key* base = layer.data();
    auto less = [&](std::size_t a, std::size_t b) {
        return compare_rows(base + a * s, base + b * s, s) < 0;
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<key> sorted;
    sorted.reserve(layer.size());
    for (std::size_t j = 0; j < count; ++j) {
        const key* r = base + order[j] * s;
        if (!sorted.empty() && compare_rows(&sorted[sorted.size() - s], r, s) == 0) continue;
        sorted.insert(sorted.end(), r, r + s);
    }
    layer.swap(sorted);
}

// Equal neighbours fail too, so a layer with duplicates gets sorted and thinned out. A layer of no
// or one row passes.
bool strictly_increasing(const std::vector<key>& layer, int s) {
    for (std::size_t j = s; j < layer.size(); j += s)
        if (compare_rows(&layer[j - s], &layer[j], s) >= 0) return false;
    return true;
}

// Adds without wrapping. With limit 10, 7 + 2 gives 9 and 7 + 5 gives 10, so a result equal to the
// limit means "the limit or more".
std::size_t saturating_add(std::size_t a, std::size_t b, std::size_t limit) {
    return a >= limit || b >= limit - a ? limit : a + b;
}

// Dividing avoids forming a product that could wrap: with limit 10 and a = 3, b = 3 gives 9, while
// b = 4 exceeds 10 / 3 = 3 and gives 10.
std::size_t saturating_mul(std::size_t a, std::size_t b, std::size_t limit) {
    if (a == 0 || b == 0) return 0;
    return a >= limit || b > limit / a ? limit : a * b;
}

// The number of faces of a cell with e open axes, itself included: each axis may keep the interval
// or take either end. A square has 9.
std::size_t power_of_three(int e, std::size_t limit) {
    std::size_t p = 1;
    for (int i = 0; i < e && p < limit; ++i) p = saturating_mul(p, 3, limit);
    return p;
}

}  // namespace

// A negative n counts as 0. The size of layers is read from embedding, which must therefore be
// initialised before it.
VRXflatcells::VRXflatcells(int n)
    : embedding(n < 0 ? 0 : n), layers(static_cast<std::size_t>(embedding) + 1) {}

VRXflatcells::key VRXflatcells::point(int k) { return static_cast<std::uint32_t>(k) ^ bias; }

VRXflatcells::key VRXflatcells::interval(int k) { return point(k) | open_bit; }

bool VRXflatcells::is_open(key axis) { return (axis & open_bit) != 0; }

// The cast to 32 bits drops open_bit, so point k and interval (k,k+1) both give k.
int VRXflatcells::coordinate_of(key axis) {
    return static_cast<int>(static_cast<std::uint32_t>(axis) ^ bias);
}

std::size_t VRXflatcells::size() const {
    std::size_t total = 0;
    for (int d = 0; d <= embedding; ++d) total += count(d);
    return total;
}

// Rows keep the order of the visit and are not sorted here, so a later merge relies on that order
// being increasing within each dimension.
VRXflatcells VRXflatcells::of(const AVLtree<VRXelementarycell>& cells, int n) {
    VRXflatcells flat(n);
    cells.visit([&flat](const VRXelementarycell& c) {
        std::vector<key>& layer = flat.layers[c.dimension];
        // With no axes a cell would add no key and leave no trace in the layer, so it is stored as
        // one key 0.
        if (flat.embedding == 0) {
            layer.push_back(0);
            return;
        }
        for (int i = 0; i < c.embedding; ++i)
            layer.push_back(c.singlepoint[i] ? point(c.coordinate[i]) : interval(c.coordinate[i]));
    });
    return flat;
}

VRXelementarycell VRXflatcells::make_cell(const key* row, int d) const {
    VRXelementarycell c(embedding);
    c.dimension = d;
    for (int i = 0; i < embedding; ++i) {
        c.coordinate[i] = coordinate_of(row[i]);
        c.singlepoint[i] = !is_open(row[i]);
    }
    return c;
}

void VRXflatcells::to_tree(AVLtree<VRXelementarycell>& tree) const {
    int d = 0;
    std::size_t j = 0;
    const int s = stride();
    tree.assign_sorted(static_cast<int>(size()), [&]() {
        // Steps over finished and empty layers. It stays within the layers as long as the
        // generator is called at most size() times.
        while (j >= count(d)) {
            ++d;
            j = 0;
        }
        return make_cell(&layers[d][s * j++], d);
    });
}

// The dimension is the number of open axes and selects the layer. The row goes at the end,
// whatever its order.
void VRXflatcells::push_row(const key* row) {
    int d = 0;
    for (int i = 0; i < embedding; ++i) d += is_open(row[i]) ? 1 : 0;
    std::vector<key>& layer = layers[d];
    const std::size_t end = layer.size();
    layer.resize(end + stride());
    std::copy(row, row + stride(), layer.data() + end);
}

void VRXflatcells::normalize() {
    const int s = stride();
    for (std::vector<key>& layer : layers) {
        // Sorted layers cost one pass and no allocation.
        if (strictly_increasing(layer, s)) continue;
        switch (s) {
        case 1: sort_fixed<1>(layer); break;
        case 2: sort_fixed<2>(layer); break;
        case 3: sort_fixed<3>(layer); break;
        case 4: sort_fixed<4>(layer); break;
        default: sort_any(layer, s); break;
        }
    }
}

// The upper end of such an interval is no int: the + 1 in upper_facet would carry the biased
// coordinate 0xffffffff into open_bit.
bool VRXflatcells::has_interval_at_top() const {
    const key top = interval(INT_MAX);
    for (const std::vector<key>& layer : layers)
        if (embedding > 0 && std::find(layer.begin(), layer.end(), top) != layer.end()) return true;
    return false;
}

// An open hull widens point k to (k-1,k) and (k,k+1); at INT_MIN the first would start below the
// range of int, at INT_MAX the second would end above it.
bool VRXflatcells::has_point_at_an_end() const {
    // point(INT_MIN) is key 0, the same key that stands for the cell without axes; hence the test
    // of embedding below.
    const key low = point(INT_MIN), high = point(INT_MAX);
    for (const std::vector<key>& layer : layers)
        for (key k : layer)
            if (embedding > 0 && (k == low || k == high)) return true;
    return false;
}

// An upper bound, since faces shared by several cells are counted for each: two adjacent edges
// give 3 + 3 = 6, while their closure has 5 cells.
std::size_t VRXflatcells::closure_bound(std::size_t limit) const {
    std::size_t total = 0;
    for (int d = 0; d <= embedding; ++d)
        total =
            saturating_add(total, saturating_mul(count(d), power_of_three(d, limit), limit), limit);
    return total;
}

// The same count upwards: each point axis may stay or widen to either side, so a point in the
// plane contributes 9.
std::size_t VRXflatcells::openhull_bound(std::size_t limit) const {
    std::size_t total = 0;
    for (int d = 0; d <= embedding; ++d)
        total = saturating_add(
            total, saturating_mul(count(d), power_of_three(embedding - d, limit), limit), limit);
    return total;
}

// A lower bound: the hull holds the set itself and the 3^d faces of any one cell. These may
// overlap, so the greater number is taken, not the sum: a square and 5 separate points give max(6,
// 9) = 9.
std::size_t VRXflatcells::closure_least(std::size_t limit) const {
    std::size_t least = std::min(size(), limit);
    for (int d = 0; d <= embedding; ++d)
        if (count(d) > 0) least = std::max(least, power_of_three(d, limit));
    return least;
}

// One point in three axes already forces 27 cells.
std::size_t VRXflatcells::openhull_least(std::size_t limit) const {
    std::size_t least = std::min(size(), limit);
    for (int d = 0; d <= embedding; ++d)
        if (count(d) > 0) least = std::max(least, power_of_three(embedding - d, limit));
    return least;
}

// Layer by layer from the top: the cells of dimension d-1 are those of the
// set and the facets of the cells of dimension d already in the hull. Faces of
// faces are faces, so every face is reached and each cell is met only through
// its 2d facets.
bool VRXflatcells::closure_within(std::size_t limit, VRXflatcells& hull) const {
    const int s = stride();
    // hull must be another object than this set, whose layers are still read below.
    hull = VRXflatcells(embedding);
    // Nothing lies above the top dimension, so no facets can join this layer.
    hull.layers[embedding] = layers[embedding];
    std::size_t total = count(embedding);
    if (total > limit) return false;
    for (int d = embedding; d >= 1; --d) {
        // An empty layer above an empty one: nothing to merge, in O(1), so that
        // a few cells in a space of many axes cost nothing per missing dimension.
        if (hull.layers[d].empty() && layers[d - 1].empty()) continue;
        // Capped at limit + 1, the least value that shows the limit is passed. The limit itself
        // must stay below SIZE_MAX, or the cap would wrap to 0.
        const std::size_t facets =
            saturating_mul(2 * static_cast<std::size_t>(d), hull.count(d), limit + 1);
        // Tested before the merge, with shared facets counted repeatedly, so false means that this
        // estimate passed the limit, even if the hull would have fitted. hull then holds only the
        // layers finished so far.
        if (saturating_add(total, saturating_add(count(d - 1), facets, limit + 1), limit + 1) >
            limit)
            return false;
        std::vector<key>& below = hull.layers[d - 1];
        with_stride(s, [&](auto stride) {
            merger<decltype(stride)::value> m(s);
            // The set's own cells join the merge, so one that is also a facet comes out once.
            m.add(layers[d - 1], 0, derive::same);
            add_facet_streams(m, hull.layers[d], embedding);
            m.run([&](const key* row, int) { below.insert(below.end(), row, row + s); });
        });
        total += hull.count(d - 1);
    }
    return true;
}

// The same from the bottom up with cofacets, which widen one point axis.
bool VRXflatcells::openhull_within(std::size_t limit, VRXflatcells& hull) const {
    const int s = stride();
    hull = VRXflatcells(embedding);
    // Widening raises the dimension, so no cell of the hull can join the vertices of the set.
    hull.layers[0] = layers[0];
    std::size_t total = count(0);
    if (total > limit) return false;
    for (int d = 0; d < embedding; ++d) {
        if (hull.layers[d].empty() && layers[d + 1].empty()) continue;
        // Two cofacets for each of the embedding - d point axes: a vertex in the plane has 4
        // edges.
        const std::size_t cofacets =
            saturating_mul(2 * static_cast<std::size_t>(embedding - d), hull.count(d), limit + 1);
        if (saturating_add(total, saturating_add(count(d + 1), cofacets, limit + 1), limit + 1) >
            limit)
            return false;
        std::vector<key>& above = hull.layers[d + 1];
        with_stride(s, [&](auto stride) {
            merger<decltype(stride)::value> m(s);
            m.add(layers[d + 1], 0, derive::same);
            add_coface_streams(m, hull.layers[d], embedding);
            m.run([&](const key* row, int) { above.insert(above.end(), row, row + s); });
        });
        total += hull.count(d + 1);
    }
    return true;
}

VRXflatcells VRXflatcells::closure() const {
    VRXflatcells hull;
    // The largest limit for which limit + 1 does not wrap.
    closure_within(SIZE_MAX - 1, hull);
    return hull;
}

VRXflatcells VRXflatcells::openhull() const {
    VRXflatcells hull;
    openhull_within(SIZE_MAX - 1, hull);
    return hull;
}

// A set is closed exactly when every facet of each of its cells is in it
// (faces of faces being faces), so one merge of the facets of each layer
// against the layer below both tests closedness and counts cofacets.
bool VRXflatcells::cofacet_counts(row_counts& counts) const {
    const int s = stride();
    counts.assign(embedding + 1, {});
    for (int d = 0; d <= embedding; ++d) counts[d].assign(count(d), 0);
    for (int d = embedding; d >= 1; --d) {
        // Without cells here there are no facets to look for, and the counts below stay 0.
        if (layers[d].empty()) continue;
        const std::vector<key>& below = layers[d - 1];
        const std::size_t nbelow = count(d - 1);
        // Facets and the layer below both come in increasing order, so one cursor that only moves
        // forward finds each match.
        std::size_t j = 0;
        bool closed = true;
        with_stride(s, [&](auto stride) {
            merger<decltype(stride)::value> m(s);
            add_facet_streams(m, layers[d], embedding);
            m.run([&](const key* row, int multiplicity) {
                // run cannot be stopped from inside, so the rows after a missing facet are passed
                // over.
                if (!closed) return;
                while (j < nbelow && compare_rows(&below[j * s], row, s) < 0) ++j;
                if (j == nbelow || compare_rows(&below[j * s], row, s) != 0) {
                    closed = false;
                    return;
                }
                // Each stream derives the facet from a different cell, so the multiplicity is its
                // number of cofacets. It is stored as 0, 1 or 2, where 2 means two or more; a cell
                // met by no stream keeps 0.
                counts[d - 1][j] = static_cast<std::uint8_t>(std::min(multiplicity, 2));
            });
        });
        // The counts are then only partly filled and must not be used.
        if (!closed) return false;
    }
    return true;
}

// An empty set counts as closed.
bool VRXflatcells::is_closed() const {
    row_counts counts;
    return cofacet_counts(counts);
}
