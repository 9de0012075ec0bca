#ifndef VORMEL_SLAB_HOMOLOGY_H
#define VORMEL_SLAB_HOMOLOGY_H

#include <cstdint>
#include <string>
#include <vector>

#include "homology.h"
#include "threads.h"

// The homology of the closed cubes of an array of up to three axes, from its
// slabs of axis 0: each slab's components of cubes in the set and of cubes
// out of it, and its share of the Euler characteristic, with what the join
// of slabs needs of their faces; the summaries of neighbouring runs of slabs
// joined one face at a time, in any grouping, give the summary of the whole.
//
// Why that is enough (as for the groups of one process's sets of up to three
// axes): the groups are free, beta_0 counts the components of the cubes in
// the set, two of them joined when their closed cubes meet (they differ by
// at most 1 on every axis); beta_2 counts the bounded components of the
// complement, whose cubes join across a shared square (they differ on one
// axis by 1); and chi = beta_0 - beta_1 + beta_2 gives beta_1. An array of
// one or two axes is taken with axes of length 1 added, which changes no
// group: the set is its product with unit intervals.

namespace vormel {

// A slab's cubes, in or out of the set, axis 0 slowest: `count` layers of
// rows x columns from layer `first` on, and the layer before it (empty for
// the first slab), on which its share of the Euler characteristic depends.
struct slab_cubes {
    std::uint64_t first = 0, count = 0;
    std::uint64_t layers = 0;  // of the whole array
    std::uint32_t rows = 1, columns = 1;
    std::vector<std::uint8_t> in;      // count * rows * columns: 1 for a cube in the set
    std::vector<std::uint8_t> before;  // rows * columns, or empty
};

// A run of neighbouring slabs as their join sees it. The components are
// named by labels unique over all the slabs; those of the cubes out of the
// set include the outside, the cubes around the array's box, once.
struct slab_summary {
    bool holds_layers = false;
    std::uint64_t set_components = 0, complement_components = 0;
    std::uint64_t outside = 0;                    // the label of the outside
    std::int64_t euler = 0;                       // the run's share of the Euler characteristic
    std::vector<std::uint8_t> first_in, last_in;  // the cubes of its first and last layers
    std::vector<std::uint64_t> first_labels, last_labels;
    // The first rank that had not the memory to join the summaries it was
    // given, or -1; a join of a summary with one holds nothing else.
    int short_rank = -1;
};

// The summary of one slab, its labels from `labels_from` on (the slab's
// cubes and one more a thread are numbered from there), made over the
// threads in parts of its layers, joined. Needs slab.count > 0.
slab_summary summary_of(const slab_cubes& slab, std::uint64_t labels_from, thread_count threads);

// The summary of a run followed by the next (either may hold no layer);
// rows x columns is the size of a layer.
slab_summary joined(const slab_summary& a, const slab_summary& b, std::uint32_t rows,
                    std::uint32_t columns);

// The groups H_0 ... H_axes of the whole array from the summary of all its
// slabs (one holding no layer for an array of no element).
homology groups_of(const slab_summary& whole, int axes);

// A summary as bytes, to pass between ranks, and back.
std::string bytes_of(const slab_summary& s);
slab_summary summary_from(const std::string& bytes);

}  // namespace vormel

#endif
