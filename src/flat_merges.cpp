// The merges of the flat layers: the hulls, layer by layer, and the cofacet
// counts behind the closedness test and the face operators.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "vrxflatcells.h"

namespace {

using key = VRXflatcells::key;
using direction = VRXflatcells::direction;

constexpr key open_bit = key{1} << 32;

// How a stream derives its rows from the rows of one layer.
enum class derive {
    same,          // every row unchanged
    lower_facet,   // open axis (k,k+1) -> point (k)
    upper_facet,   // open axis (k,k+1) -> point (k+1)
    lower_coface,  // point axis (k) -> interval (k-1,k)
    upper_coface   // point axis (k) -> interval (k,k+1)
};

key derived(key k, derive how) {
    switch (how) {
    case derive::same: break;
    case derive::lower_facet: return k & ~open_bit;
    case derive::upper_facet: return (k & ~open_bit) + 1;
    case derive::lower_coface: return (k - 1) | open_bit;
    case derive::upper_coface: return k | open_bit;
    }
    return k;
}

// For each axis, the rows of a layer that a facet (or coface) stream of that
// axis derives from: those open (or a point) there, in increasing order.
// Only axes that some row uses get a stream, so a layer of a few cells in a
// space of many axes costs what its cells cost.
struct rows_by_axis {
    std::vector<int> axes;             // the axes in use, increasing
    std::vector<std::size_t> start;    // rows of axes[a]: which[start[a] .. start[a+1])
    std::vector<std::uint32_t> which;  // row numbers

    rows_by_axis(const std::vector<key>& layer, int n, bool open) {
        const std::size_t rows = layer.size() / n;
        std::vector<std::uint32_t> per_axis(n, 0);
        for (std::size_t j = 0; j < rows; ++j)
            for (int i = 0; i < n; ++i)
                if (VRXflatcells::is_open(layer[j * n + i]) == open) ++per_axis[i];
        std::vector<std::size_t> slot(n, 0);
        start.push_back(0);
        for (int i = 0; i < n; ++i) {
            if (per_axis[i] == 0) continue;
            axes.push_back(i);
            slot[i] = start.back();
            start.push_back(start.back() + per_axis[i]);
        }
        which.resize(start.back());
        for (std::size_t j = 0; j < rows; ++j)
            for (int i = 0; i < n; ++i)
                if (VRXflatcells::is_open(layer[j * n + i]) == open)
                    which[slot[i]++] = static_cast<std::uint32_t>(j);
    }
};

// One increasing stream of rows, derived from a layer without copying them:
// its current row is the source row with the key at `axis` replaced. A map
// that replaces one axis is strictly monotone on the rows it applies to, so
// each stream comes out sorted.
struct stream {
    const key* rows;             // the layer
    const std::uint32_t* which;  // the rows taken, or null for all of them
    std::size_t count;
    std::size_t next;
    int axis;  // -1 for derive::same
    derive how;
    const key* row;  // the current source row
    key replaced;    // its key at axis, derived
};

// Rows of S keys, S known when it is small (0: the stride is only known at run
// time): the loops over a row then unroll.
template <int S>
struct rows_of {
    int s;
    int size() const { return S > 0 ? S : s; }

    static key at(const stream& st, int i) { return i == st.axis ? st.replaced : st.row[i]; }
    int compare(const stream& a, const stream& b) const {
        for (int i = 0; i < size(); ++i) {
            const key x = at(a, i), y = at(b, i);
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }
    bool equal(const stream& a, const key* row) const {
        for (int i = 0; i < size(); ++i)
            if (at(a, i) != row[i]) return false;
        return true;
    }
    int compare(const key* a, const key* b) const {
        for (int i = 0; i < size(); ++i)
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        return 0;
    }
    void copy(const stream& st, key* to) const {
        std::copy(st.row, st.row + size(), to);
        if (st.axis >= 0) to[st.axis] = st.replaced;
    }
};

// k-way merge of increasing streams; emits each distinct row once together
// with the number of streams that produced it. The smallest head is found by
// a scan for a few streams, by a heap for many.
template <int S>
class merger {
public:
    explicit merger(int s) : rows_{s}, out_(s) {}

