// The merges of the layers: the hulls, layer by layer, and the cofacet
// counts behind the closedness test and the face operators.

#include <algorithm>
#include <cstdint>

#include "cellset.h"
#include "facets.h"

namespace vormel {
namespace {

constexpr key open_bit = cellset::open_bit;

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
    // At the top of the range this is no key of a point: the facet of an
    // interval at 2147483647 is in no set, and such a set is never closed.
    case derive::upper_facet: return (k & ~open_bit) + 1;
    case derive::lower_coface: return (k - 1) | open_bit;
    case derive::upper_coface: return k | open_bit;
    }
    return k;
}

// For each axis, the rows of a layer that a facet (or coface) stream of that
// axis derives from: those open (or a point) there, in increasing order, and
// only at axes beyond the row's own `after` axis when one is given. Only axes
// that some row uses get a stream, so a layer of a few cells in a space of
// many axes costs what its cells cost.
struct rows_by_axis {
    std::vector<int> axes;             // the axes in use, increasing
    std::vector<std::size_t> start;    // rows of axes[a]: which[start[a] .. start[a+1])
    std::vector<std::uint32_t> which;  // row numbers

    rows_by_axis(const std::vector<key>& layer, int n, bool open,
                 const std::vector<int>* after = nullptr) {
        const std::size_t rows = layer.size() / n;
        const auto taken = [&](std::size_t j, int i) {
            return cellset::is_open(layer[j * n + i]) == open && (!after || i > (*after)[j]);
        };
        std::vector<std::uint32_t> per_axis(n, 0);
        for (std::size_t j = 0; j < rows; ++j)
            for (int i = 0; i < n; ++i)
                if (taken(j, i)) ++per_axis[i];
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
                if (taken(j, i)) which[slot[i]++] = static_cast<std::uint32_t>(j);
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

// The order of stream rows of S keys, S known when it is small (0: the stride
// is only known at run time): the loops over a row then unroll.
template <int S>
struct stream_order {
    int s;
    int size() const { return S > 0 ? S : s; }

    static key at(const stream& st, int i) { return i == st.axis ? st.replaced : st.row[i]; }
    // The first axis where a stream's row differs from its source row.
    int changed(const stream& st) const { return st.axis < 0 ? size() : st.axis; }

    // Up to the first replaced axis the keys are those of the rows.
    int compare(const stream& a, const stream& b) const {
        const int first = std::min(changed(a), changed(b));
        for (int i = 0; i < first; ++i)
            if (a.row[i] != b.row[i]) return a.row[i] < b.row[i] ? -1 : 1;
        for (int i = first; i < size(); ++i) {
            const key x = at(a, i), y = at(b, i);
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }
    int compare(const stream& a, const key* row) const {
        const int first = changed(a);
        for (int i = 0; i < first; ++i)
            if (a.row[i] != row[i]) return a.row[i] < row[i] ? -1 : 1;
        for (int i = first; i < size(); ++i) {
            const key x = at(a, i);
            if (x != row[i]) return x < row[i] ? -1 : 1;
        }
        return 0;
    }
    bool equal(const stream& a, const key* row) const { return compare(a, row) == 0; }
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

// k-way merge of increasing streams; emits each distinct row once, with the
// greatest axis of the derived streams that produced it (-1 when only the
// layer's own stream did), until emit returns false. The least head is found
// by a scan for a few streams, by a tournament for many.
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
            tournament(live, emit);
    }

private:
    template <class Emit>
    void scan(std::vector<int>& live, Emit& emit) {
        while (!live.empty()) {
            const stream* least = &streams_[live[0]];
            for (std::size_t j = 1; j < live.size(); ++j)
                if (rows_.compare(streams_[live[j]], *least) < 0) least = &streams_[live[j]];
            rows_.copy(*least, out_.data());
            int origin = -1;
            for (std::size_t j = 0; j < live.size();) {
                stream& st = streams_[live[j]];
                if (rows_.equal(st, out_.data())) {
                    origin = std::max(origin, st.axis);
                    if (!advance(st)) {
                        live.erase(live.begin() + static_cast<std::ptrdiff_t>(j));
                        continue;
                    }
                }
                ++j;
            }
            if (!emit(out_.data(), origin)) return;
        }
    }

    // A tournament of losers: each inner node keeps the stream that lost the
    // match there, node 0 the winner, so that moving the winner on costs one
    // match per level. A stream at its end loses every match.
    template <class Emit>
    void tournament(const std::vector<int>& live, Emit& emit) {
        const int k = static_cast<int>(live.size());
        std::vector<char> done(streams_.size(), 0);
        const auto beats = [&](int a, int b) {
            if (done[a]) return false;
            if (done[b]) return true;
            return rows_.compare(streams_[a], streams_[b]) < 0;
        };
        // Leaf i sits below inner node (i + k) / 2; every inner node has two
        // children, and the first of them to arrive waits there for the other.
        std::vector<int> loser(k, -1);
        std::vector<int> leaf(streams_.size(), 0);
        for (int i = 0; i < k; ++i) {
            int winner = live[i];
            leaf[winner] = i;
            int node = (i + k) / 2;
            for (; node > 0; node /= 2) {
                if (loser[node] < 0) break;
                if (beats(loser[node], winner)) std::swap(loser[node], winner);
            }
            loser[node] = winner;
        }
        const auto replay = [&](int winner) {
            for (int node = (leaf[winner] + k) / 2; node > 0; node /= 2)
                if (beats(loser[node], winner)) std::swap(loser[node], winner);
            loser[0] = winner;
        };
        while (!done[loser[0]]) {
            rows_.copy(streams_[loser[0]], out_.data());
            int origin = -1;
            while (!done[loser[0]] && rows_.equal(streams_[loser[0]], out_.data())) {
                const int w = loser[0];
                origin = std::max(origin, streams_[w].axis);
                if (!advance(streams_[w])) done[w] = 1;
                replay(w);
            }
            if (!emit(out_.data(), origin)) return;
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

    stream_order<S> rows_;
    std::vector<stream> streams_;
    std::vector<key> out_;
};

}  // namespace

// Layer by layer from the top (faces) or the bottom (cofaces): each new layer
// holds the set's own cells of its dimension and the facets (cofacets) of the
// layer of the hull made before it. Faces of faces are faces, so every face
// is reached.
//
// A face is reached by changing the axes of a cell one at a time, in any
// order, so it is enough to change them in increasing order: a row made from
// another at axis m gives its facets (cofacets) only at the axes beyond m; a
// row that no other row made gives them at every axis. Its faces that change
// an axis below m are faces of the row it was made from, which gives them,
// so nothing is lost; of the rows it was made from, the one of the greatest
// axis is kept, which leaves the fewest to give. A closed cube so makes each
// of its faces once, not once per way of reaching it.
bool hull_within(const cellset& x, direction towards, std::size_t limit, cellset& hull) {
    const int n = x.embedding;
    const int s = x.stride();
    const bool faces = towards == direction::faces;
    const int first = faces ? x.top() : 0;
    const int step = faces ? -1 : 1;
    hull = cellset(n);
    hull.layer_at(first) = x.layer(first);
    std::size_t total = x.count(first);
    if (total > limit) return false;
    std::vector<int> made_by(x.count(first), -1);  // for the rows of hull.layers[d]
    for (int d = first; faces ? d >= 1 : d < n; d += step) {
        const int next = d + step;
        // An empty layer next to an empty one: nothing to merge, in O(1), so
        // that a few cells in a space of many axes cost nothing per missing
        // dimension.
        if (hull.layer(d).empty() && x.layer(next).empty()) continue;
        std::vector<key>& made = hull.layer_at(next);
        std::vector<int> next_made_by;
        // Facets change an open axis; cofacets a point axis.
        const rows_by_axis by_axis(hull.layer(d), s, faces, &made_by);
        bool within = true;
        cellset::with_stride(s, [&](auto stride) {
            merger<decltype(stride)::value> m(s);
            m.add_same(x.layer(next));
            m.add_neighbours(hull.layer(d), by_axis, towards);
            m.run([&](const key* row, int origin) {
                if (total == limit) return within = false;
                made.insert(made.end(), row, row + s);
                next_made_by.push_back(origin);
                ++total;
                return true;
            });
        });
        if (!within) return false;
        made_by.swap(next_made_by);
    }
    return true;
}

cellset hull(const cellset& x, direction towards) {
    cellset made;
    hull_within(x, towards, SIZE_MAX - 1, made);
    return made;
}

// A set is closed exactly when every facet of each of its cells is in it
// (faces of faces being faces); looking every facet up both tests that and
// counts cofacets.
bool cofacet_counts(const cellset& x, row_counts& counts) {
    counts.assign(static_cast<std::size_t>(x.top()) + 1, {});
    for (int d = 0; d <= x.top(); ++d) counts[d].assign(x.count(d), 0);
    for (int d = x.top(); d >= 1; --d) {
        if (x.layers[d].empty()) continue;
        std::vector<std::uint8_t>& met = counts[d - 1];
        const std::size_t width = 2 * static_cast<std::size_t>(d);
        const bool closed = walk_facets<std::size_t>(x, d, [&](std::size_t, const std::size_t* facets) {
            for (std::size_t f = 0; f < width; ++f)
                if (met[facets[f]] < 2) ++met[facets[f]];
        });
        if (!closed) return false;
    }
    return true;
}

bool is_closed(const cellset& x) {
    row_counts counts;
    return cofacet_counts(x, counts);
}

}  // namespace vormel
