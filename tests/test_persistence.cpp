#include "persistence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cubical_shapes.h"
#include "element_values.h"
#include "homology.h"
#include "persistence_reference.h"
#include "run_fixture.h"

namespace {

using vormel::construction;
using vormel::value_grid;

vormel::diagram diagram_of(vormel::result<vormel::diagram> made) {
    EXPECT_TRUE(made) << made.why().text;
    return std::move(*made);
}

std::string listing(const vormel::diagram& d) {
    std::ostringstream out;
    vormel::write(out, d);
    return out.str();
}

using reference::grid_of;

// Pairs as lines of text, for the messages of a failure.
std::string text_of(const std::vector<reference::pair>& pairs) {
    std::ostringstream out;
    auto cell = [&](const std::vector<vormel::key>& row) {
        for (vormel::key k : row)
            out << (vormel::cellset::is_open(k) ? " o" : " p") << vormel::cellset::coordinate_of(k);
    };
    for (const reference::pair& p : pairs) {
        out << p.dim << ' ' << reference::text_of(p.birth) << ' ' << reference::text_of(p.death)
            << " :";
        cell(p.creator);
        out << " :";
        cell(p.destroyer);
        out << '\n';
    }
    return out.str();
}

// A grid of the values' keys in the format.
value_grid keyed(std::vector<std::uint32_t> shape, std::vector<std::uint64_t> keys,
                 vormel::value_format format) {
    value_grid g;
    g.shape = std::move(shape);
    g.values = std::move(keys);
    g.format = format;
    return g;
}

constexpr std::int64_t two_53 = std::int64_t{1} << 53;

// Small random grids: few distinct values make many ties.
struct generator {
    const char* name;
    std::vector<std::uint32_t> shape;
    int levels;          // values 0 .. levels-1; 0: reals
    double never_share;  // of the elements NaN
    // For integers of 64 bits: the format, and the key of the least value
    // (the values then its key and the next levels-1 keys, next to each
    // other where a double would merge them).
    vormel::value_format format = vormel::value_format::real;
    std::uint64_t least = 0;
};

// A grid the table makes, named for the messages of a failure.
struct random_grid {
    std::string name;
    value_grid grid;
};

// Ten grids of each row of the table.
std::vector<random_grid> random_grids() {
    const std::vector<generator> table = {
        {"a line of ties", {17}, 3, 0},
        {"a line with gaps", {23}, 5, 0.2},
        {"a picture of ties", {6, 7}, 3, 0},
        {"a picture of reals", {8, 5}, 0, 0},
        {"a picture with NaN", {7, 7}, 4, 0.15},
        {"a thin picture", {1, 9}, 4, 0},
        {"a picture of one row", {9, 1}, 3, 0.1},
        {"one element", {1}, 2, 0},
        {"one element in three axes", {1, 1, 1}, 2, 0.3},
        {"a line in the middle axis", {1, 7, 1}, 3, 0.1},
        {"a picture between unit axes", {1, 4, 1, 3}, 3, 0},
        {"a picture of reals across a unit axis", {4, 1, 4}, 0, 0.1},
        {"a volume with a unit axis", {3, 3, 1, 3}, 3, 0.1},
        {"a volume of ties", {4, 3, 4}, 3, 0},
        {"a volume of reals", {4, 4, 3}, 0, 0},
        {"a volume with NaN", {3, 4, 4}, 5, 0.2},
        {"four axes", {2, 3, 2, 3}, 3, 0},
        {"four axes with NaN", {3, 2, 2, 3}, 0, 0.1},
        {"a line beside 2^53", {19}, 5, 0, vormel::value_format::integer,
         vormel::key_of_signed(two_53 - 2)},
        {"a picture beside 2^53, some never", {6, 5}, 4, 0.1, vormel::value_format::integer,
         vormel::key_of_signed(two_53)},
        {"a volume beside 2^62", {3, 4, 3}, 3, 0, vormel::value_format::integer,
         vormel::key_of_signed(std::int64_t{1} << 62)},
        {"a picture at the least int64", {5, 6}, 4, 0, vormel::value_format::integer,
         vormel::key_of_signed(INT64_MIN)},
        {"a picture at the greatest int64", {6, 6}, 4, 0.1, vormel::value_format::integer,
         vormel::key_of_signed(INT64_MAX - 3)},
        {"a picture at the greatest uint64", {5, 7}, 5, 0, vormel::value_format::unsigned_integer,
         vormel::key_of_unsigned(UINT64_MAX - 4)},
        {"a volume beside 2^63 in uint64", {4, 3, 3}, 3, 0.1,
         vormel::value_format::unsigned_integer, vormel::key_of_unsigned(std::uint64_t{1} << 63)},
    };
    std::mt19937 random(21);
    std::vector<random_grid> grids;
    for (const generator& g : table)
        for (int trial = 0; trial < 10; ++trial) {
            std::vector<double> values;
            std::size_t count = 1;
            for (std::uint32_t s : g.shape) count *= s;
            for (std::size_t i = 0; i < count; ++i) {
                double v = g.levels > 0 ? static_cast<double>(random() % g.levels)
                                        : std::uniform_real_distribution<double>(-1, 1)(random);
                if (std::uniform_real_distribution<double>(0, 1)(random) < g.never_share) v = NAN;
                values.push_back(v);
            }
            value_grid grid = grid_of(g.shape, values, g.format);
            if (!vormel::is_real(g.format))
                for (std::size_t i = 0; i < count; ++i)
                    grid.values[i] = g.least + (grid.values[i] - vormel::key_of_signed(0));
            grids.push_back({std::string(g.name) + " trial " + std::to_string(trial), grid});
        }
    return grids;
}

TEST(Persistence, MatchesTheFullReductionOnRandomGrids) {
    for (const random_grid& r : random_grids())
        for (construction how : {construction::top_cells, construction::points})
            for (std::uint32_t p : {2u, 3u}) {
                const auto fast =
                    reference::pairs_of(diagram_of(vormel::persistence_of(r.grid, how, p)));
                const auto slow = reference::persistence(r.grid, how, p);
                EXPECT_EQ(text_of(fast), text_of(slow))
                    << r.name << " p " << p << " points " << (how == construction::points);
            }
}

// The pairs of one thread are the reference: the same listing, byte for
// byte, on any number. The table's grids are small; the large ones, with
// ties and elements that never enter, are split over the threads wherever
// the phases split.
TEST(Persistence, TheSamePairsOnAnyNumberOfThreads) {
    // Under ThreadSanitizer, which runs the large grids only (the small ones
    // take the one-thread path in every phase) and one field: the races are
    // in the splitting, not in the arithmetic.
#if defined(__SANITIZE_THREAD__)
    std::vector<random_grid> grids;
    const std::vector<std::uint32_t> fields = {2u};
#else
    std::vector<random_grid> grids = random_grids();
    const std::vector<std::uint32_t> fields = {2u, 3u};
#endif
    std::mt19937 random(8);
    const auto large = [&](std::vector<std::uint32_t> shape, int levels, double never) {
        std::size_t count = 1;
        for (std::uint32_t s : shape) count *= s;
        std::vector<double> values(count);
        for (double& v : values)
            v = std::uniform_real_distribution<double>(0, 1)(random) < never
                    ? NAN
                    : static_cast<double>(random() % static_cast<unsigned>(levels));
        return grid_of(std::move(shape), values, vormel::value_format::real);
    };
    grids.push_back({"a large picture of ties", large({301, 300}, 7, 0)});
    grids.push_back({"a large picture with NaN", large({260, 270}, 1000, 0.05)});
    grids.push_back({"a large volume", large({42, 40, 41}, 50, 0.02)});
    grids.push_back({"a long line", large({300007}, 20, 0.01)});
    for (const random_grid& r : grids)
        for (construction how : {construction::top_cells, construction::points})
            for (std::uint32_t p : fields) {
                // The listing, and the elements of its cells where they are kept.
                const auto pairs = [&](unsigned threads) {
                    const vormel::diagram d = diagram_of(vormel::persistence_of(
                        r.grid, how, p, vormel::thread_count(threads), vormel::no_progress(),
                        vormel::element_indices::kept));
                    std::string elements;
                    for (std::uint32_t e : d.elements) elements += ' ' + std::to_string(e);
                    return listing(d) + elements;
                };
                const std::string one = pairs(1);
                for (unsigned threads : {2u, 3u, 7u})
                    EXPECT_EQ(pairs(threads), one)
                        << r.name << " p " << p << " points " << (how == construction::points)
                        << " threads " << threads;
            }
}

}  // namespace