    void add_same(const std::vector<key>& layer) {
        if (layer.empty()) return;
        streams_.push_back(
            {layer.data(), nullptr, layer.size() / rows_.size(), 0, -1, derive::same, nullptr, 0});
    }

    // The two streams of each axis in use, for the facets or the cofacets.
    void add_neighbours(const std::vector<key>& layer, const rows_by_axis& by_axis,
                        direction towards) {
        const bool faces = towards == direction::faces;
        for (std::size_t a = 0; a < by_axis.axes.size(); ++a) {
            const std::uint32_t* which = by_axis.which.data() + by_axis.start[a];
            const std::size_t count = by_axis.start[a + 1] - by_axis.start[a];
            for (derive how : {faces ? derive::lower_facet : derive::lower_coface,
                               faces ? derive::upper_facet : derive::upper_coface})
                streams_.push_back(
                    {layer.data(), which, count, 0, by_axis.axes[a], how, nullptr, 0});
        }
    }

    template <class Emit>
    void run(Emit&& emit) {
        std::vector<int> live;
        for (int i = 0; i < static_cast<int>(streams_.size()); ++i)
            if (advance(streams_[i])) live.push_back(i);
        if (live.empty()) return;
        if (live.size() <= 8)
            scan(live, emit);
        else
            heap(live, emit);
    }

private:
    template <class Emit>
    void scan(std::vector<int>& live, Emit& emit) {
        while (!live.empty()) {
            const stream* least = &streams_[live[0]];
            for (std::size_t j = 1; j < live.size(); ++j)
                if (rows_.compare(streams_[live[j]], *least) < 0) least = &streams_[live[j]];
            rows_.copy(*least, out_.data());
            int multiplicity = 0;
            for (std::size_t j = 0; j < live.size();) {
                stream& st = streams_[live[j]];
                if (rows_.equal(st, out_.data())) {
                    ++multiplicity;
                    if (!advance(st)) {
                        live.erase(live.begin() + static_cast<std::ptrdiff_t>(j));
                        continue;
                    }
                }
                ++j;
            }
            emit(out_.data(), multiplicity);
        }
    }

    template <class Emit>
    void heap(std::vector<int>& heap, Emit& emit) {
        auto later = [this](int a, int b) { return rows_.compare(streams_[b], streams_[a]) < 0; };
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            rows_.copy(streams_[heap.front()], out_.data());
            int multiplicity = 0;
            while (!heap.empty() && rows_.equal(streams_[heap.front()], out_.data())) {
                std::pop_heap(heap.begin(), heap.end(), later);
                const int i = heap.back();
                heap.pop_back();
                ++multiplicity;
                if (advance(streams_[i])) {
                    heap.push_back(i);
                    std::push_heap(heap.begin(), heap.end(), later);
                }
            }
            emit(out_.data(), multiplicity);
        }
    }

    // Moves a stream to its next row; false at its end.
    bool advance(stream& st) const {
        if (st.next == st.count) return false;
        const std::size_t j = st.which ? st.which[st.next] : st.next;
        ++st.next;
        st.row = st.rows + j * rows_.size();
        if (st.axis >= 0) st.replaced = derived(st.row[st.axis], st.how);
        return true;
    }

public:
    const rows_of<S>& rows() const { return rows_; }

private:
    rows_of<S> rows_;
    std::vector<stream> streams_;
    std::vector<key> out_;
};

// Calls f with the stride as a compile-time constant where it is small.
template <class F>
void with_stride(int s, F&& f) {
    switch (s) {
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    case 4: f(std::integral_constant<int, 4>{}); break;
    default: f(std::integral_constant<int, 0>{}); break;
    }
}

std::size_t saturating_add(std::size_t a, std::size_t b, std::size_t limit) {
    return a >= limit || b >= limit - a ? limit : a + b;
}

std::size_t saturating_mul(std::size_t a, std::size_t b, std::size_t limit) {
    if (a == 0 || b == 0) return 0;
    return a >= limit || b > limit / a ? limit : a * b;
}

}  // namespace

