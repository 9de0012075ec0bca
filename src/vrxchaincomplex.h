#ifndef VRXCHAINCOMPLEX_H
#define VRXCHAINCOMPLEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrxflatcells.h"
#include "vrxsmithform.h"

// The cellular chain complex of a closed set, made small by steps that keep
// its homology, and held as sparse integer boundaries.
//
// The boundary of a cell with open axes j1 < j2 < ... is
//   sum over m of (-1)^m (upper facet at j_m - lower facet at j_m).
// The steps, all without fill-in:
//   - collapses: a cell with exactly one coface goes together with that
//     coface (the set stays closed, so the coface is maximal);
//   - one vertex per connected component is left out (the chains relative to
//     those vertices lose only H_0 = Z^components), and every edge of a
//     spanning forest cancels against the vertex it reaches.
// No vertex is left, so the boundary of every remaining edge is 0; the
// boundaries of the cells of dimension 2 and more are the original ones
// restricted to the remaining cells.
class VRXchaincomplex {
public:
    using index = VRXsmithform::index;
    using column = VRXsmithform::column;

    // Precondition: the set is closed. Throws std::invalid_argument("the set is
    // not closed") when a facet is found missing, and VRXoverflow when a
    // dimension holds more cells than 32-bit indices can number.
    explicit VRXchaincomplex(const VRXflatcells& closed);

    long long components = 0;  // the connected components of the set
    // cells[d]: the cells of dimension d that remain, d = 0..n (cells[0] = 0).
    std::vector<std::size_t> cells;
    // boundaries[d][j]: the boundary of remaining cell j of dimension d >= 2, in
    // the remaining cells of dimension d-1. boundaries[0] and boundaries[1]
    // stay empty: those boundaries are zero.
    std::vector<std::vector<column>> boundaries;

private:
    // The working state of the steps, released once the boundaries are made.
    // Cells are numbered by their rows in the layers of the set.
    struct cell_state {
        std::vector<index> facets;      // 2d per cell: the lower and upper facet of each open axis
        std::vector<index> cofaces;     // how many live cells have this cell as a facet
        std::vector<index> coface_xor;  // the XOR of their numbers: the only one when there is one
        std::vector<std::uint8_t> live;
    };

    void find_facets(const VRXflatcells& set, int d);
    void count_cofaces();
    void collapse();
    void collapse_free_faces(int d);
    void remove(int d, index cell, std::vector<index>* free_faces);
    void join_components(std::size_t vertices);
    void make_boundaries();
    static long long sign_of_slot(int slot);

    int top_ = 0;  // the highest dimension holding a cell
    std::vector<cell_state> layers_;
};

#endif