namespace {

// On grids too large for the full reduction: every creator has the class's
// dimension and its value the birth, every destroyer one dimension more and
// the death; a class that never dies has no destroyer. Asked for, the
// element of each creator and destroyer is the one of the lowest index among
// those around it that give it its value, the pairs as they are without, an
// axis of length 1 in the grid or not.
TEST(Persistence, CreatorsAndDestroyersHaveTheirValues) {
    std::mt19937 random(12);
    const std::vector<std::uint32_t> shapes[] = {{70, 60}, {18, 17, 16}, {1, 30, 1, 25}};
    for (const std::vector<std::uint32_t>& shape : shapes)
        for (construction how : {construction::top_cells, construction::points}) {
            std::vector<double> values;
            std::size_t count = 1;
            for (std::uint32_t s : shape) count *= s;
            for (std::size_t i = 0; i < count; ++i)
                values.push_back(random() % 50 == 0 ? NAN : static_cast<double>(random() % 40));
            const value_grid grid = grid_of(shape, values);
            const vormel::diagram d = diagram_of(vormel::persistence_of(
                grid, how, 3, vormel::thread_count::one(), vormel::no_progress(),
                vormel::element_indices::kept));
            EXPECT_EQ(listing(d), listing(diagram_of(vormel::persistence_of(grid, how, 3))));
            EXPECT_EQ(d.shape, shape);
            const auto element = [&](std::uint32_t row) {
                return static_cast<std::size_t>(d.elements.at(row));
            };
            std::size_t deaths = 0;
            const std::vector<reference::pair> pairs = reference::pairs_of(d);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const reference::pair& p = pairs[i];
                const vormel::persistence_pair& pair = d.pairs[i];
                int dim = 0;
                for (vormel::key k : p.creator) dim += vormel::cellset::is_open(k);
                EXPECT_EQ(dim, p.dim);
                EXPECT_EQ(reference::value_of_cell(grid, how, p.creator), p.birth);
                EXPECT_EQ(element(pair.creator), reference::element_of_cell(grid, how, p.creator));
                EXPECT_LT(p.birth, p.death);
                if (p.death.never) {
                    EXPECT_TRUE(p.destroyer.empty());
                    continue;
                }
                ++deaths;
                dim = 0;
                for (vormel::key k : p.destroyer) dim += vormel::cellset::is_open(k);
                EXPECT_EQ(dim, p.dim + 1);
                EXPECT_EQ(reference::value_of_cell(grid, how, p.destroyer), p.death);
                EXPECT_EQ(element(pair.destroyer),
                          reference::element_of_cell(grid, how, p.destroyer));
            }
            EXPECT_GT(deaths, 100u);
            EXPECT_TRUE(diagram_of(vormel::persistence_of(grid, how, 3)).elements.empty());
        }
}

