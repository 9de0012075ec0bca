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

// One walk over the cofacet counts of a closed set; false when not closed.
bool face_set(cellset x, face_operator which, cellset& made, thread_count threads) {
    const int n = x.embedding;
    row_counts counts;
    switch (which) {
    case face_operator::proper:
        if (!cofacet_counts(x, counts, threads)) return false;
        made = take(std::move(x), counts, [](int c, int) { return c >= 1; }).finish();
        return true;
    case face_operator::maximal:
        if (!cofacet_counts(x, counts, threads)) return false;
        made = take(std::move(x), counts, [](int c, int) { return c == 0; }).finish();
        return true;
    case face_operator::free:
        return closure_of_chosen(
            std::move(x), [](int c, int) { return c == 1; }, made, threads);
    case face_operator::boundary:
        return closure_of_chosen(
            std::move(x), [n](int c, int d) { return c == 1 || (c == 0 && d < n); }, made,
            threads);
    }
    return false;
}

}  // namespace

result<cellset> faces(cellset x, face_operator which, thread_count threads) {
    if (x.empty()) return x;
    cellset made;
    if (!face_set(std::move(x), which, made, threads))
        return refusal{refusal_kind::declined_operand, notice_of(which), framing::headed};
    return made;
}

// The maximal cells, with no copy of the set.
std::optional<cellset> cubes(const cellset& x, thread_count threads) {
    if (x.empty()) return cellset(x.embedding);
    row_counts counts;
    if (!cofacet_counts(x, counts, threads)) return std::nullopt;
    return select(x, counts, [](int c, int) { return c == 0; });
}

}  // namespace vormel
