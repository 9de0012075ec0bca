// The homology of a set of at most three axes, read off its Betti numbers.
//
// Why the Betti numbers are enough. A closed set X of n <= 3 axes is a compact
// polyhedron in R^n, a proper subset of the sphere S^n = R^n + {infinity}.
// Alexander duality gives, for the reduced groups, H~_q(X) = H~^(n-q-1)(S^n - X).
//   - H_0(X) is free, for every space.
//   - H_n(X) = H~^(-1)(...) = 0 (n >= 1).
//   - H_(n-1)(X) = H~^0(S^n - X), free: Z^(components of S^n - X, less one).
//   - n = 3 leaves H_1(X) = H^1(S^3 - X) = Hom(H_1(S^3 - X), Z), free since
//     H_0 of the complement is free (no Ext term).
// So every group is Z^beta, no torsion, and the Euler characteristic
// chi = sum over d of (-1)^d (cells of dimension d) = sum of (-1)^q beta_q
// fixes the one Betti number left once beta_0 (and for n = 3 beta_2) is known:
//   n = 1: beta_0 = chi, beta_1 = 0;
//   n = 2: beta_1 = beta_0 - chi;
//   n = 3: beta_1 = beta_0 + beta_2 - chi.
//
// beta_0 is the number of components of the graph of the vertices and edges.
// beta_2 (n = 3) is the number of bounded components of R^3 - X. The
// complement of a closed set is a union of open cells, and with a cell it
// holds all the cells having it as a face; so each of its components holds a
// unit cube, and two cubes of the complement sharing any face lie in one
// component exactly when a chain of complement cubes joins them across
// squares of the complement (the cubes and squares around that shared face).
// The cubes of the bounding box and one layer around it make the unbounded
// component and the bounded ones.
//
// All of it is done on one bitmap of the box in doubled coordinates: position
// 2(k - lo) + 1 for the point k, 2(k - lo) + 2 for the interval (k,k+1), so
// that the positions 0 and the last of each axis are the margin, never in X.
// Points sit at odd positions, intervals at even ones. A set whose box is
// large next to its cells is left to the chain complex.

#include "betti_in_a_box.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "union_find.h"

namespace vormel {
namespace {

constexpr std::uint64_t even_positions = 0x5555555555555555u;

struct box {
    int n = 0;
    std::array<std::int64_t, 3> lo{}, hi{};       // biased vertex coordinates
    std::array<std::size_t, 3> size{}, stride{};  // positions per axis, bits per step
    std::size_t words_per_row = 0;                // along the last axis
    std::vector<std::uint64_t> bits;