// A grid, its construction, and its pairs over Z/2 as listed.
struct known {
    const char* name;
    value_grid grid;
    construction how;
    std::string pairs;
};

TEST(Persistence, KnownDiagrams) {
    const std::vector<known> table = {
        {"a ring whose hole is filled at 7", grid_of({3, 3}, {1, 1, 1, 1, 7, 1, 1, 1, 1}),
         construction::top_cells,
         "0 1 inf (0) x (0) -\n"
         "1 1 7 (2) x (1,2) (1,2) x (1,2)\n"},
        // Born at 2, 3 and 0: the one of 3 joins the elder of 2 at 5, which
        // joins the eldest at 9.
        {"components that merge", grid_of({5}, {2, 5, 3, 9, 0}), construction::points,
         "0 0 inf (4) -\n"
         "0 2 9 (0) (3,4)\n"
         "0 3 5 (2) (1,2)\n"},
        {"a hollow cube whose cavity fills at 4",
         grid_of({3, 3, 3},
                 {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
         construction::top_cells,
         "0 1 inf (0) x (0) x (0) -\n"
         "2 1 4 (2) x (1,2) x (1,2) (1,2) x (1,2) x (1,2)\n"},
        {"a ring of points closed at 2 and filled at 3",
         grid_of({3, 3}, {0, 1, 0, 1, 3, 1, 0, 1, 2}), construction::points,
         "0 0 1 (0) x (2) (0) x (1,2)\n"
         "0 0 1 (2) x (0) (1,2) x (0)\n"
         "0 0 inf (0) x (0) -\n"
         "1 2 3 (2) x (1,2) (1,2) x (1,2)\n"},
    };
    for (const known& k : table)
        EXPECT_EQ(listing(diagram_of(vormel::persistence_of(k.grid, k.how, 2))), k.pairs) << k.name;
}

// Every value listed is one of the grid's, written from its exact value in
// its own type; distinct values beyond a double's integers stay apart.
TEST(Persistence, ValuesAreListedExactlyInTheirOwnType) {
    using vormel::key_of_signed;
    using vormel::key_of_unsigned;
    using vormel::value_format;
    const auto real = [](double v) { return vormel::key_of_real(v); };
    const auto half = [](std::uint16_t bits) {
        return vormel::key_of_real(vormel::half_value(bits));
    };
    const std::vector<known> table = {
        {"beside 2^53",
         keyed({3}, {key_of_signed(two_53 + 1), key_of_signed(two_53 + 3), key_of_signed(two_53)},
               value_format::integer),
         construction::top_cells,
         "0 9007199254740992 inf (2) -\n"
         "0 9007199254740993 9007199254740995 (0) (1,2)\n"},
        {"beside 2^62, on the points",
         keyed({3},
               {key_of_signed((std::int64_t{1} << 62) + 1),
                key_of_signed((std::int64_t{1} << 62) + 3), key_of_signed(std::int64_t{1} << 62)},
               value_format::integer),
         construction::points,
         "0 4611686018427387904 inf (2) -\n"
         "0 4611686018427387905 4611686018427387907 (0) (1,2)\n"},
        {"the ends of int64",
         keyed({4},
               {key_of_signed(INT64_MAX - 1), key_of_signed(INT64_MAX), key_of_signed(INT64_MIN),
                key_of_signed(INT64_MAX)},
               value_format::integer),
         construction::top_cells,
         "0 -9223372036854775808 inf (2) -\n"
         "0 9223372036854775806 9223372036854775807 (0) (1,2)\n"},
        {"the ends of uint64, on the points",
         keyed({4},
               {key_of_unsigned(UINT64_MAX - 1), key_of_unsigned(UINT64_MAX), key_of_unsigned(0),
                key_of_unsigned(UINT64_MAX - 2)},
               value_format::unsigned_integer),
         construction::points,
         "0 0 inf (2) -\n"
         "0 18446744073709551614 18446744073709551615 (0) (1,2)\n"},
        {"float16 in its own shortest form: 0.002907, 65504, the least subnormal, 0.1",
         keyed({5}, {half(0x19f4), half(0x7bff), half(0x0001), half(0x7bff), half(0x2e66)},
               value_format::half),
         construction::top_cells,
         "0 6e-08 inf (2) -\n"
         "0 0.002907 65500 (0) (1,2)\n"
         "0 0.1 65500 (4) (3,4)\n"},
        {"float32 and float64 as they were",
         keyed({3}, {real(0.1f), real(-0.0), real(0.3f)}, value_format::single),
         construction::top_cells, "0 0 inf (1) -\n"},
        {"-inf enters first",
         keyed({3}, {real(-HUGE_VAL), real(1e300), real(0.25)}, value_format::real),
         construction::top_cells, "0 -inf inf (0) -\n0 0.25 1e+300 (2) (1,2)\n"},
        {"thousandths beyond 2^53",
         keyed({2}, {key_of_signed(-two_53 * 8 - 1), key_of_signed(0)}, value_format::thousandths),
         construction::top_cells, "0 -72057594037927.937 inf (0) -\n"},
    };
    for (const known& k : table)
        EXPECT_EQ(listing(diagram_of(vormel::persistence_of(k.grid, k.how, 2))), k.pairs) << k.name;
}

// The picture of values at the ends of their types: the span of the values
// is reckoned without overflow, so that the class born halfway and filled at
// the greatest value stands halfway across at the top of the plot, and the
// values at the ends of the axes are written whole, from the left edge on.
TEST(Persistence, TheDiagramOfExtremeValues) {
    using vormel::value_format;
    constexpr int plot_left = 100, plot_bottom = 60, plot_side = 480, first_dimension = 3;
    const auto real = [](double v) { return vormel::key_of_real(v); };
    const auto signed_key = [](std::int64_t v) { return vormel::key_of_signed(v); };
    struct row {
        const char* name;
        value_grid grid;  // one class born at the middle value, filled at the greatest
    };
    const std::vector<row> table = {
        {"reals near the greatest double",
         keyed({4}, {real(-1.7e308), real(1.7e308), real(0), real(1e308)}, value_format::real)},
        {"int64 at 2^62",
         keyed({4},
               {signed_key(-(std::int64_t{1} << 62)), signed_key(std::int64_t{1} << 62),
                signed_key(0), signed_key(3)},
               value_format::integer)},
        {"the ends of int64",
         keyed({4}, {signed_key(INT64_MIN), signed_key(INT64_MAX), signed_key(0), signed_key(3)},
               value_format::integer)},
        {"the ends of uint64",
         keyed({4},
               {vormel::key_of_unsigned(0), vormel::key_of_unsigned(UINT64_MAX),
                vormel::key_of_unsigned(UINT64_MAX / 2), vormel::key_of_unsigned(UINT64_MAX - 1)},
               value_format::unsigned_integer)},
    };
    for (const row& r : table) {
        const vormel::palette_picture picture = vormel::picture_of(
            diagram_of(vormel::persistence_of(r.grid, construction::top_cells, 2)));
        const auto at = [&](int x, int y) -> int { return picture.pixels[x + y * picture.width]; };
        EXPECT_EQ(at(plot_left + plot_side / 2, plot_bottom + plot_side - 1), first_dimension)
            << r.name;
        EXPECT_NE(at(plot_left, plot_bottom), first_dimension) << r.name;
        // The labels of the death axis, left of the plot: some ink, none cut at the edge.
        for (const int base : {plot_bottom, plot_bottom + plot_side - 7}) {
            int ink = 0;
            for (int y = base; y < base + 7; ++y) {
                EXPECT_EQ(at(0, y), 0) << r.name << " row " << y;
                for (int x = 0; x < plot_left - 1; ++x) ink += at(x, y) == 1;
            }
            EXPECT_GT(ink, 10) << r.name << " row " << base;
        }
    }
}

}  // namespace

namespace {

// The number of classes in each dimension of a set's pairs.
std::vector<int> classes_of(const vormel::diagram& d) {
    std::vector<int> count(d.embedding + 1, 0);
    for (const vormel::persistence_pair& p : d.pairs) {
        EXPECT_EQ(p.death, vormel::persistence_pair::never);
        EXPECT_EQ(p.destroyer, vormel::persistence_pair::never);
        ++count[p.dim];
    }
    return count;
}

// Over Z/p, dimension d counts the free part of H_d and the torsion
// coefficients divisible by p of H_d and of H_(d-1).
std::vector<int> betti_over(const vormel::homology& h, long long p) {
    std::vector<int> b;
    for (std::size_t d = 0; d < h.groups.size(); ++d) {
        int n = static_cast<int>(h.groups[d].rank);
        for (long long t : h.groups[d].torsion) n += t % p == 0;
        if (d > 0)
            for (long long t : h.groups[d - 1].torsion) n += t % p == 0;
        b.push_back(n);
    }
    return b;
}

TEST(Persistence, SetsGiveTheirHomologyOverTheField) {
    const std::vector<std::pair<const char*, vormel::cellset>> table = {
        {"a Klein bottle", shapes::turned_loop(2)},
        {"a torus", shapes::turned_loop(4)},
        {"the surface of a unit cube",
         shapes::closure_of(3, {{vormel::cellset::interval(0), vormel::cellset::interval(0),
                                 vormel::cellset::point(0)},
                                {vormel::cellset::interval(0), vormel::cellset::interval(0),
                                 vormel::cellset::point(1)},
                                {vormel::cellset::interval(0), vormel::cellset::point(0),
                                 vormel::cellset::interval(0)},
                                {vormel::cellset::interval(0), vormel::cellset::point(1),
                                 vormel::cellset::interval(0)},
                                {vormel::cellset::point(0), vormel::cellset::interval(0),
                                 vormel::cellset::interval(0)},
                                {vormel::cellset::point(1), vormel::cellset::interval(0),
                                 vormel::cellset::interval(0)}})},
        {"two points and a segment",
         shapes::closure_of(1, {{vormel::cellset::point(5)}, {vormel::cellset::interval(0)}})},
    };
    for (const auto& [name, set] : table) {
        const vormel::result<vormel::homology> h = vormel::homology_of(set);
        ASSERT_TRUE(h) << name;
        for (std::uint32_t p : {2u, 3u}) {
            const vormel::diagram d = diagram_of(vormel::persistence_of(set, p));
            EXPECT_EQ(classes_of(d), betti_over(*h, p)) << name << " over Z/" << p;
            for (const vormel::persistence_pair& pair : d.pairs) {
                int dim = 0;
                for (int i = 0; i < d.embedding; ++i)
                    dim += vormel::cellset::is_open(d.cell(pair.creator)[i]);
                EXPECT_EQ(dim, pair.dim) << name;
            }
        }
    }
    // The torsion of the Klein bottle: two classes in dimension 1 and one in
    // dimension 2 over Z/2, only one class in dimension 1 over Z/3.
    EXPECT_EQ(classes_of(diagram_of(vormel::persistence_of(table[0].second, 2))),
              (std::vector<int>{1, 2, 1, 0, 0}));
    EXPECT_EQ(classes_of(diagram_of(vormel::persistence_of(table[0].second, 3))),
              (std::vector<int>{1, 1, 0, 0, 0}));
}

// Against the whole boundary matrix reduced in the order of dimension, then
// the cell order, creators included; the sets of four axes are where wrong
// signs would show over Z/3.
TEST(Persistence, SetsGiveThePairsOfTheWholeReductionInTheCellOrder) {
    std::mt19937 random(17);
    std::vector<vormel::cellset> sets = {shapes::turned_loop(2)};
    for (int round = 0; round < 40; ++round) {
        const int n = 1 + round % 4;
        sets.push_back(shapes::random_closed(random, n, n <= 2 ? 4 : 3, {0.1, 0.3, 0.5, 0.5, 0.4}));
    }
    for (const vormel::cellset& set : sets)
        for (std::uint32_t p : {2u, 3u}) {
            const std::vector<reference::pair> want = reference::persistence(set, p);
            const std::vector<reference::pair> got =
                reference::pairs_of(diagram_of(vormel::persistence_of(set, p)));
            EXPECT_EQ(got, want) << "over Z/" << p << ", embedding number " << set.embedding
                                 << "\ngot:\n"
                                 << text_of(got) << "want:\n"
                                 << text_of(want);
        }
}

TEST(Persistence, RefusesAGridWhoseCellsHaveNoNumbers) {
    // Refused from the shape alone: the values are not looked at. Axes of
    // length 1 are set aside first, so that they cost nothing.
    struct row {
        std::vector<std::uint32_t> shape;
        construction how;
        const char* cells;
    };
    const std::vector<row> table = {
        {{70000, 70000}, construction::top_cells, "19600280001"},
        {{1, 70000, 1, 70000, 1}, construction::points, "19599720001"},
        {std::vector<std::uint32_t>(13, 2), construction::top_cells, "1220703125"},
        {std::vector<std::uint32_t>(20, 2), construction::points, "3486784401"},
    };
    for (const auto& row : table) {
        value_grid huge;
        huge.shape = std::vector<std::uint32_t>(row.shape);
        const auto made = vormel::persistence_of(huge, row.how, 2);
        ASSERT_FALSE(made) << row.cells;
        EXPECT_EQ(made.why().text,
                  std::string("Impossible to compute the persistence: the grid has ") + row.cells +
                      " cells, too many to number in 32 bits.");
    }
}

TEST(Persistence, AxesOfLengthOneCostNothing) {
    // One element in many axes: one class, made by the origin, whatever the
    // construction; the computation never meets the 2^n cells of a vertex.
    for (const construction how : {construction::top_cells, construction::points})
        for (const std::size_t axes : {std::size_t{14}, std::size_t{40}}) {
            value_grid grid;
            grid.shape.assign(axes, 1);
            grid.values = {vormel::key_of_signed(5)};
            grid.format = vormel::value_format::integer;
            const auto pairs =
                reference::pairs_of(diagram_of(vormel::persistence_of(grid, how, 2)));
            ASSERT_EQ(pairs.size(), 1u);
            EXPECT_EQ(pairs[0].dim, 0);
            EXPECT_EQ(pairs[0].birth, (reference::level{false, 5, 0}));
            EXPECT_EQ(pairs[0].death, reference::never);
            EXPECT_EQ(pairs[0].creator, std::vector<vormel::key>(axes, vormel::cellset::point(0)));
        }
}

TEST(Persistence, RefusesASetThatIsNotClosed) {
    vormel::cellset open_segment(1);
    const vormel::key segment = vormel::cellset::interval(0);
    open_segment.push_row(&segment);
    open_segment.normalize();
    const auto made = vormel::persistence_of(open_segment, 2);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.why().text,
              "Error\nThe persistence is computed only for closed sets: take the closed hull "
              "first.");
}

}  // namespace

