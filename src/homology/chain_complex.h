#ifndef VORMEL_CHAIN_COMPLEX_H
#define VORMEL_CHAIN_COMPLEX_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "cellset.h"
#include "smith_form.h"

namespace vormel {

// The cellular chain complex of a closed set, made small by steps that keep
// its homology, and held as sparse integer boundaries.
//
// The boundary of a cell with open axes j1 < j2 < ... is
//   sum over m of (-1)^m (upper facet at j_m - lower facet at j_m).
// The steps, all without fill-in:
//   - collapses: a cell with exactly one coface goes together with that
//     coface (the set stays closed, so the coface is maximal). In the plane
//     every order takes all the squares, and a sweep in row order is the
//     cheapest; elsewhere the order decides what is left, and breadth first
//     the fronts from all the free faces meet in few walls;
//   - one vertex per connected component is left out (the chains relative to
//     those vertices lose only H_0 = Z^components), and every edge of a
//     spanning forest cancels against the vertex it reaches.
// No vertex is left, so the boundary of every remaining edge is 0; the
// boundaries of the cells of dimension 2 and more are the original ones
// restricted to the remaining cells. The single-entry rows and columns of
// those boundaries (more collapses, and coreductions) are left to the Smith
// form, which takes them first.
class chain_complex {
public:
    using index = smith_form::index;
    using matrix = smith_form::matrix;

    // The complex of a closed set. When a facet is found missing the set is
    // not closed: `closed` is then false and the rest undefined. Throws
    // overflow when a dimension holds more cells than 32-bit indices can
    // number.
    explicit chain_complex(const vormel::cellset& set);

    bool closed = true;
    long long components = 0;  // the connected components of the set
    // cells[d]: the cells of dimension d that remain, d = 0..n (cells[0] = 0).
    std::vector<std::size_t> cells;
    // boundaries[d]: the boundary of dimension d >= 2, one column per remaining
    // cell of dimension d, one row per remaining cell of dimension d-1.
    // boundaries[0] and boundaries[1] are zero and have no columns.
    std::vector<matrix> boundaries;

private:
    // What the steps know of a cell: whether it is live, and of its live
    // cofaces how many there are and the XOR of their numbers, which is the
    // number of the only one when there is one. One record per cell, so that
    // a step touches one cache line per neighbour.
    struct cell_state {
        std::uint32_t live : 1;
        std::uint32_t count : 31;
        index neighbours;
    };
    // The working state of one dimension; cells are numbered by their rows in
    // the layers of the set.
    struct layer {
        // 2d per cell, d >= 2: the lower and upper facet of each open axis.
        std::vector<index> facets;
        std::vector<cell_state> state;
    };
    using queues = std::vector<std::deque<index>>;  // per dimension, the free faces

    bool find_facets(const vormel::cellset& set, int d);
    void count_cofaces();
    void collapse();
    void collapse_in_the_plane();
    void collapse_pair(int d, index face, queues& ready);
    bool join_components(const vormel::cellset& set);
    void make_boundaries();
    static long long sign_of_slot(int slot);

    int top_ = 0;  // the highest dimension holding a cell
    std::vector<layer> layers_;
};

}  // namespace vormel

#endif
