#ifndef VRXFLATCELLS_H
#define VRXFLATCELLS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "avltree.h"
#include "vrxelementarycell.h"

// The working form of the bulk set operations: the cells of one embedding
// number n stored flat, layer d holding the cells of dimension d in increasing
// cell order. A cell is a row of n axis keys; comparing rows key by key is the
// cell order within one dimension, so faces and cofaces of whole layers come
// out of merges of sorted streams instead of tree insertions.
//
// An axis key packs one factor: bit 32 is set for the open interval (k,k+1),
// bits 0..31 hold k biased by 2^31, so that a point sorts before an interval
// and smaller coordinates first. A set of embedding number 0 has rows of one
// placeholder key (its only possible cell is the empty cell).
//
// Work grows with the cells and with the axes they use: a merge runs streams
// only for the axes on which some cell of the layer can change, and a stream
// holds no row of its own.
class VRXflatcells {
public:
    using key = std::uint64_t;
    using row_counts = std::vector<std::vector<std::uint8_t>>;

    // The two hulls are one walk over the layers: towards the points through
    // the facets of each layer (the closed hull: all faces), or towards the
    // full cells through the cofacets (the open hull: all cells having a cell
    // of the set as a face).
    enum class direction { faces, cofaces };

    int embedding;
    std::vector<std::vector<key>> layers;  // layers[d]: rows of stride() keys

    explicit VRXflatcells(int n = 0);

    static key point(int k);
    static key interval(int k);
    static bool is_open(key axis);
    static int coordinate_of(key axis);

    int stride() const { return embedding > 0 ? embedding : 1; }
    // Calls f with the stride s as a std::integral_constant when it is small
    // (1 to 4), so that the loops over a row unroll, and as 0 otherwise (the
    // stride then known only at run time).
    template <class F>
    static void with_stride(int s, F&& f) {
        switch (s) {
        case 1: f(std::integral_constant<int, 1>{}); break;
        case 2: f(std::integral_constant<int, 2>{}); break;
        case 3: f(std::integral_constant<int, 3>{}); break;
        case 4: f(std::integral_constant<int, 4>{}); break;
        default: f(std::integral_constant<int, 0>{}); break;
        }
    }
    std::size_t count(int d) const { return layers[d].size() / stride(); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // The cells of a tree holding cells of embedding number n, by one in-order walk.
    static VRXflatcells of(const AVLtree<VRXelementarycell>& cells, int n);
    // Replaces the tree's contents by these cells, in linear time.
    void to_tree(AVLtree<VRXelementarycell>& tree) const;

    // Appends one cell given as n axis keys to its layer, in any order;
    // normalize() then sorts every layer and drops repeated cells.
    void push_row(const key* row);
    void normalize();

    // Coordinates the hulls would push out of the 32-bit range: an interval
    // whose upper end k+1 does not fit (for the faces), a point at either end
    // of the range (for the cofaces).
    bool has_interval_at_top() const;
    bool has_point_at_an_end() const;
    // True when no cell of the hull in direction `towards` would need such a
    // coordinate.
    bool hull_fits_coordinates(direction towards) const;
    // A lower bound on the size of the hull, saturated at `limit`: the hull
    // holds the set and the hull of each of its cells, and a cell of
    // dimension d has 3^d faces and 3^(n-d) cells having it as a face.
    std::size_t hull_least(direction towards, std::size_t limit) const;

    // The hull. Needs hull_fits_coordinates(towards).
    VRXflatcells hull(direction towards) const;
    VRXflatcells closure() const { return hull(direction::faces); }
    VRXflatcells openhull() const { return hull(direction::cofaces); }
    // The same, made only while it holds at most `limit` cells: false, and a
    // partial hull, as soon as one more cell would pass the limit.
    bool hull_within(direction towards, std::size_t limit, VRXflatcells& hull) const;

    // For a closed set, counts[d][j] is the number of cells having cell j of
    // layer d as a facet, capped at 2. Returns false, leaving counts undefined,
    // when some facet of a cell is missing, that is when the set is not closed.
    bool cofacet_counts(row_counts& counts) const;
    bool is_closed() const;

    // The cells whose count satisfies keep(count, dimension).
    template <class Keep>
    VRXflatcells select(const row_counts& counts, Keep keep) const {
        VRXflatcells out(embedding);
        const int s = stride();
        for (int d = 0; d <= embedding; ++d) {
            const std::vector<key>& from = layers[d];
            std::vector<key>& to = out.layers[d];
            for (std::size_t j = 0; j < counts[d].size(); ++j)
                if (keep(counts[d][j], d)) to.insert(to.end(), &from[j * s], &from[j * s] + s);
        }
        return out;
    }

private:
    VRXelementarycell make_cell(const key* row, int d) const;
};

#endif