// ---------------------------------------------------------------------------
// The command, end to end.

namespace {

using namespace vormeltest;

const std::string ring_pgm = "P2\n3 3\n9\n1 1 1\n1 7 1\n1 1 1\n";
const std::string ring_pairs =
    "0 1 inf (0) x (0) -\n"
    "1 1 7 (2) x (1,2) (1,2) x (1,2)\n";

TEST(PersistenceCommand, ConsoleFileAndStatus) {
    struct row {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        Files written;  // beside the inputs
    };
    const std::string square = cub(2, {"[0,1] x [0,1]", "[3] x [0,1]"});
    const std::string ring_cubes =
        cub(2, {"[0,1] x [0,1]", "[1,2] x [0,1]", "[2,3] x [0,1]", "[0,1] x [1,2]", "[2,3] x [1,2]",
                "[0,1] x [2,3]", "[1,2] x [2,3]", "[2,3] x [2,3]"});
    const std::vector<row> table = {
        {"a picture",
         {"persistence", "ring.pgm"},
         0,
         banner + load("ring.pgm") + "\n" + ring_pairs + timeline,
         {}},
        {"-c is passed over, -o saves the lines",
         {"PERS", "ring.pgm", "-c", "-o", "out.txt"},
         0,
         banner + load("ring.pgm") + saved("out.txt") + "\n" + ring_pairs + timeline,
         {{"out.txt", ring_pairs}}},
        {"values on the points",
         {"Pers", "-V", "ring.pgm", "-b"},
         0,
         banner + load("ring.pgm") + timeline,
         {}},
        {"a set file over Z/3: its classes, born at 0",
         {"persistence", "ring.txt", "-p", "3"},
         0,
         banner + load("ring.txt") + "\n0 0 inf (0) x (0) -\n1 0 inf (1,2) x (2) -\n" + timeline,
         {}},
        {"a set file with a point apart",
         {"persistence", "two.txt"},
         0,
         banner + load("two.txt") + "\n0 0 inf (0) x (0) -\n0 0 inf (3) x (0) -\n" + timeline,
         {}},
        {"a set that is not closed is refused",
         {"persistence", "open.txt"},
         21,
         banner + load("open.txt") +
             "Error\nThe persistence is computed only for closed sets: take the closed hull "
             "first.\n" +
             timeline,
         {}},
    };
    for (const row& r : table) {
        Workdir dir({{"ring.pgm", ring_pgm},
                     {"ring.txt", ring_cubes},
                     {"two.txt", square},
                     {"open.txt", rep(1, {"(0,1)"})}});
        const ProcessResult got = run_vormel(r.args, dir.path);
        EXPECT_EQ(got.exitstatus, r.status) << r.name;
        EXPECT_EQ(masktime(got.out), r.out) << r.name;
        EXPECT_EQ(got.err, "") << r.name;
        const Files files = dir.files();
        for (const auto& [name, bytes] : r.written) {
            ASSERT_TRUE(files.count(name)) << r.name << ": " << name;
            EXPECT_EQ(files.at(name), bytes) << r.name << ": " << name;
        }
    }
}

TEST(PersistenceCommand, ANumberThatIsNoPrimeShowsThePage) {
    std::ifstream page(std::string(VORMEL_SOURCE_DIR) + "/tests/golden/help12.txt");
    const std::string help12((std::istreambuf_iterator<char>(page)),
                             std::istreambuf_iterator<char>());
    ASSERT_FALSE(help12.empty());
    const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
        {{"persistence", "ring.pgm", "-p", "4"}, "vormel: -p '4': not a prime below 2^31.\n"},
        {{"persistence", "ring.pgm", "-p", "2147483648"},
         "vormel: -p '2147483648': not a prime below 2^31.\n"},
        {{"persistence", "ring.pgm", "-p", "x7"}, "vormel: -p 'x7': not a prime below 2^31.\n"},
        {{"persistence", "ring.pgm", "-p"}, "vormel: -p needs a prime.\n"},
    };
    for (const auto& [args, err] : table) {
        Workdir dir({{"ring.pgm", ring_pgm}});
        const ProcessResult got = run_vormel(args, dir.path);
        EXPECT_EQ(got.exitstatus, 12) << describe(args);
        EXPECT_EQ(got.out, banner + help12) << describe(args);
        EXPECT_EQ(got.err, err) << describe(args);
    }
    // The largest prime below 2^31 is taken.
    Workdir dir({{"ring.pgm", ring_pgm}});
    EXPECT_EQ(run_vormel({"persistence", "ring.pgm", "-p", "2147483647"}, dir.path).exitstatus, 0);
}

