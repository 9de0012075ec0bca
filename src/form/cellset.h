#ifndef VORMEL_CELLSET_H
#define VORMEL_CELLSET_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// The working form of a set for a whole run: the cells of one embedding
// number n stored flat, layer d holding the cells of dimension d in
// increasing cell order. A cell is a row of n axis keys; comparing rows key
// by key is the cell order within one dimension, so faces and cofaces of
// whole layers come out of merges of sorted streams.
//
// An axis key packs one factor: bit 32 is set for the open interval (k,k+1),
// bits 0..31 hold k biased by 2^31, so that a point sorts before an interval
// and smaller coordinates first. A set of embedding number 0 has rows of one
// placeholder key (its only possible cell is the empty cell).
//
// Work grows with the cells and with the axes they use: a merge runs streams
// only for the axes on which some cell of the layer can change, and a stream
// holds no row of its own.
namespace vormel {

using key = std::uint64_t;

class cellset {
public:
    static constexpr key open_bit = key{1} << 32;

    int embedding;
    // layers[d]: rows of stride() keys. The layers up to dimension
    // min(n, made_at_once) are made with the set, those above only as cells
    // arrive, so that an empty set of a huge embedding number costs nothing;
    // a layer not made is empty.
    std::vector<std::vector<key>> layers;
    static constexpr int made_at_once = 64;

    // The empty set of embedding number n (0 for n < 0).
    explicit cellset(int n = 0);

    static key point(int k) { return static_cast<std::uint32_t>(k) ^ bias; }
    static key interval(int k) { return point(k) | open_bit; }
    static bool is_open(key axis) { return (axis & open_bit) != 0; }
    static int coordinate_of(key axis) {
        return static_cast<int>(static_cast<std::uint32_t>(axis) ^ bias);
    }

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
    // The highest dimension whose layer is made.
    int top() const { return static_cast<int>(layers.size()) - 1; }
    const std::vector<key>& layer(int d) const { return d <= top() ? layers[d] : no_cells(); }
    // The layer of dimension d (at most n), made if it is not.
    std::vector<key>& layer_at(int d) {
        if (d > top()) layers.resize(static_cast<std::size_t>(d) + 1);
        return layers[d];
    }
    std::size_t count(int d) const { return layer(d).size() / stride(); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const key* row(int d, std::size_t j) const { return layers[d].data() + j * stride(); }

    // Appends one cell given as n axis keys to its layer, in any order;
    // normalize() then sorts every layer and drops repeated cells.
    void push_row(const key* row);
    void normalize();

    bool operator==(const cellset& other) const;
    bool operator!=(const cellset& other) const { return !(*this == other); }

private:
    static constexpr std::uint32_t bias = 0x80000000u;
    static const std::vector<key>& no_cells();
};

// The two hulls are one walk over the layers: towards the points through
// the facets of each layer (the closed hull: all faces), or towards the
// full cells through the cofacets (the open hull: all cells having a cell of
// the set as a face).
enum class direction { faces, cofaces };

// Coordinates the hulls would push out of the 32-bit range: an interval
// whose upper end k+1 does not fit (for the faces), a point at either end of
// the range (for the cofaces). True when no cell of the hull would need one.
bool hull_fits_coordinates(const cellset& x, direction towards);
// A lower bound on the size of the hull, saturated at `limit`: the hull holds
// the set and the hull of each of its cells, and a cell of dimension d has
// 3^d faces and 3^(n-d) cells having it as a face.
std::size_t hull_least(const cellset& x, direction towards, std::size_t limit);
// The hull, made only while it holds at most `limit` cells: false, and a
// partial hull, as soon as one more cell would pass the limit. Needs
// hull_fits_coordinates(x, towards).
bool hull_within(const cellset& x, direction towards, std::size_t limit, cellset& hull);
cellset hull(const cellset& x, direction towards);
inline cellset closure(const cellset& x) { return hull(x, direction::faces); }

// For a closed set, counts[d][j] is the number of cells having cell j of
// layer d as a facet, capped at 2. False, leaving counts undefined, when some
// facet of a cell is missing, that is when the set is not closed.
using row_counts = std::vector<std::vector<std::uint8_t>>;
bool cofacet_counts(const cellset& x, row_counts& counts);
bool is_closed(const cellset& x);

// The cells whose count satisfies keep(count, dimension).
template <class Keep>
cellset select(const cellset& x, const row_counts& counts, Keep keep) {
    cellset out(x.embedding);
    const int s = x.stride();
    for (int d = 0; d <= x.top(); ++d) {
        const std::vector<key>& from = x.layers[d];
        std::vector<key>& to = out.layer_at(d);
        std::size_t kept = 0;
        for (std::uint8_t c : counts[d]) kept += keep(c, d) ? 1 : 0;
        to.reserve(kept * s);
        for (std::size_t j = 0; j < counts[d].size(); ++j)
            if (keep(counts[d][j], d)) to.insert(to.end(), &from[j * s], &from[j * s] + s);
    }
    return out;
}

}  // namespace vormel

#endif
