// The face operators of closed sets and the cubes of the cubical form.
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

#include <cstdint>
#include <utility>

#include "operations.h"

namespace vormel {
namespace {

const char* notice_of(face_operator which) {
    switch (which) {
    case face_operator::proper:
        return "The operator get_properfaces is applied only for closed figures";
    case face_operator::free: return "The operator freefaces is applied only for closed figures";
    case face_operator::maximal:
    // The maximal faces and the boundary share one notice on purpose.
    case face_operator::boundary:
        return "The operator boundarytopo is applied only for closed figures";
    }
    return "";
}

// The cofacet counts and the closure of the cells chosen by their count, in
// one walk from the top layer down: when layer d is walked, the counts of its
// cells are complete (all their cofacets are in layer d+1, walked before), and
// so is whether each is in the closure: chosen itself, or a facet of a cell
// in it. False when the set is not closed.
template <class Choose>
bool closing_counts(const cellset& x, Choose choose, row_counts& marks) {
    marks.assign(static_cast<std::size_t>(x.top()) + 1, {});
    for (int d = 0; d <= x.top(); ++d) marks[d].assign(x.count(d), 0);
    for (int d = x.top(); d >= 0; --d) {
        for (std::uint8_t& m : marks[d])
            if (choose(m & cofacets_counted, d)) m |= in_closure;
        if (d >= 1 && !x.layers[d].empty() && !count_facets_of(x, d, marks)) return false;
    }
    return true;
}

// The cells whose mark satisfies keep(mark, dimension), taken out of x: the
// rows kept are moved up within their block, so that no cell is held twice.
template <class Keep>
cellset take(cellset& x, row_counts& marks, Keep keep) {
    cellset out(x.embedding);
    const int n = x.embedding;
    for (int d = 0; d <= x.top(); ++d) {
        std::size_t j = 0;
        for (block& b : x.layers[d].blocks) {
            std::size_t kept = 0;
            const std::uint8_t* mark = marks[d].data() + j;
            cellset::with_width(n, [&](auto width) {
                const std::size_t s = decltype(width)::value > 0 ? decltype(width)::value : n;
                std::uint32_t* rows = b.coordinates.data();
                for (std::size_t r = 0; r < b.rows; ++r)
                    if (keep(mark[r], d)) {
                        for (std::size_t a = 0; a < s; ++a) rows[kept * s + a] = rows[r * s + a];
                        ++kept;
                    }
            });
            j += b.rows;
            if (kept == 0) continue;
            b.rows = kept;
            b.coordinates.resize(kept * n);
            out.layer_at(d).blocks.push_back(std::move(b));
        }
        std::vector<block>().swap(x.layers[d].blocks);
        std::vector<std::uint8_t>().swap(marks[d]);
    }
    return out;
}

// One walk over the cofacet counts of a closed set; false when not closed.
bool face_set(cellset x, face_operator which, cellset& made) {
    const int n = x.embedding;
    row_counts marks;
    switch (which) {
    case face_operator::proper:
        if (!cofacet_counts(x, marks)) return false;
        made = take(x, marks, [](int c, int) { return c >= 1; });
        return true;
    case face_operator::maximal:
        if (!cofacet_counts(x, marks)) return false;
        made = take(x, marks, [](int c, int) { return c == 0; });
        return true;
    case face_operator::free:
        if (!closing_counts(
                x, [](int c, int) { return c == 1; }, marks))
            return false;
        break;
    case face_operator::boundary:
        if (!closing_counts(
                x, [n](int c, int d) { return c == 1 || (c == 0 && d < n); }, marks))
            return false;
        break;
    }
    made = take(x, marks, [](int m, int) { return (m & in_closure) != 0; });
    made.known_closed = true;
    return true;
}

}  // namespace

result<cellset> faces(cellset x, face_operator which) {
    if (x.empty()) return x;
    cellset made;
    if (!face_set(std::move(x), which, made))
        return refusal{refusal_kind::declined_operand, notice_of(which), framing::headed};
    return made;
}

// The maximal cells, with no copy of the set.
std::optional<cellset> cubes(const cellset& x) {
    if (x.empty()) return cellset(x.embedding);
    row_counts counts;
    if (!cofacet_counts(x, counts)) return std::nullopt;
    return select(x, counts, [](int c, int) { return c == 0; });
}

}  // namespace vormel