    std::size_t positions(int i) const { return static_cast<std::size_t>(2 * (hi[i] - lo[i]) + 3); }
};

// The box of the vertices, or false when there are none.
bool vertex_box(const cellset& set, box& b) {
    const layer& points = set.at(0);
    if (points.empty()) return false;
    const int n = set.embedding;
    for (int i = 0; i < n; ++i) {
        b.lo[i] = INT64_MAX;
        b.hi[i] = INT64_MIN;
    }
    for (const cell_view c : set.cells(0))
        for (int i = 0; i < n; ++i) {
            b.lo[i] = std::min<std::int64_t>(b.lo[i], c.row[i]);
            b.hi[i] = std::max<std::int64_t>(b.hi[i], c.row[i]);
        }
    return true;
}

// The layout of the bitmap, when it and the union-find over its vertices or
// cubes stay small next to the cells: at most 4 positions and one node a
// cell, and a constant for the smallest sets.
bool lay_out(const cellset& set, box& b) {
    const int n = b.n;
    const std::size_t small = std::size_t{1} << 16;
    const std::size_t limit = 4 * set.size() + small;
    std::size_t total = 1, vertices = 1, cubes = 1;
    for (int i = 0; i < n; ++i) {
        std::size_t s = b.positions(i);
        if (i == n - 1) {
            b.words_per_row = (s + 63) / 64;
            s = 64 * b.words_per_row;
        }
        b.size[i] = s;
        if (s > limit / total) return false;
        total *= s;
        const std::size_t span = static_cast<std::size_t>(b.hi[i] - b.lo[i]);
        vertices *= span + 1;
        cubes *= span + 2;
    }
    const std::size_t nodes = std::max(vertices, n == 3 ? cubes : 0);
    if (nodes > set.size() + small || nodes >= UINT32_MAX) return false;
    b.stride[n - 1] = 1;
    for (int i = n - 2; i >= 0; --i) b.stride[i] = b.stride[i + 1] * b.size[i + 1];
    b.bits.assign(total / 64, 0);
    return true;
}

// Puts the cells of dimensions `from` to `to` into the bitmap; false when one
// lies outside the box of the vertices, which no cell of a closed set does.
//
// Over threads a block is painted in stretches of its rows that begin where
// the first coordinate changes: in two axes or more the positions of two
// first coordinates lie in distinct words, a row of the bitmap along the
// last axis being whole words.
bool paint(const cellset& set, int from, int to, box& b, thread_count threads) {
    const int n = b.n;
    std::atomic<bool> inside{true};
    const auto with = [&](auto width) {
        constexpr int w = decltype(width)::value;
        for (int d = from; d <= std::min(to, set.top()) && inside; ++d)
            for (const block& bl : set.at(d).blocks) {
                // Position p = sum over i of (2 (c_i - lo_i) + 1 + open_i) stride_i,
                // taken as a constant plus 2 c_i stride_i (unsigned, wrapping);
                // a coordinate c_i is inside when c_i - lo_i <= span_i.
                std::array<std::uint32_t, 3> lo{}, span{};
                std::array<std::size_t, 3> twice{};
                std::size_t base = 0;
                for (int i = 0; i < w; ++i) {
                    const int open = cellset::is_open(bl.open, i) ? 1 : 0;
                    if (b.hi[i] - b.lo[i] < open) return void(inside = false);
                    lo[i] = static_cast<std::uint32_t>(b.lo[i]);
                    span[i] = static_cast<std::uint32_t>(b.hi[i] - b.lo[i] - open);
                    twice[i] = 2 * b.stride[i];
                    base += static_cast<std::size_t>(1 + open) * b.stride[i] -
                            static_cast<std::size_t>(lo[i]) * twice[i];
                }
                std::uint64_t* bits = b.bits.data();
                // Sorted rows mostly fall in the word of the row before: the
                // bits of one word are gathered before it is written.
                const auto stretch = [&](std::size_t first, std::size_t last) {
                    const std::uint32_t* r = bl.coordinates.data() + first * w;
                    const std::uint32_t* const end = bl.coordinates.data() + last * w;
                    if (r == end) return true;
                    std::size_t word = SIZE_MAX;
                    std::uint64_t gathered = 0;
                    for (; r != end; r += w) {
                        std::size_t p = base;
                        bool out = false;
                        for (int i = 0; i < w; ++i) {
                            out |= r[i] - lo[i] > span[i];
                            p += r[i] * twice[i];
                        }
                        if (out) return false;
                        if (p >> 6 != word) {
                            if (word != SIZE_MAX) bits[word] |= gathered;
                            word = p >> 6;
                            gathered = 0;
                        }
                        gathered |= std::uint64_t{1} << (p & 63);
                    }
                    bits[word] |= gathered;
                    return true;
                };
                const std::size_t parts = w < 2 || threads == thread_count::one() ||
                                                  bl.rows < rows_worth_a_split
                                              ? 1
                                              : std::size_t{4} * threads.value();
                if (parts == 1) {
                    if (!stretch(0, bl.rows)) inside = false;
                    continue;
                }
                // A stretch begins at the first row of a first coordinate.
                const auto start = [&](std::size_t k) {
                    std::size_t j = bl.rows * k / parts;
                    if (j == 0 || j >= bl.rows) return std::min(j, bl.rows);
                    const std::uint32_t c = bl.row(j - 1, w)[0];
                    const std::uint32_t* rows = bl.coordinates.data();
                    std::size_t low = j, high = bl.rows;
                    while (low < high) {
                        const std::size_t middle = low + (high - low) / 2;
                        if (rows[middle * w] == c)
                            low = middle + 1;
                        else
                            high = middle;
                    }
                    return low;
                };
                run_parts(parts, threads, [&](std::size_t k) {
                    if (!stretch(start(k), start(k + 1))) inside = false;
                });
            }
    };
    // The width known at compile time, so that the loops over a row unroll.
    if (n == 1) with(std::integral_constant<int, 1>{});
    if (n == 2) with(std::integral_constant<int, 2>{});
    if (n == 3) with(std::integral_constant<int, 3>{});
    return inside;
}

// Every cell open at an axis has both its facets there: for the last axis
// within the words of a row, for the others row against row.
bool closed_in(const box& b, std::size_t first, std::size_t last);

// Over threads in stretches of the first axis, which only read: a word
// holds 64 positions, so that fewer words than a block's rows are worth it.
bool closed_in(const box& b, thread_count threads) {
    if (threads != thread_count::one() && b.bits.size() >= rows_worth_a_split / 4 && b.n >= 2) {
        // A stretch of the first axis with its neighbours on both sides.
        const std::size_t parts = std::size_t{4} * threads.value();
        std::atomic<bool> closed{true};
        run_parts(parts, threads, [&](std::size_t k) {
            if (!closed_in(b, b.size[0] * k / parts, b.size[0] * (k + 1) / parts)) closed = false;
        });
        return closed;
    }
    return closed_in(b, 0, b.size[0]);
}

// The same for the positions of the first axis from `first` up to `last`.
bool closed_in(const box& b, std::size_t first, std::size_t last) {
    const int n = b.n;
    const std::vector<std::uint64_t>& w = b.bits;
    const std::size_t step0 = b.stride[0] / (n == 1 ? 1 : 64);  // words a position of axis 0
    const std::size_t rows = n == 1 ? 1 : w.size() / b.words_per_row;
    const std::size_t row_first = n == 1 ? 0 : first * step0 / b.words_per_row;
    const std::size_t row_last = n == 1 ? rows : last * step0 / b.words_per_row;
    for (std::size_t row = row_first; row < row_last; ++row) {
        const std::uint64_t* r = w.data() + row * b.words_per_row;
        for (std::size_t k = 0; k < b.words_per_row; ++k) {
            const std::uint64_t open = r[k] & even_positions;
            if (((open << 1) | (open >> 1)) & ~r[k]) return false;
            // Position 0 of a word is even, its lower facet the top bit of the word before.
            if ((open & 1) && (k == 0 || !(r[k - 1] >> 63))) return false;
        }
    }
    for (int a = 0; a + 1 < n; ++a) {
        const std::size_t step = b.stride[a] / 64;  // words from one position of axis a to the next
        const std::size_t outer = w.size() / (step * b.size[a]);
        // The positions of axis 0 taken: of g itself for a = 0, else of o.
        const std::size_t per = a == 0 ? 1 : outer / b.size[0];
        const std::size_t o_first = a == 0 ? 0 : first * per, o_last = a == 0 ? 1 : last * per;
        for (std::size_t o = o_first; o < o_last; ++o)
            for (std::size_t g = a == 0 ? std::max<std::size_t>(2, first + first % 2) : 2;
                 g + 2 < (a == 0 ? std::min(b.size[a], last + 2) : b.size[a]); g += 2) {
                const std::size_t base = (o * b.size[a] + g) * step;
                for (std::size_t k = base; k < base + step; ++k)
                    if (w[k] & ~(w[k - step] & w[k + step])) return false;
            }
    }
    return true;
}

// The two graphs whose components are counted, on the positions of one
// parity: the vertices (all odd) joined by the edges of the set, and the cubes
// (all even) joined by the squares not in the set.
enum class graph { vertices, complement };

// The joins that make the components of the graph. The positions of the other
// kind (vertices not in a closed set, cubes in it) have no such neighbour:
// they stay alone, and their bits need not be looked at, nor even painted.
//
// Over threads the lines are taken in slabs of the first axis: the joins
// within a slab link only its own nodes, so that the slabs' trees grow apart,
// and the joins across the slabs' faces follow on one thread. The number of
// joins, the nodes less the components, is that of any order.
std::size_t joins_of(const box& b, graph g, std::vector<std::uint32_t>& parent,
                     thread_count threads) {
    const int n = b.n;
    const bool member = g == graph::vertices;  // the bit that joins
    const std::size_t first = member ? 1 : 0;  // odd positions for the vertices
    std::array<std::size_t, 3> count{}, step{};
    std::size_t nodes = 1;
    for (int i = n - 1; i >= 0; --i) {
        count[i] = static_cast<std::size_t>(b.hi[i] - b.lo[i]) + (member ? 1 : 2);
        step[i] = nodes;
        nodes *= count[i];
    }
    parent.resize(nodes);
    for (std::size_t v = 0; v < nodes; ++v) parent[v] = static_cast<std::uint32_t>(v);
    auto root = [&parent](std::uint32_t v) {
        return root_of([&parent](std::uint32_t u) -> std::uint32_t& { return parent[u]; }, v);
    };
    const auto join = [&](std::size_t u, std::size_t v, std::size_t& joins) {
        const std::uint32_t x = root(static_cast<std::uint32_t>(u)),
                            y = root(static_cast<std::uint32_t>(v));
        if (x == y) return;
        parent[std::max(x, y)] = std::min(x, y);
        ++joins;
    };
    // Line by line along the last axis: a line of nodes lies in one row of
    // the bitmap, what joins it to the next line along axis i in the row one
    // step further along i. The joins are read off whole words.
    const int last = n - 1;
    const std::size_t length = count[last], words = b.words_per_row;
    const std::uint64_t at_nodes = member ? ~even_positions : even_positions;
    // The bits of word k at the positions below `limit`.
    const auto below = [](std::size_t k, std::size_t limit) -> std::uint64_t {
        if (64 * (k + 1) <= limit) return ~std::uint64_t{0};
        if (64 * k >= limit) return 0;
        return (std::uint64_t{1} << (limit - 64 * k)) - 1;
    };
    // Calls f(node in the line) for each node whose position, shifted by
    // `shift` in the row, holds a joining bit.
    const auto each = [&](const std::uint64_t* row, std::size_t shift, std::size_t limit, auto f) {
        const std::uint64_t parity = shift == 0 ? at_nodes : ~at_nodes;
        for (std::size_t k = 0; k < words; ++k) {
            std::uint64_t m = (member ? row[k] : ~row[k]) & parity & below(k, limit);
            for (; m != 0; m &= m - 1) {
                const std::size_t q = 64 * k + static_cast<std::size_t>(__builtin_ctzll(m));
                f((q - shift - first) / 2);
            }
        }
    };
    const std::size_t lines = nodes / length;
    // The lines from `first_line` up to `last_line`, which begin a slab of the
    // first axis ending before position `end0` of it: with `within`, the joins
    // inside the slab; without, those across its face, from its last lines.
    const auto walk = [&](std::size_t first_line, std::size_t last_line, std::size_t end0,
                          bool within) {
        std::size_t joins = 0;
        std::array<std::size_t, 3> at{};
        for (std::size_t rest = first_line, i = last; i-- > 0;) {
            at[i] = rest % count[i];
            rest /= count[i];
        }
        for (std::size_t line = first_line; line < last_line; ++line) {
            std::size_t p = 0;
            for (int i = 0; i < last; ++i) p += (first + 2 * at[i]) * b.stride[i];
            const std::uint64_t* row = b.bits.data() + p / 64;
            const std::size_t v0 = line * length;
            if (within)
                each(row, 1, first + 2 * length - 2,
                     [&](std::size_t k) { join(v0 + k, v0 + k + 1, joins); });
            for (int i = 0; i < last; ++i) {
                const bool across = i == 0 && at[0] + 1 == end0;
                if (at[i] + 1 < count[i] && across != within)
                    each(row + b.stride[i] / 64, 0, first + 2 * length - 1,
                         [&](std::size_t k) { join(v0 + k, v0 + k + step[i], joins); });
            }
            for (int i = last - 1; i >= 0 && ++at[i] == count[i]; --i) at[i] = 0;
        }
        return joins;
    };
    if (n == 1 || threads == thread_count::one() || nodes < rows_worth_a_split)
        return walk(0, lines, count[0], true);
    const std::size_t slabs = std::min<std::size_t>(std::size_t{4} * threads.value(), count[0]);
    const std::size_t per = lines / count[0];  // lines a position of the first axis
    std::vector<std::size_t> found(slabs, 0);
    const auto from = [&](std::size_t k) { return count[0] * k / slabs; };
    run_parts(slabs, threads, [&](std::size_t k) {
        found[k] = walk(from(k) * per, from(k + 1) * per, from(k + 1), true);
    });
    std::size_t joins = 0;
    for (std::size_t k = 0; k < slabs; ++k) {
        joins += found[k];
        if (k + 1 < slabs)
            joins += walk((from(k + 1) - 1) * per, from(k + 1) * per, from(k + 1), false);
    }
    return joins;
}

}  // namespace

box_outcome betti_in_a_box(const cellset& set, homology& h, thread_count threads) {
    const int n = set.embedding;
    h.groups.assign(static_cast<std::size_t>(n) + 1, homology::group{});
    box b;
    b.n = n;
    if (!vertex_box(set, b)) return set.empty() ? box_outcome::done : box_outcome::not_closed;
    if (!lay_out(set, b)) return box_outcome::too_sparse;
    // A set the closed hull made needs no test: only the edges (and the
    // squares, for the complement) are looked at then.
    if (set.known_closed()) {
        if (!paint(set, 1, n == 3 ? 2 : 1, b, threads)) return box_outcome::not_closed;
    } else if (!paint(set, 0, n, b, threads) || !closed_in(b, threads)) {
        return box_outcome::not_closed;
    }

    long long chi = 0;
    for (int d = 0; d <= set.top(); ++d)
        chi += (d % 2 == 0 ? 1 : -1) * static_cast<long long>(set.count(d));
    std::vector<std::uint32_t> parent;
    const long long beta0 = static_cast<long long>(set.count(0)) -
                            static_cast<long long>(joins_of(b, graph::vertices, parent, threads));
    h.groups[0].rank = beta0;
    if (n == 2) h.groups[1].rank = beta0 - chi;
    if (n == 3) {
        std::size_t cubes = 1;
        for (int i = 0; i < n; ++i) cubes *= static_cast<std::size_t>(b.hi[i] - b.lo[i]) + 2;
        const std::size_t outside = cubes - set.count(3);
        const long long beta2 =
            static_cast<long long>(outside - joins_of(b, graph::complement, parent, threads)) - 1;
        h.groups[2].rank = beta2;
        h.groups[1].rank = beta0 + beta2 - chi;
    }
    return box_outcome::done;
}

}  // namespace vormel
