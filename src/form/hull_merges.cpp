// The hulls as merges of sorted streams of rows, layer by layer.

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "cellset.h"

namespace vormel {
namespace {

using coordinate = std::uint32_t;

// One increasing stream of rows of one block, derived without copying them:
// its current row is the source row with the coordinate at `axis` moved by
// `step` (mod 2^32; the bounds of the hulls keep it in range). Changing one
// coordinate of sorted rows by the same step keeps them sorted.
struct stream {
    const coordinate* rows;      // the block's rows
    const std::uint32_t* which;  // the rows taken, or null for all of them
    std::size_t count;
    std::size_t next;
    int axis;  // -1 for the rows unchanged
    coordinate step;
    const coordinate* row;  // the current source row
    coordinate replaced;    // its coordinate at axis, moved
};

// Rows of S coordinates, S known when it is small (0: the width is only known
// at run time): the loops over a row then unroll.
template <int S>
struct stream_order {
    int s;
    int size() const { return S > 0 ? S : s; }

    static coordinate at(const stream& st, int i) { return i == st.axis ? st.replaced : st.row[i]; }
    // The first axis where a stream's row differs from its source row.
    int changed(const stream& st) const { return st.axis < 0 ? size() : st.axis; }

    // Up to the first replaced axis the coordinates are those of the rows.
    int compare(const stream& a, const stream& b) const {
        const int first = std::min(changed(a), changed(b));
        for (int i = 0; i < first; ++i)
            if (a.row[i] != b.row[i]) return a.row[i] < b.row[i] ? -1 : 1;
        for (int i = first; i < size(); ++i) {
            const coordinate x = at(a, i), y = at(b, i);
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }
    bool equal(const stream& a, const coordinate* row) const {
        const int first = changed(a);
        for (int i = 0; i < first; ++i)
            if (a.row[i] != row[i]) return false;
        for (int i = first; i < size(); ++i)
            if (at(a, i) != row[i]) return false;
        return true;
    }
    void copy(const stream& st, coordinate* to) const {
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
    merger(int s, std::vector<stream> streams) : rows_{s}, streams_(std::move(streams)), out_(s) {}

    template <class Emit>
    void run(Emit&& emit) {
        std::vector<int> live;
        for (int i = 0; i < static_cast<int>(streams_.size()); ++i)
            if (advance(streams_[i])) live.push_back(i);
        if (live.empty()) return;
        if (live.size() == 2)
            pair(streams_[live[0]], streams_[live[1]], emit);
        else if (live.size() <= 8)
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

    // Two streams, the common case of a closure (the two facets of one axis):
    // one comparison a row, then the one left alone.
    template <class Emit>
    void pair(stream& a, stream& b, Emit& emit) {
        for (;;) {
            const int c = rows_.compare(a, b);
            stream& least = c <= 0 ? a : b;
            rows_.copy(least, out_.data());
            const int origin = c == 0 ? std::max(a.axis, b.axis) : least.axis;
            if (!emit(out_.data(), origin)) return;
            if (c == 0) {
                const bool more_a = advance(a), more_b = advance(b);
                if (!more_a) return rest(b, more_b, emit);
                if (!more_b) return rest(a, true, emit);
            } else if (!advance(least)) {
                return rest(c < 0 ? b : a, true, emit);
            }
        }
    }
    template <class Emit>
    void rest(stream& st, bool more, Emit& emit) {
        for (; more; more = advance(st)) {
            rows_.copy(st, out_.data());
            if (!emit(out_.data(), st.axis)) return;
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
        if (st.axis >= 0) st.replaced = st.row[st.axis] + st.step;
        return true;
    }

    stream_order<S> rows_;
    std::vector<stream> streams_;
    std::vector<coordinate> out_;
};

// The first coordinate of a stream's row at position t, as the stream
// gives it.
coordinate first_at(const stream& st, std::size_t t, int s) {
    const std::size_t j = st.which ? st.which[t] : t;
    const coordinate c = st.rows[j * static_cast<std::size_t>(s)];
    return st.axis == 0 ? c + st.step : c;
}

// The first position of the stream from which the first coordinate is at
// least c: the first coordinates of a stream never decrease.
std::size_t first_not_below(const stream& st, coordinate c, int s) {
    std::size_t low = st.next, high = st.count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (first_at(st, middle, s) < c)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The rows one merge makes, and the origin of each.
struct merged_rows {
    std::vector<coordinate> coordinates;
    std::vector<int> origins;
};

// The rows of the streams merged, with their origins when asked for, while
// the cells made, counted in `made`, stay within `limit`; false as soon as
// they would not.
bool merge_rows(std::vector<stream> streams, int n, bool with_origins, std::size_t limit,
                std::atomic<std::size_t>& made, merged_rows& into) {
    const int s = n > 0 ? n : 1;
    std::size_t rows = 0;
    for (const stream& st : streams) rows += st.count - st.next;
    // Room for every row the streams hold, of which about half are repeats:
    // pages never written are never taken from the machine. No more than the
    // limit leaves, either: under an address-space limit the room reserved
    // counts as much as the room written.
    const std::size_t room = std::min(rows, limit - std::min(limit, made.load()));
    into.coordinates.reserve(room * static_cast<std::size_t>(n));
    if (with_origins) into.origins.reserve(room);
    // The cells are counted in `made` a batch at a time: few next to a limit,
    // many enough that the count is rarely touched by two threads at once.
    constexpr std::size_t batch = 1024;
    std::size_t pending = 0;
    bool within = true;
    cellset::with_width(s, [&](auto width) {
        merger<decltype(width)::value> m(s, std::move(streams));
        m.run([&](const coordinate* row, int origin) {
            if (++pending == batch) {
                if (made.fetch_add(pending) + pending > limit) return within = false;
                pending = 0;
            }
            for (int i = 0; i < n; ++i) into.coordinates.push_back(row[i]);
            if (with_origins) into.origins.push_back(origin);
            return true;
        });
    });
    return within && made.fetch_add(pending) + pending <= limit;
}

// One block of a merge: its rows, and their origins appended to `origins`
// when it is given; false, the block left unmade, when the cells made would
// pass `limit`. Over threads the streams are cut into slabs of the first
// axis: the rows of one first coordinate all fall into one slab, so that the
// merge of a slab is the stretch of the whole merge between its first
// coordinates, and the slabs joined in order are the rows of one merge.
bool merge_block(std::vector<stream> streams, int n, thread_count threads, std::size_t limit,
                 std::atomic<std::size_t>& made, block& out, std::vector<int>* origins) {
    const int s = n > 0 ? n : 1;
    std::size_t rows = 0;
    for (const stream& st : streams) rows += st.count;
    std::vector<coordinate> cuts;
    if (n > 0 && threads != thread_count::one() && rows >= rows_worth_a_split) {
        // Cuts at even steps through the longest stream.
        const stream& longest = *std::max_element(
            streams.begin(), streams.end(),
            [](const stream& a, const stream& b) { return a.count < b.count; });
        const std::size_t slabs = std::size_t{4} * threads.value();
        coordinate last = first_at(longest, 0, s);
        for (std::size_t k = 1; k < slabs; ++k) {
            const coordinate c = first_at(longest, longest.count * k / slabs, s);
            if (c != last) cuts.push_back(last = c);
        }
    }
    std::vector<merged_rows> slabs(cuts.size() + 1);
    if (cuts.empty()) {
        if (!merge_rows(std::move(streams), n, origins != nullptr, limit, made, slabs[0]))
            return false;
    } else {
        // Where each stream crosses each cut.
        std::vector<std::vector<std::size_t>> at(streams.size());
        for (std::size_t i = 0; i < streams.size(); ++i) {
            at[i].push_back(streams[i].next);
            for (coordinate c : cuts) at[i].push_back(first_not_below(streams[i], c, s));
            at[i].push_back(streams[i].count);
        }
        std::atomic<bool> within{true};
        run_parts(slabs.size(), threads, [&](std::size_t k) {
            std::vector<stream> part;
            for (std::size_t i = 0; i < streams.size(); ++i)
                if (at[i][k] < at[i][k + 1]) {
                    part.push_back(streams[i]);
                    part.back().next = at[i][k];
                    part.back().count = at[i][k + 1];
                }
            // Filled apart from the others: the ends of neighbouring slabs'
            // rows, moving with every row, would share a cache line.
            merged_rows mine;
            if (!merge_rows(std::move(part), n, origins != nullptr, limit, made, mine))
                within = false;
            slabs[k] = std::move(mine);
        });
        if (!within) return false;
    }
    if (slabs.size() == 1) {
        out.coordinates = std::move(slabs[0].coordinates);
    } else {
        // The slabs joined in order, each freed once copied.
        std::vector<std::size_t> offset(slabs.size() + 1, 0);
        for (std::size_t k = 0; k < slabs.size(); ++k)
            offset[k + 1] = offset[k] + slabs[k].coordinates.size();
        out.coordinates.resize(offset.back());
        run_parts(slabs.size(), threads, [&](std::size_t k) {
            if (!slabs[k].coordinates.empty())
                std::memcpy(out.coordinates.data() + offset[k], slabs[k].coordinates.data(),
                            slabs[k].coordinates.size() * sizeof(coordinate));
            std::vector<coordinate>().swap(slabs[k].coordinates);
        });
    }
    out.rows = out.coordinates.size() / static_cast<std::size_t>(s);
    if (origins)
        for (const merged_rows& slab : slabs)
            origins->insert(origins->end(), slab.origins.begin(), slab.origins.end());
    return true;
}

// Of `count` rows, those made at an axis below i (made_by[j] < i), which
// give their facets (cofacets) at axis i: true when all of them do, else
// their numbers in `rows`. A large block is looked at in stretches over the
// threads, their numbers joined in order.
bool rows_giving(const int* made_by, std::size_t count, int i, thread_count threads,
                 std::vector<std::uint32_t>& rows) {
    const auto gives = [i](int m) { return m < i; };
    const std::size_t stretches = threads == thread_count::one() || count < rows_worth_a_split
                                      ? 1
                                      : std::size_t{4} * threads.value();
    if (stretches == 1) {
        if (std::all_of(made_by, made_by + count, gives)) return true;
        for (std::size_t j = 0; j < count; ++j)
            if (gives(made_by[j])) rows.push_back(static_cast<std::uint32_t>(j));
        return false;
    }
    std::vector<std::vector<std::uint32_t>> found(stretches);
    std::atomic<bool> all{true};
    run_parts(stretches, threads, [&](std::size_t k) {
        const std::size_t first = count * k / stretches, last = count * (k + 1) / stretches;
        std::vector<std::uint32_t> mine;
        for (std::size_t j = first; j < last; ++j)
            if (gives(made_by[j])) mine.push_back(static_cast<std::uint32_t>(j));
        if (mine.size() != last - first) all = false;
        found[k] = std::move(mine);
    });
    if (all) return true;
    std::size_t total = 0;
    for (const std::vector<std::uint32_t>& f : found) total += f.size();
    rows.reserve(total);
    for (std::vector<std::uint32_t>& f : found) {
        rows.insert(rows.end(), f.begin(), f.end());
        std::vector<std::uint32_t>().swap(f);
    }
    return false;
}

}  // namespace

// Layer by layer from the top (faces) or the bottom (cofaces): each new layer
// holds the set's own cells of its dimension and the facets (cofacets) of the
// layer of the hull made before it. Faces of faces are faces, so every face
// is reached. The facets (cofacets) of one block at one axis fall into the
// one block of that pattern with the axis closed (opened): each block of the
// new layer is one merge of the streams that fall into it.
//
// A face is reached by changing the axes of a cell one at a time, in any
// order, so it is enough to change them in increasing order: a row made from
// another at axis m gives its facets (cofacets) only at the axes beyond m; a
// row that no other row made gives them at every axis. Its faces that change
// an axis below m are faces of the row it was made from, which gives them,
// so nothing is lost; of the rows it was made from, the one of the greatest
// axis is kept, which leaves the fewest to give. A closed cube so makes each
// of its faces once, not once per way of reaching it.
bool hull_within(const cellset& x, direction towards, std::size_t limit, cellset& hull,
                 thread_count threads) {
    const int n = x.embedding;
    const bool faces = towards == direction::faces;
    const int first = faces ? x.top() : 0;
    const int step = faces ? -1 : 1;
    cellset_builder made(n);
    // The hull so far, handed out when it outgrows the limit.
    const auto partial = [&] {
        hull = made.finish();
        return false;
    };
    for (const block& b : x.at(first).blocks) made.append(first, b);
    std::atomic<std::size_t> total{x.count(first)};
    if (total > limit) return partial();
    std::vector<int> made_by(x.count(first), -1);  // for the cells of layer d of the hull
    for (int d = first; faces ? d >= 1 : d < n; d += step) {
        const int next = d + step;
        // An empty layer next to an empty one: nothing to merge, in O(1), so
        // that a few cells in a space of many axes cost nothing per missing
        // dimension.
        if (made.at(d).empty() && x.at(next).empty()) {
            made_by.clear();
            continue;
        }
        // The streams by the pattern they fall into, in the order of the
        // patterns; the rows each derived stream takes.
        std::map<axes, std::vector<stream>> into;
        std::deque<std::vector<std::uint32_t>> taken;
        for (const block& b : x.at(next).blocks)
            into[b.open].push_back({b.coordinates.data(), nullptr, b.rows, 0, -1, 0, nullptr, 0});
        std::size_t offset = 0;
        for (const block& b : made.at(d).blocks) {
            for (int i = 0; i < n; ++i) {
                // Facets close an open axis; cofacets open a point axis.
                if (cellset::is_open(b.open, i) != faces) continue;
                const std::uint32_t* which = nullptr;
                std::size_t count = b.rows;
                std::vector<std::uint32_t> rows;
                if (!rows_giving(made_by.data() + offset, b.rows, i, threads, rows)) {
                    if (rows.empty()) continue;
                    which = taken.emplace_back(std::move(rows)).data();
                    count = taken.back().size();
                }
                axes pattern = b.open;
                cellset::set_open(pattern, i, !faces);
                std::vector<stream>& to = into[pattern];
                // Facets (k) and (k+1) of (k,k+1); cofacets (k-1,k) and (k,k+1) of (k).
                for (coordinate moved : {faces ? 0u : ~0u, faces ? 1u : 0u})
                    to.push_back({b.coordinates.data(), which, count, 0, i, moved, nullptr, 0});
            }
            offset += b.rows;
        }
        // Room for the origins of every row the streams hold, as for the
        // rows themselves (merge_rows), so that the layer's are never moved.
        std::size_t most = 0;
        for (const auto& [pattern, streams] : into)
            for (const stream& st : streams) most += st.count;
        std::vector<int> next_made_by;
        next_made_by.reserve(std::min(most, limit - std::min(limit, total.load())));
        for (auto& [pattern, streams] : into) {
            block out{pattern, 0, {}};
            const bool within =
                merge_block(std::move(streams), n, threads, limit, total, out, &next_made_by);
            made.append(next, std::move(out));
            if (!within) return partial();
        }
        made_by.swap(next_made_by);
    }
    hull = faces ? made.finish(closed_by_construction{}) : made.finish();
    return true;
}

// Each layer of the union is made from the blocks of the sets' layers of its
// dimension, which are freed once merged.
cellset union_of(std::vector<cellset> sets, int n, thread_count threads) {
    if (sets.size() == 1) return std::move(sets[0]);
    cellset_builder made(n);
    std::vector<std::vector<layer>> layers;
    int top = -1;
    for (cellset& x : sets) {
        top = std::max(top, x.top());
        layers.push_back(std::move(x).release());
    }
    std::atomic<std::size_t> total{0};
    for (int d = 0; d <= top; ++d) {
        std::map<axes, std::vector<stream>> into;
        for (const std::vector<layer>& l : layers)
            if (d < static_cast<int>(l.size()))
                for (const block& b : l[static_cast<std::size_t>(d)].blocks)
                    into[b.open].push_back(
                        {b.coordinates.data(), nullptr, b.rows, 0, -1, 0, nullptr, 0});
        for (auto& [pattern, streams] : into) {
            block out{pattern, 0, {}};
            // The one cell of embedding number 0, the empty cell, has no coordinates.
            if (n == 0)
                out.rows = 1;
            else
                merge_block(std::move(streams), n, threads, SIZE_MAX, total, out, nullptr);
            made.append(d, std::move(out));
        }
        for (std::vector<layer>& l : layers)
            if (d < static_cast<int>(l.size())) std::vector<block>().swap(l[d].blocks);
    }
    return made.finish();
}

cellset hull(const cellset& x, direction towards, thread_count threads) {
    cellset made;
    hull_within(x, towards, SIZE_MAX - 1, made, threads);
    return made;
}

}  // namespace vormel