// Layer by layer from the top (faces) or the bottom (cofaces): each new layer
// holds the set's own cells of its dimension and the facets (cofacets) of the
// layer of the hull made before it. Faces of faces are faces, so every face
// is reached, and each cell is met only through its facets (cofacets).
bool VRXflatcells::hull_within(direction towards, std::size_t limit, VRXflatcells& hull) const {
    const int n = embedding;
    const int s = stride();
    const bool faces = towards == direction::faces;
    const int first = faces ? n : 0;
    const int step = faces ? -1 : 1;
    hull = VRXflatcells(n);
    hull.layers[first] = layers[first];
    std::size_t total = count(first);
    if (total > limit) return false;
    for (int d = first; faces ? d >= 1 : d < n; d += step) {
        const int next = d + step;
        // An empty layer next to an empty one: nothing to merge, in O(1), so
        // that a few cells in a space of many axes cost nothing per missing
        // dimension.
        if (hull.layers[d].empty() && layers[next].empty()) continue;
        // A cell of dimension d has 2d facets and 2(n-d) cofacets.
        const std::size_t neighbours = saturating_mul(
            2 * static_cast<std::size_t>(faces ? d : n - d), hull.count(d), limit + 1);
        if (saturating_add(total, saturating_add(count(next), neighbours, limit + 1), limit + 1) >
            limit)
            return false;
        std::vector<key>& made = hull.layers[next];
        const std::vector<key>& from = hull.layers[d];
        // Facets change an open axis; cofacets a point axis.
        const rows_by_axis by_axis(from, s, faces);
        with_stride(s, [&](auto stride) {
            merger<decltype(stride)::value> m(s);
            m.add_same(layers[next]);
            m.add_neighbours(from, by_axis, towards);
            m.run([&](const key* row, int) { made.insert(made.end(), row, row + s); });
        });
        total += hull.count(next);
    }
    return true;
}

VRXflatcells VRXflatcells::hull(direction towards) const {
    VRXflatcells made;
    hull_within(towards, SIZE_MAX - 1, made);
    return made;
}

// A set is closed exactly when every facet of each of its cells is in it
// (faces of faces being faces), so one merge of the facets of each layer
// against the layer below both tests closedness and counts cofacets.
bool VRXflatcells::cofacet_counts(row_counts& counts) const {
    const int s = stride();
    counts.assign(embedding + 1, {});
    for (int d = 0; d <= embedding; ++d) counts[d].assign(count(d), 0);
    for (int d = embedding; d >= 1; --d) {
        if (layers[d].empty()) continue;
        const std::vector<key>& below = layers[d - 1];
        const std::size_t nbelow = count(d - 1);
        std::size_t j = 0;
        bool closed = true;
        const rows_by_axis by_axis(layers[d], s, true);
        with_stride(s, [&](auto stride) {
            merger<decltype(stride)::value> m(s);
            m.add_neighbours(layers[d], by_axis, direction::faces);
            const auto& rows = m.rows();
            m.run([&](const key* row, int multiplicity) {
                if (!closed) return;
                while (j < nbelow && rows.compare(&below[j * s], row) < 0) ++j;
                if (j == nbelow || rows.compare(&below[j * s], row) != 0) {
                    closed = false;
                    return;
                }
                counts[d - 1][j] = static_cast<std::uint8_t>(std::min(multiplicity, 2));
            });
        });
        if (!closed) return false;
    }
    return true;
}

bool VRXflatcells::is_closed() const {
    row_counts counts;
    return cofacet_counts(counts);
}