// The diagram as a real decoder sees it: its size, and marks in the colours
// of dimensions 0 and 1 at the places of the pairs.
TEST(PersistenceCommand, TheDiagramIsAPicture) {
    Workdir dir({{"ring.pgm", ring_pgm}});
    const ProcessResult got = run_vormel({"persistence", "ring.pgm", "-g", "-b"}, dir.path);
    EXPECT_EQ(got.exitstatus, 0);
    EXPECT_EQ(masktime(got.out), banner + load("ring.pgm") + saved("persring.bmp") + timeline);
    const ProcessResult seen = run_python(
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.format, im.size, im.mode)\n"
        "rgb = im.convert('RGB')\n"
        "colours = set(rgb.getdata())\n"
        "print((31, 119, 180) in colours, (255, 127, 14) in colours, (44, 160, 44) in colours)\n"
        // The class born at 1 and filled at 7 sits at the top left corner of
        // the plot: birth the least value, death the greatest.
        "w, h = im.size\n"
        "print(rgb.getpixel((100, h - 1 - (60 + 479))))\n",
        {dir.path + "/persring.bmp"});
    EXPECT_EQ(seen.exitstatus, 0) << seen.err;
    EXPECT_EQ(seen.out, "BMP (600, 600) P\nTrue True False\n(255, 127, 14)\n");
}

}  // namespace
