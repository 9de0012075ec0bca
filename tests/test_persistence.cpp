#include "persistence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cubical_shapes.h"
#include "diagram_order.h"
#include "diagram_scene.h"
#include "element_values.h"
#include "grid_pairs.h"
#include "homology.h"
#include "persistence_reference.h"
#include "random_grids.h"
#include "run_fixture.h"

namespace {

using reference::random_grid;
using reference::generator;
using reference::random_grids;
using reference::random_values;
using reference::two_53;
using vormel::construction;
using vormel::value_grid;

// Moves the diagram out of a result that the test expects to succeed; a refusal's text goes into
// the failure message. Tests that expect a refusal look at the result itself instead.
vormel::diagram diagram_of(vormel::result<vormel::diagram> made) {
    EXPECT_TRUE(made) << made.why().text;
    return std::move(*made);
}

// The expected texts show the form: dimension, birth, death or inf, creating cell, then destroying
// cell or "-" for a class that never dies.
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

// The superlevel filtration and grids that wrap, against the referee's own
// definitions of them: a table of grids of 1 to 3 axes (and one of 4), each
// with the axes that wrap and the way the threshold goes.
TEST(Persistence, SuperlevelAndWrappedGridsMatchTheFullReduction) {
    using vormel::level_sets;
    struct row {
        generator values;
        std::vector<bool> periodic;
        level_sets sets;
    };
    // Rows made by calls: nested braces here trip a warning of GCC 12.
    const auto up = [](generator g, std::vector<bool> periodic) {
        return row{std::move(g), std::move(periodic), level_sets::sublevel};
    };
    const auto down = [](generator g, std::vector<bool> periodic = {}) {
        return row{std::move(g), std::move(periodic), level_sets::superlevel};
    };
    const std::vector<row> table = {
        up({"a circle of ties", {12}, 3, 0}, {true}),
        up({"a circle with gaps", {9}, 4, 0.2}, {true}),
        up({"a circle of one element", {1}, 2, 0}, {true}),
        up({"a circle of two elements", {2}, 3, 0.2}, {true}),
        up({"a torus of ties", {5, 4}, 3, 0}, {true, true}),
        up({"a torus of reals", {4, 5}, 0, 0.1}, {true, true}),
        up({"a cylinder with gaps", {5, 5}, 4, 0.15}, {true, false}),
        up({"a cylinder along the last axis", {4, 6}, 3, 0}, {false, true}),
        up({"a thin torus", {2, 3}, 3, 0.1}, {true, true}),
        up({"a torus of one row", {6, 1}, 3, 0}, {true, true}),
        up({"a circle across a unit axis", {1, 7}, 3, 0.1}, {false, true}),
        up({"a wrapped unit axis beside a line", {1, 7}, 3, 0}, {true, false}),
        up({"a torus of three axes", {3, 3, 3}, 3, 0}, {true, true, true}),
        up({"a volume wrapped along its middle axis", {3, 4, 3}, 4, 0.1}, {false, true, false}),
        up({"a volume wrapped along two axes", {4, 3, 2}, 0, 0.05}, {true, false, true}),
        up({"a volume with a wrapped unit axis", {3, 1, 4}, 3, 0.1}, {false, true, false}),
        up({"a wrapped volume with a unit axis", {3, 1, 4}, 3, 0}, {true, false, true}),
        up({"four axes wrapped", {2, 2, 2, 3}, 3, 0}, {true, false, true, true}),
        down({"a line from above", {17}, 3, 0}),
        down({"a line with gaps from above", {23}, 5, 0.2}),
        down({"one element from above", {1}, 2, 0}),
        down({"a picture of ties from above", {6, 7}, 3, 0}),
        down({"a picture with infinities from above", {8, 5}, 0, 0.1, vormel::value_format::real,
              0, 0.2}),
        down({"a thin picture from above", {1, 9}, 4, 0}),
        down({"a volume of ties from above", {4, 3, 4}, 3, 0}),
        down({"a volume with gaps from above", {3, 4, 4}, 5, 0.2}),
        down({"four axes from above", {2, 3, 2, 3}, 3, 0.1}),
        down({"a picture at the ends of int64 from above", {5, 6}, 4, 0.1,
              vormel::value_format::integer, vormel::key_of_signed(INT64_MIN)}),
        down({"a picture at the top of uint64 from above", {5, 5}, 4, 0,
              vormel::value_format::unsigned_integer, vormel::key_of_unsigned(UINT64_MAX - 3)}),
        down({"a torus with infinities from above", {5, 4}, 0, 0.1, vormel::value_format::real, 0,
              0.2},
             {true, true}),
        down({"a circle with gaps from above", {11}, 4, 0.2}, {true}),
        down({"a volume wrapped along one axis from above", {3, 3, 4}, 3, 0.1},
             {false, false, true}),
    };
    std::mt19937 random(29);
    for (const row& r : table)
        for (int trial = 0; trial < 8; ++trial) {
            const value_grid grid = random_values(r.values, random);
            const vormel::filtration_options options{r.sets, r.periodic};
            for (construction how : {construction::top_cells, construction::points})
                for (std::uint32_t p : {2u, 3u}) {
                    const auto fast = reference::pairs_of(
                        diagram_of(vormel::persistence_of(grid, how, options, p,
                                                          vormel::thread_count::one())));
                    const auto slow = reference::persistence(grid, how, p, options);
                    EXPECT_EQ(text_of(fast), text_of(slow))
                        << r.values.name << " trial " << trial << " p " << p << " points "
                        << (how == construction::points);
                }
        }
}

// The reduction of grids that wrap, given grids that do not: on grids too
// large for the referee, the pairs of the phases of an unwrapped grid are
// the reference, byte for byte.
TEST(Persistence, TheWholeReductionOfAGridThatDoesNotWrapGivesThePhasesPairs) {
    std::mt19937 random(31);
    const std::vector<generator> table = {
        {"a picture with gaps", {120, 130}, 40, 0.02},
        {"a picture of reals", {90, 100}, 0, 0.01},
        {"a volume of ties", {24, 25, 26}, 6, 0.02},
        {"four axes", {7, 6, 8, 5}, 4, 0.05},
    };
    for (const generator& g : table) {
        const value_grid grid = random_values(g, random);
        const std::vector<bool> none(grid.shape.size(), false);
        for (construction how : {construction::top_cells, construction::points})
            for (std::uint32_t p : {2u, 3u}) {
                const std::string phases = listing(diagram_of(vormel::pairs_of_whole_grid(
                    grid, how, p, vormel::thread_count::one(), vormel::no_progress(),
                    vormel::element_indices::left_out)));
                const std::string whole = listing(diagram_of(vormel::pairs_of_wrapped_grid(
                    grid, how, none, p, vormel::thread_count::one(), vormel::no_progress())));
                EXPECT_EQ(whole, phases)
                    << g.name << " p " << p << " points " << (how == construction::points);
            }
    }
}

// The cell numbers of a grid that passes 32 bits take more bits of an order
// key, its ranks fewer: on small grids made to take as many, the keys of
// never and the cells above 32 bits of a key must give the same pairs,
// elements and all.
TEST(Persistence, WideCellNumbersGiveTheSamePairs) {
    const auto listed = [](const vormel::value_grid& grid, construction how, std::uint32_t p,
                           int cell_bits) {
        const vormel::diagram d = diagram_of(vormel::pairs_of_whole_grid(
            grid, how, p, vormel::thread_count(3), vormel::no_progress(),
            vormel::element_indices::kept, cell_bits));
        std::string elements;
        for (std::uint32_t e : d.elements) elements += ' ' + std::to_string(e);
        return listing(d) + elements;
    };
    for (const random_grid& r : random_grids())
        for (construction how : {construction::top_cells, construction::points})
            for (std::uint32_t p : {2u, 3u}) {
                const std::string narrow = listed(r.grid, how, p, 32);
                for (int bits : {33, 40})
                    EXPECT_EQ(listed(r.grid, how, p, bits), narrow)
                        << r.name << " bits " << bits << " p " << p << " points "
                        << (how == construction::points);
            }
    // With 60 bits for the numbers, 4 are left to the ranks, one of them
    // all set for never: 15 distinct values are ordered, 16 are refused.
    for (int distinct : {15, 16}) {
        std::vector<double> values;
        for (int i = 0; i < 40; ++i) values.push_back(i % distinct);
        const auto made = vormel::pairs_of_whole_grid(
            grid_of({5, 8}, values, vormel::value_format::real), construction::top_cells, 2,
            vormel::thread_count::one(), vormel::no_progress(), vormel::element_indices::left_out,
            60);
        if (distinct == 15) {
            EXPECT_TRUE(made);
            continue;
        }
        ASSERT_FALSE(made);
        EXPECT_EQ(made.why().kind, vormel::refusal_kind::result_too_large);
        EXPECT_EQ(made.why().text,
                  "Impossible to compute the persistence: the grid has 216 cell numbers and 16 "
                  "distinct values, too many to order in 64 bits.");
    }
}

// The values negated, a superlevel filtration is the sublevel one: the same
// pairs with the same cells, each value negated, in the same order. Exact
// for integers, and for reals (+inf and -inf trade places, NaN stays).
TEST(Persistence, SuperlevelIsTheSublevelOfTheValuesNegated) {
    const auto negated = [](value_grid g) {
        for (std::uint64_t& k : g.values) {
            if (vormel::is_real(g.format)) {
                const double v = vormel::real_of_key(k);
                k = vormel::key_of_real(std::isnan(v) ? v : -v);
            } else {
                k = vormel::key_of_signed(-vormel::signed_of_key(k));
            }
        }
        return g;
    };
    const auto minus = [](reference::level v) {
        v.integer = -v.integer;
        v.real = v.real == 0 ? 0 : -v.real;
        return v;
    };
    std::vector<random_grid> grids;
    for (random_grid& r : random_grids()) {
        // Of the integers, those whose negation is one.
        if (r.grid.format == vormel::value_format::unsigned_integer) continue;
        if (r.grid.format == vormel::value_format::integer &&
            std::any_of(r.grid.values.begin(), r.grid.values.end(), [](std::uint64_t k) {
                return vormel::signed_of_key(k) == INT64_MIN;
            }))
            continue;
        grids.push_back(std::move(r));
    }
    std::mt19937 random(30);
    grids.push_back({"a picture with infinities",
                     random_values({"", {7, 6}, 0, 0.1, vormel::value_format::real, 0, 0.3},
                                   random)});
    for (const random_grid& r : grids)
        for (construction how : {construction::top_cells, construction::points})
            for (const std::vector<bool>& periodic :
                 {std::vector<bool>(), std::vector<bool>(r.grid.shape.size(), true)}) {
                const vormel::filtration_options above{vormel::level_sets::superlevel, periodic};
                const vormel::filtration_options below{vormel::level_sets::sublevel, periodic};
                std::vector<reference::pair> want = reference::pairs_of(diagram_of(
                    vormel::persistence_of(negated(r.grid), how, below, 3, vormel::thread_count::one())));
                for (reference::pair& pair : want) {
                    pair.birth = minus(pair.birth);
                    if (!pair.death.never) pair.death = minus(pair.death);
                }
                const std::vector<reference::pair> got = reference::pairs_of(diagram_of(
                    vormel::persistence_of(r.grid, how, above, 3, vormel::thread_count::one())));
                EXPECT_EQ(text_of(got), text_of(want))
                    << r.name << " points " << (how == construction::points) << " wrapped "
                    << !periodic.empty();
            }
}

// A grid of one value wrapped along some axes is the product of circles and
// segments: its classes, all born at that value and never dying, are those
// of that product's homology, over either field and in either construction.
TEST(Persistence, WrappedGridsOfOneValueHaveTheClassesOfTori) {
    struct row {
        const char* name;
        std::vector<std::uint32_t> shape;
        std::vector<bool> periodic;
        std::vector<int> classes;  // by dimension
    };
    const std::vector<row> table = {
        {"a torus", {4, 5}, {true, true}, {1, 2, 1}},
        {"a torus of two by two", {2, 2}, {true, true}, {1, 2, 1}},
        {"a torus of one element", {1, 1}, {true, true}, {1, 2, 1}},
        {"a circle of one element", {1}, {true}, {1, 1}},
        {"a circle", {6}, {true}, {1, 1}},
        {"a cylinder", {6, 4}, {true, false}, {1, 1, 0}},
        {"a circle of one element times a segment", {1, 5}, {true, false}, {1, 1, 0}},
        {"a solid torus of a unit axis", {3, 1, 4}, {false, true, false}, {1, 1, 0, 0}},
        {"a torus of three axes", {3, 3, 3}, {true, true, true}, {1, 3, 3, 1}},
        {"a torus of four axes", {2, 2, 2, 2}, {true, true, true, true}, {1, 4, 6, 4, 1}},
    };
    for (const row& r : table)
        for (construction how : {construction::top_cells, construction::points})
            for (std::uint32_t p : {2u, 3u})
                for (vormel::level_sets sets :
                     {vormel::level_sets::sublevel, vormel::level_sets::superlevel}) {
                    std::size_t count = 1;
                    for (std::uint32_t s : r.shape) count *= s;
                    const vormel::diagram d = diagram_of(vormel::persistence_of(
                        grid_of(r.shape, std::vector<double>(count, 4)), how, {sets, r.periodic},
                        p, vormel::thread_count::one()));
                    std::vector<int> classes(r.shape.size() + 1, 0);
                    for (const vormel::persistence_pair& pair : d.pairs) {
                        EXPECT_EQ(d.value_text(pair.birth), "4") << r.name;
                        EXPECT_EQ(pair.death, vormel::persistence_pair::never) << r.name;
                        ++classes[pair.dim];
                    }
                    EXPECT_EQ(classes, r.classes)
                        << r.name << " p " << p << " points " << (how == construction::points)
                        << " superlevel " << (sets == vormel::level_sets::superlevel);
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
    // A smooth field: its loops run through long chains of apparent squares,
    // the reduction's columns over several batches of the threads.
    {
        const std::vector<std::uint32_t> shape = {32, 34, 30};
        std::vector<double> values;
        for (std::uint32_t i = 0; i < shape[0]; ++i)
            for (std::uint32_t j = 0; j < shape[1]; ++j)
                for (std::uint32_t k = 0; k < shape[2]; ++k)
                    values.push_back(std::sin(0.31 * i) * std::cos(0.27 * j) +
                                     std::sin(0.23 * k + 0.1 * i) +
                                     0.05 * std::uniform_real_distribution<double>(0, 1)(random));
        grids.push_back({"a large smooth volume",
                         grid_of(shape, values, vormel::value_format::real)});
    }
    grids.push_back({"a long line", large({300007}, 20, 0.01)});
    grids.push_back({"a large grid of four axes", large({11, 12, 10, 52}, 30, 0.02)});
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

// The same for the superlevel filtration and a grid that wraps, whose value
// order is sorted over the threads: the large grids of ties, on any number.
TEST(Persistence, FromAboveAndWrappedTheSamePairsOnAnyNumberOfThreads) {
    std::mt19937 random(9);
    const auto large = [&](std::vector<std::uint32_t> shape, int levels) {
        std::size_t count = 1;
        for (std::uint32_t s : shape) count *= s;
        std::vector<double> values(count);
        for (double& v : values)
            v = random() % 50 == 0 ? NAN : static_cast<double>(random() % static_cast<unsigned>(levels));
        return grid_of(std::move(shape), values, vormel::value_format::real);
    };
    const std::vector<random_grid> grids = {{"a large picture", large({301, 300}, 7)},
                                            {"a large volume", large({42, 40, 41}, 50)}};
    for (const random_grid& r : grids)
        for (const vormel::filtration_options& options :
             {vormel::filtration_options{vormel::level_sets::superlevel, {}},
              vormel::filtration_options{vormel::level_sets::superlevel,
                                         std::vector<bool>(r.grid.shape.size(), true)}}) {
            const auto pairs = [&](unsigned threads) {
                return listing(diagram_of(vormel::persistence_of(
                    r.grid, construction::top_cells, options, 2, vormel::thread_count(threads))));
            };
            const std::string one = pairs(1);
            for (unsigned threads : {2u, 7u})
                EXPECT_EQ(pairs(threads), one)
                    << r.name << " wrapped " << !options.periodic.empty() << " threads " << threads;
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

// A grid, its construction, and its pairs over Z/2 as listed; with a
// filtration other than the sublevel one of the grid as it stands.
struct known {
    const char* name;
    value_grid grid;
    construction how;
    std::string pairs;
    vormel::filtration_options options = {};
};

std::string known_listing(const known& k) {
    return listing(
        diagram_of(vormel::persistence_of(k.grid, k.how, k.options, 2, vormel::thread_count::one())));
}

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

// From above, births are the greater values and come first, and a class that
// never dies dies at -inf; +inf enters first, -inf and NaN never. A wrapped
// cell is listed with the coordinates of its lowest vertex: the interval
// that closes a circle of m elements is (m-1,m).
TEST(Persistence, KnownDiagramsFromAboveAndWrapped) {
    const auto real = [](double v) { return vormel::key_of_real(v); };
    const vormel::filtration_options above{vormel::level_sets::superlevel, {}};
    const vormel::filtration_options around{vormel::level_sets::sublevel, {true, true}};
    const std::vector<known> table = {
        {"from above, the younger of 9 and 5 ends at 3", grid_of({5}, {2, 5, 3, 9, 0}),
         construction::points,
         "0 9 -inf (3) -\n"
         "0 5 3 (1) (2,3)\n",
         above},
        {"from above, +inf enters first and NaN never",
         keyed({4}, {real(HUGE_VAL), real(0.5), real(1), real(NAN)}, vormel::value_format::real),
         construction::points,
         "0 inf -inf (0) -\n"
         "0 1 0.5 (2) (1,2)\n",
         above},
        {"from above, -inf never enters",
         keyed({3}, {real(-HUGE_VAL), real(1e300), real(0.25)}, vormel::value_format::real),
         construction::top_cells, "0 1e+300 -inf (1) -\n", above},
        {"from above, the ring is a disk born at its centre",
         grid_of({3, 3}, {1, 1, 1, 1, 7, 1, 1, 1, 1}), construction::top_cells,
         "0 7 -inf (1) x (1) -\n", above},
        {"a circle closed at 3 by the interval (3,4)", grid_of({4}, {0, 1, 2, 3}),
         construction::points,
         "0 0 inf (0) -\n"
         "1 3 inf (3,4) -\n",
         {vormel::level_sets::sublevel, {true}}},
        {"a torus whose hole is filled at 7", grid_of({3, 3}, {1, 1, 1, 1, 7, 1, 1, 1, 1}),
         construction::top_cells,
         "0 1 inf (0) x (0) -\n"
         "1 1 inf (0) x (2,3) -\n"
         "1 1 inf (2,3) x (0) -\n"
         "2 7 inf (1,2) x (1,2) -\n",
         around},
        {"from above, the corners of a torus are one square",
         grid_of({3, 3}, {5, 1, 5, 1, 1, 1, 5, 1, 5}), construction::top_cells,
         "0 5 -inf (0) x (0) -\n"
         "1 1 -inf (0) x (1,2) -\n"
         "1 1 -inf (1,2) x (0) -\n"
         "2 1 -inf (2,3) x (1,2) -\n",
         {vormel::level_sets::superlevel, {true, true}}},
    };
    for (const known& k : table) EXPECT_EQ(known_listing(k), k.pairs) << k.name;
}

// The axes that wrap are one flag per axis of the grid, or none; a grid
// that wraps is refused by its size as the others, its cells counted as
// they are: 2m along an axis of m elements, one of them included.
TEST(Persistence, RefusesWrappedAxesThatAreNotTheGrids) {
    const auto made = vormel::persistence_of(grid_of({3, 3}, std::vector<double>(9, 0)),
                                             construction::top_cells,
                                             {vormel::level_sets::sublevel, {true}}, 2,
                                             vormel::thread_count::one());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.why().kind, vormel::refusal_kind::declined_operand);
    EXPECT_EQ(made.why().text,
              "Impossible to compute the persistence: the grid has 2 axes, and 1 flag tells "
              "which wrap.");
    value_grid huge;
    huge.shape = {70000, 1, 70000};
    const auto refused =
        vormel::persistence_of(huge, construction::points,
                               {vormel::level_sets::sublevel, {true, true, false}}, 2,
                               vormel::thread_count::one());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.why().text,
              "Impossible to compute the persistence: the grid has 39199720000 cells, too many "
              "to number in 32 bits.");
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

// --- the diagram's picture ---------------------------------------------------

namespace drawing = vormel::drawing;

// One class of a diagram made by hand: its dimension, and its birth and
// death as indices of the values (death never for a class that never dies).
struct drawn_class {
    int dim;
    std::uint32_t birth, death;
};

// The diagram of the classes over values given by their keys, increasing;
// the picture reads no cells.
vormel::diagram drawn_diagram(vormel::value_format format, std::vector<std::uint64_t> keys,
                              const std::vector<drawn_class>& classes) {
    vormel::diagram d;
    d.embedding = 1;
    d.format = format;
    d.values = std::move(keys);
    d.cells = {vormel::key{0}};
    for (const drawn_class& c : classes)
        d.pairs.push_back(
            {c.dim, c.birth, c.death, 0,
             c.death == vormel::persistence_pair::never ? vormel::persistence_pair::never : 0});
    vormel::sort_pairs(d);
    return d;
}

// The pixels inside the frame of each panel, in the order of the panels.
struct plot_box {
    int left, top, right, bottom;
};
std::vector<plot_box> plots_of(const drawing::scene& s) {
    std::vector<const drawing::line*> frame;
    for (const drawing::line& l : s.lines)
        if (l.role == drawing::role::frame) frame.push_back(&l);
    std::vector<plot_box> plots;
    // Each frame is its top, bottom, left and right line.
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4)
        plots.push_back(
            {frame[i]->x0 + 1, frame[i]->y0 + 1, frame[i]->x1 - 1, frame[i + 1]->y0 - 1});
    return plots;
}

// The first and last pixel a text covers along its run.
std::pair<int, int> run_of(const drawing::text& t) {
    const int start = t.at == drawing::text::start    ? t.x
                      : t.at == drawing::text::middle ? t.x - t.length() / 2
                                                      : t.x - t.length();
    return {start, start + t.length() - 1};
}

// The ticks of one axis of the first panel: where each stands across the
// axis (x for birth, y for death) and its value read back from its label.
std::vector<std::pair<double, long double>> ticks_of(const drawing::scene& s, bool birth) {
    const plot_box plot = plots_of(s).at(0);
    std::vector<std::pair<double, long double>> ticks;
    for (const drawing::text& t : s.texts) {
        if (t.role != drawing::role::tick) continue;
        const bool below = t.y > plot.bottom && t.x >= plot.left - 1 && t.x <= plot.right + 1;
        const bool left = t.x < plot.left && t.y + 7 * t.dot / 2 >= plot.top - 1 &&
                          t.y + 7 * t.dot / 2 <= plot.bottom + 1;
        if (birth ? below : left)
            ticks.push_back(
                {birth ? t.x : t.y + 7 * t.dot / 2, std::strtold(t.s.c_str(), nullptr)});
    }
    return ticks;
}

// Whether the values are k times a step of 1, 2 or 5 times a power of ten,
// for k in a run.
bool round_steps(const std::vector<std::pair<double, long double>>& ticks) {
    if (ticks.size() < 2) return false;
    const long double step = ticks[1].second - ticks[0].second;
    if (!(step > 0)) return false;
    const long double leading = step / std::pow(10.0L, std::floor(std::log10(step)));
    bool round = false;
    for (long double m : {1.0L, 2.0L, 5.0L, 10.0L}) round |= std::fabs(leading - m) < 1e-6L;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const long double gap = ticks[i].second - ticks[i - 1].second;
        round &= std::fabs(gap - step) <= step * 1e-9L;
        round &= std::fabs(std::remainder(ticks[i].second, step)) <= step * 1e-6L;
    }
    return round;
}

// Where value v stands across an axis by its first and last ticks.
double by_ticks(const std::vector<std::pair<double, long double>>& ticks, long double v) {
    const auto& [p0, t0] = ticks.front();
    const auto& [p1, t1] = ticks.back();
    return p0 + static_cast<double>((v / 2 - t0 / 2) / (t1 / 2 - t0 / 2)) * (p1 - p0);
}

// Values of every format and span: the ticks are round values along both
// axes, and a mark stands where its birth and death are by the ticks (so that
// spans beyond the doubles and integers beyond 2^53 are placed exactly), the
// class that never dies above the plot. No text leaves the page.
TEST(DiagramPicture, TicksAreRoundAndAgreeWithTheMarks) {
    using vormel::persistence_pair;
    using vormel::value_format;
    const auto real = [](double v) { return vormel::key_of_real(v); };
    const auto signed_key = [](std::int64_t v) { return vormel::key_of_signed(v); };
    const auto thousandths = [](std::int64_t v) { return vormel::key_of_signed(v); };
    struct row {
        const char* name;
        value_format format;
        std::vector<std::uint64_t> keys;
        std::vector<long double> values;  // the keys' values
        std::uint32_t birth, death;       // of the class that dies
    };
    const std::int64_t two_62 = std::int64_t{1} << 62;
    const std::vector<row> table = {
        {"grey levels",
         value_format::integer,
         {signed_key(0), signed_key(3), signed_key(200), signed_key(255)},
         {0, 3, 200, 255},
         1,
         2},
        {"reals near the greatest double",
         value_format::real,
         {real(-1.7e308), real(0), real(1e308), real(1.7e308)},
         {-1.7e308L, 0, 1e308L, 1.7e308L},
         1,
         2},
        {"int64 at 2^62, one apart",
         value_format::integer,
         {signed_key(two_62), signed_key(two_62 + 1), signed_key(two_62 + 3)},
         {static_cast<long double>(two_62), static_cast<long double>(two_62 + 1),
          static_cast<long double>(two_62 + 3)},
         1,
         2},
        {"the ends of int64",
         value_format::integer,
         {signed_key(INT64_MIN), signed_key(0), signed_key(3), signed_key(INT64_MAX)},
         {static_cast<long double>(INT64_MIN), 0, 3, static_cast<long double>(INT64_MAX)},
         1,
         3},
        {"the ends of uint64",
         value_format::unsigned_integer,
         {0, UINT64_MAX / 2, UINT64_MAX - 1, UINT64_MAX},
         {0, static_cast<long double>(UINT64_MAX / 2), static_cast<long double>(UINT64_MAX - 1),
          static_cast<long double>(UINT64_MAX)},
         1,
         3},
        {"reals of a billionth",
         value_format::real,
         {real(1e-9), real(2e-9), real(5e-9)},
         {1e-9L, 2e-9L, 5e-9L},
         1,
         2},
        {"thousandths",
         value_format::thousandths,
         {thousandths(250), thousandths(1500), thousandths(2750)},
         {0.25L, 1.5L, 2.75L},
         1,
         2},
        {"one value", value_format::integer, {signed_key(7)}, {7}, 0, persistence_pair::never},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        std::vector<drawn_class> classes = {{0, 0, persistence_pair::never}};
        if (r.death != persistence_pair::never) classes.push_back({0, r.birth, r.death});
        const drawing::scene s = drawing::scene_of(drawn_diagram(r.format, r.keys, classes));
        const plot_box plot = plots_of(s).at(0);
        const auto across = ticks_of(s, true), up = ticks_of(s, false);
        EXPECT_TRUE(round_steps(across));
        ASSERT_EQ(across.size(), up.size());
        for (std::size_t i = 0; i < up.size(); ++i) EXPECT_EQ(up[i].second, across[i].second);
        for (const drawing::mark& m : s.marks) {
            if (m.kind != drawing::mark::plot) continue;
            EXPECT_NEAR(m.x, by_ticks(across, r.values[m.birth]), 1.0) << m.birth;
            if (m.death == persistence_pair::never)
                EXPECT_LT(m.y, plot.top - 10);
            else
                EXPECT_NEAR(m.y, by_ticks(up, r.values[m.death]), 1.0) << m.death;
        }
        for (const drawing::text& t : s.texts) {
            if (t.upward) continue;
            const auto [first, last] = run_of(t);
            EXPECT_GE(first, 0) << t.s;
            EXPECT_LT(last, s.width) << t.s;
        }
    }
}

// A class born at -inf stands at the very start of the axis, apart from a
// class born at the least finite value, which would else hide it.
TEST(DiagramPicture, AnInfiniteBirthStandsApart) {
    using vormel::persistence_pair;
    const auto real = [](double v) { return vormel::key_of_real(v); };
    const drawing::scene s = drawing::scene_of(drawn_diagram(
        vormel::value_format::real, {real(-HUGE_VAL), real(0.5), real(1), real(2)},
        {{0, 0, persistence_pair::never}, {0, 1, persistence_pair::never}, {0, 2, 3}}));
    std::vector<const drawing::mark*> endless;
    for (const drawing::mark& m : s.marks)
        if (m.kind == drawing::mark::plot && m.death == persistence_pair::never)
            endless.push_back(&m);
    ASSERT_EQ(endless.size(), 2u);
    EXPECT_EQ(endless[0]->y, endless[1]->y);
    EXPECT_GT(std::abs(endless[0]->x - endless[1]->x), endless[0]->radius + endless[1]->radius + 1);
    EXPECT_EQ(std::min(endless[0]->x, endless[1]->x), plots_of(s).at(0).left);
}

// Classes of three dimensions at the same places and near each other: each
// dimension has its own panel, every distinct (birth, death) a mark whose
// centre shows in its dimension's colour, no pixel of a dimension's colours
// outside its panel (so that no mark of one dimension can hide one of
// another), and more classes make a larger mark.
TEST(DiagramPicture, EveryClassShowsAndNoDimensionHidesAnother) {
    using vormel::persistence_pair;
    std::vector<std::uint64_t> keys;
    for (std::int64_t v = 0; v <= 10; ++v) keys.push_back(vormel::key_of_signed(v));
    const std::uint32_t never = persistence_pair::never;
    const vormel::diagram d = drawn_diagram(vormel::value_format::integer, keys,
                                            {{0, 0, never},
                                             {0, 0, 10},
                                             {0, 0, 10},
                                             {0, 0, 10},
                                             {0, 1, 10},
                                             {0, 2, 5},
                                             {1, 0, 10},
                                             {1, 1, 10},
                                             {1, 1, 10},
                                             {1, 2, 6},
                                             {1, 2, 5},
                                             {2, 2, 5}});
    const drawing::scene s = drawing::scene_of(d);
    const vormel::palette_picture picture = vormel::picture_of(d);
    ASSERT_EQ(picture.width, s.width);
    ASSERT_EQ(picture.height, s.height);
    const auto at = [&](int x, int y) -> int {
        return picture.pixels[static_cast<std::size_t>(picture.height - 1 - y) * picture.width + x];
    };
    const std::vector<plot_box> plots = plots_of(s);
    ASSERT_EQ(plots.size(), 3u);

    std::map<std::tuple<int, std::string, std::string>, std::uint64_t> marks;
    std::map<std::uint64_t, double> radius;
    std::vector<int> swatches;
    std::vector<std::uint64_t> sizes;
    for (const drawing::mark& m : s.marks) {
        if (m.kind == drawing::mark::swatch) swatches.push_back(m.dim);
        if (m.kind == drawing::mark::size) sizes.push_back(m.classes);
        if (m.kind != drawing::mark::plot) continue;
        const std::string birth = d.value_text(m.birth),
                          death = m.death == never ? "inf" : d.value_text(m.death);
        EXPECT_TRUE(marks.insert({{m.dim, birth, death}, m.classes}).second);
        EXPECT_EQ(at(m.x, m.y), drawing::full_ink(m.dim)) << m.dim << " " << birth << " " << death;
        const plot_box& plot = plots[m.dim];
        EXPECT_TRUE(m.x >= plot.left && m.x <= plot.right && m.y <= plot.bottom);
        radius[m.classes] = m.radius;
    }
    const std::map<std::tuple<int, std::string, std::string>, std::uint64_t> expected = {
        {{0, "0", "inf"}, 1}, {{0, "0", "10"}, 3}, {{0, "1", "10"}, 1},
        {{0, "2", "5"}, 1},   {{1, "0", "10"}, 1}, {{1, "1", "10"}, 2},
        {{1, "2", "6"}, 1},   {{1, "2", "5"}, 1},  {{2, "2", "5"}, 1}};
    EXPECT_EQ(marks, expected);
    EXPECT_LT(radius.at(1), radius.at(2));
    EXPECT_LT(radius.at(2), radius.at(3));
    EXPECT_EQ(swatches, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{1, 3}));

    // Below the legend, the colours of a dimension stand only around its plot.
    const int legend_bottom = plots[0].top - 60;
    for (int y = legend_bottom; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const int ink = at(x, y);
            if (ink < drawing::first_dimension) continue;
            const int dim = (ink - drawing::first_dimension) % drawing::dimension_colours;
            ASSERT_LT(dim, 3);
            const plot_box& plot = plots[dim];
            EXPECT_TRUE(x >= plot.left - 13 && x <= plot.right + 13 && y >= plot.top - 60 &&
                        y <= plot.bottom + 13)
                << "H" << dim << " at " << x << ", " << y;
        }
}

}  // namespace

namespace {

// The number of classes in each dimension of a set's pairs.
std::vector<int> classes_of(const vormel::diagram& d) {
    // One slot for each dimension from 0 to the embedding number, so dimensions without classes
    // stay in the result as zeros.
    std::vector<int> count(d.embedding + 1, 0);
    for (const vormel::persistence_pair& p : d.pairs) {
        // A set has no values at which something could be filled later, so every listed class must
        // live forever and have no destroyer.
        EXPECT_EQ(p.death, vormel::persistence_pair::never);
        EXPECT_EQ(p.destroyer, vormel::persistence_pair::never);
        ++count[p.dim];
    }
    return count;
}

// Over Z/p, dimension d counts the free part of H_d and the torsion
// coefficients divisible by p of H_d and of H_(d-1).
std::vector<int> betti_over(const vormel::homology& h, long long p) {
    // For H_1 = Z + Z/2 and H_2 = 0, p = 2 gives 1 + 1 = 2 classes in dimension 1 and 0 + 1 = 1 in
    // dimension 2. With p = 3 the coefficient 2 is not divisible, leaving 1 and 0.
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
    // The Klein bottle must stay the first row: the checks after the loop reach it as table[0].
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
        // Stops here on a refusal, because the groups are read through *h below.
        ASSERT_TRUE(h) << name;
        // 2 divides the Klein bottle's torsion coefficient and 3 does not, so the two fields give
        // different counts for the same set.
        for (std::uint32_t p : {2u, 3u}) {
            const vormel::diagram d = diagram_of(vormel::persistence_of(set, p));
            EXPECT_EQ(classes_of(d), betti_over(*h, p)) << name << " over Z/" << p;
            for (const vormel::persistence_pair& pair : d.pairs) {
                int dim = 0;
                // A pair stores the number of its creating cell; d.cell turns that into the row of
                // keys, one per axis.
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
        // Runs through 1 to 4 axes, ten sets of each; with the Klein bottle that makes 41 sets.
        const int n = 1 + round % 4;
        sets.push_back(shapes::random_closed(random, n, n <= 2 ? 4 : 3, {0.1, 0.3, 0.5, 0.5, 0.4}));
    }
    for (const vormel::cellset& set : sets)
        for (std::uint32_t p : {2u, 3u}) {
            const std::vector<reference::pair> want = reference::persistence(set, p);
            const std::vector<reference::pair> got =
                reference::pairs_of(diagram_of(vormel::persistence_of(set, p)));
            // The pairs themselves are compared here, in order; text_of serves only the failure
            // message.
            EXPECT_EQ(got, want) << "over Z/" << p << ", embedding number " << set.embedding
                                 << "\ngot:\n"
                                 << text_of(got) << "want:\n"
                                 << text_of(want);
        }
}

TEST(Persistence, RefusesAGridWhoseCellsHaveNoNumbers) {
    // Refused from the shape alone: the values are not looked at. Axes of
    // length 1 are set aside first, so that they cost nothing. Up to three
    // axes the numbers may pass 32 bits, while the vertices stay below 2^31.
    struct row {
        std::vector<std::uint32_t> shape;
        construction how;
        const char* why;
    };
    const std::vector<row> table = {
        {{70000, 70000}, construction::top_cells,
         "19600280001 cells on 4900140001 vertices, too many to number."},
        {{1, 70000, 1, 70000, 1}, construction::points,
         "19599720001 cells on 4900000000 vertices, too many to number."},
        {{1300, 1300, 1300}, construction::top_cells,
         "17596287801 cells on 2202073901 vertices, too many to number."},
        {{300, 300, 300, 300}, construction::points,
         "128738157601 cells, too many to number in 32 bits."},
        {std::vector<std::uint32_t>(13, 2), construction::top_cells,
         "1220703125 cells, too many to number in 32 bits."},
        {std::vector<std::uint32_t>(20, 2), construction::points,
         "3486784401 cells, too many to number in 32 bits."},
    };
    for (const auto& row : table) {
        value_grid huge;
        huge.shape = std::vector<std::uint32_t>(row.shape);
        const auto made = vormel::persistence_of(huge, row.how, 2);
        ASSERT_FALSE(made) << row.why;
        EXPECT_EQ(made.why().text,
                  std::string("Impossible to compute the persistence: the grid has ") + row.why);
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
    // A row has one key per axis; in embedding 1 the address of a single key is a whole row. The
    // end points (0) and (1) are left out, which is what makes the set not closed.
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

// The same ring as in KnownDiagrams, as a text picture: eight elements of 1 around a 7, with 9 as
// the greatest value allowed.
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
        std::string err = {};
    };
    std::ifstream page(std::string(VORMEL_SOURCE_DIR) + "/tests/golden/help12.txt");
    const std::string help12((std::istreambuf_iterator<char>(page)),
                             std::istreambuf_iterator<char>());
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
        {"from above, saved",
         {"persistence", "-s", "ring.pgm", "-o"},
         0,
         banner + load("ring.pgm") + saved("persring.txt") + "\n0 7 -inf (1) x (1) -\n" +
             timeline,
         {{"persring.txt", "0 7 -inf (1) x (1) -\n"}}},
        {"wrapped along both axes",
         {"persistence", "ring.pgm", "-w"},
         0,
         banner + load("ring.pgm") + "\n0 1 inf (0) x (0) -\n1 1 inf (0) x (2,3) -\n" +
             "1 1 inf (2,3) x (0) -\n2 7 inf (1,2) x (1,2) -\n" + timeline,
         {}},
        {"wrapped along the axis across, from above, on the points",
         {"persistence", "ring.pgm", "-w", "0", "-S", "-V"},
         0,
         banner + load("ring.pgm") + "\n0 7 -inf (1) x (1) -\n1 1 -inf (2,3) x (0) -\n" +
             timeline,
         {}},
        {"an axis the picture does not have",
         {"persistence", "ring.pgm", "-w", "1,2", "-o"},
         12,
         banner + load("ring.pgm") + help12,
         {},
         "vormel: -w '1,2': the grid of 2 axes has no axis 2: they are numbered from 0.\n"},
        {"a set file cannot wrap",
         {"persistence", "ring.txt", "-w"},
         12,
         banner + load("ring.txt") + help12,
         {},
         "vormel: -w wraps the axes of a picture or an array, not of the set file ring.txt.\n"},
        {"a set file from above: its classes never die, toward -inf",
         {"persistence", "ring.txt", "-s"},
         0,
         banner + load("ring.txt") + "\n0 0 -inf (0) x (0) -\n1 0 -inf (1,2) x (2) -\n" +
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
        EXPECT_EQ(got.err, r.err) << r.name;
        const Files files = dir.files();
        for (const auto& [name, bytes] : r.written) {
            ASSERT_TRUE(files.count(name)) << r.name << ": " << name;
            EXPECT_EQ(files.at(name), bytes) << r.name << ": " << name;
        }
    }
    // The other commands pass -s and -w over, whatever follows -w.
    Workdir dir({{"two.txt", square}});
    const ProcessResult plain = run_vormel({"closedhull", "two.txt"}, dir.path);
    const ProcessResult passed = run_vormel({"closedhull", "two.txt", "-s", "-w", "5"}, dir.path);
    EXPECT_EQ(passed.exitstatus, 0);
    EXPECT_EQ(masktime(passed.out), masktime(plain.out));
    EXPECT_EQ(passed.err, "");
}

TEST(PersistenceCommand, ANumberThatIsNoPrimeShowsThePage) {
    std::ifstream page(std::string(VORMEL_SOURCE_DIR) + "/tests/golden/help12.txt");
    // The extra parentheses around the first iterator are needed: without them C++ reads the line
    // as the declaration of a function.
    const std::string help12((std::istreambuf_iterator<char>(page)),
                             std::istreambuf_iterator<char>());
    // An unreadable page would give an empty string; this reports it before any output is
    // compared.
    ASSERT_FALSE(help12.empty());
    // A composite number, 2^31 itself as the first number past the bound, text that is no number,
    // and an option with no value after it.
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
        // The help page goes to standard output after the banner; the reason goes to standard
        // error.
        EXPECT_EQ(got.out, banner + help12) << describe(args);
        EXPECT_EQ(got.err, err) << describe(args);
    }
    // The largest prime below 2^31 is taken.
    Workdir dir({{"ring.pgm", ring_pgm}});
    EXPECT_EQ(run_vormel({"persistence", "ring.pgm", "-p", "2147483647"}, dir.path).exitstatus, 0);
}

// A grey picture whose diagram has classes of dimensions 0 and 1 born and
// filled at the same values (2 and 3), classes of one dimension near each
// other, and two classes at one point (born at 0, filled at 1).
const std::string mixed_pgm =
    "P2\n6 6\n9\n1 3 2 4 4 4\n1 3 3 3 4 0\n3 3 1 1 2 1\n2 0 1 1 3 0\n1 3 2 3 4 3\n1 0 0 3 0 4\n";

// The diagram in its three formats as real decoders see them: Pillow opens
// the BMP and the PNG, which hold the same pixels, and the SVG is parsed.
// The SVG's marks are the classes of the listing, one mark per distinct
// (dimension, birth, death); each shows in its dimension's colour at its
// centre in the PNG, marks of different dimensions share no pixel, a point
// of two classes has the larger mark, and the ticks are round values, each
// on both axes of both panels.
TEST(PersistenceCommand, TheDiagramInEachFormat) {
    Workdir dir({{"mixed.pgm", mixed_pgm}});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"persistence", "mixed.pgm", "-g", "-o", "pairs.txt", "-b"},
          {"persistence", "mixed.pgm", "-g", "d.png", "-b"},
          {"persistence", "mixed.pgm", "-g", "d.svg", "-b"}}) {
        const ProcessResult got = run_vormel(args, dir.path);
        EXPECT_EQ(got.exitstatus, 0) << describe(args);
        EXPECT_EQ(got.err, "") << describe(args);
    }
    const ProcessResult seen = run_python(
        "import collections, math, sys, xml.etree.ElementTree as ET\n"
        "from PIL import Image\n"
        "d = sys.argv[1] + '/'\n"
        "bmp, png = Image.open(d + 'persmixed.bmp'), Image.open(d + 'd.png')\n"
        "print(bmp.format, bmp.mode, png.format, png.mode)\n"
        "rgb = png.convert('RGB')\n"
        "print(bmp.size == png.size, list(bmp.convert('RGB').getdata()) == list(rgb.getdata()))\n"
        "svg = ET.parse(d + 'd.svg').getroot()\n"
        "ns = '{http://www.w3.org/2000/svg}'\n"
        "print((int(svg.get('width')), int(svg.get('height'))) == png.size)\n"
        "listed = collections.Counter(tuple(l.split()[:3]) for l in open(d + 'pairs.txt'))\n"
        "marks = [c for c in svg.iter(ns + 'circle') if c.get('class') == 'mark']\n"
        "key = lambda m: (m.get('data-dim'), m.get('data-birth'), m.get('data-death'))\n"
        "shown = {key(m): int(m.get('data-classes')) for m in marks}\n"
        "print(len(marks) == len(shown), shown == dict(listed), len(shown))\n"
        "print(('0', '2', '3') in shown, ('1', '2', '3') in shown)\n"
        "colour = lambda m: tuple(int(m.get('stroke')[i:i + 2], 16) for i in (1, 3, 5))\n"
        "centre = lambda m: (float(m.get('cx')), float(m.get('cy')))\n"
        "print(all(rgb.getpixel(tuple(int(v) for v in centre(m))) == colour(m) for m in marks))\n"
        "print(sorted({(m.get('data-dim'), colour(m)) for m in marks}))\n"
        "print(all(math.dist(centre(a), centre(b)) > float(a.get('r')) + float(b.get('r'))\n"
        "          for a in marks for b in marks if a.get('data-dim') != b.get('data-dim')))\n"
        "r = {key(m): float(m.get('r')) for m in marks}\n"
        "print(r[('0', '0', '1')] > r[('0', '0', '2')] == r[('0', '0', '3')])\n"
        "ticks = [float(t.text) for t in svg.iter(ns + 'text') if t.get('class') == 'tick']\n"
        "values = sorted(set(ticks))\n"
        "steps = {round(b - a, 9) for a, b in zip(values, values[1:])}\n"
        "step = steps.pop()\n"
        "lead = step / 10 ** math.floor(math.log10(step))\n"
        "print(not steps, round(lead, 6) in (1, 2, 5), all(ticks.count(v) == 4 for v in values))\n",
        {dir.path});
    EXPECT_EQ(seen.exitstatus, 0) << seen.err;
    EXPECT_EQ(seen.out,
              "BMP P PNG P\n"
              "True True\n"
              "True\n"
              "True True 8\n"
              "True True\n"
              "True\n"
              "[('0', (31, 119, 180)), ('1', (255, 127, 14))]\n"
              "True\n"
              "True\n"
              "True True True\n");
}

// The format follows the name's extension, in any case; a name without one
// takes ".bmp" as before, a name with another is refused with the page
// before anything is read, and no file is written.
TEST(PersistenceCommand, TheDiagramsNameChoosesItsFormat) {
    std::ifstream page(std::string(VORMEL_SOURCE_DIR) + "/tests/golden/help12.txt");
    const std::string help12((std::istreambuf_iterator<char>(page)),
                             std::istreambuf_iterator<char>());
    const std::string png_head = "\x89PNG\r\n\x1a\n", svg_head = "<?xml", bmp_head = "BM";
    struct row {
        std::vector<std::string> args;
        std::string file, head;  // the file written and its first bytes; none when refused
        std::string err;
    };
    const std::vector<row> table = {
        {{"persistence", "ring.pgm", "-g", "-b"}, "persring.bmp", bmp_head, ""},
        {{"persistence", "ring.pgm", "-g", "d", "-b"}, "d.bmp", bmp_head, ""},
        {{"persistence", "ring.pgm", "-g", "d.bmp", "-b"}, "d.bmp", bmp_head, ""},
        {{"persistence", "ring.pgm", "-g", "D.PNG", "-b"}, "D.PNG", png_head, ""},
        {{"persistence", "ring.pgm", "-g", "a.b.svg", "-b"}, "a.b.svg", svg_head, ""},
        {{"persistence", "ring.pgm", "-g", "sub.v2/d", "-b"}, "sub.v2/d.bmp", bmp_head, ""},
        {{"persistence", "ring.pgm", "-g", "d.jpg", "-b"},
         "",
         "",
         "vormel: -g 'd.jpg': the diagram is drawn as a .bmp, .png or .svg file.\n"},
        {{"persistence", "-g", "d.png.txt", "ring.pgm"},
         "",
         "",
         "vormel: -g 'd.png.txt': the diagram is drawn as a .bmp, .png or .svg file.\n"},
    };
    for (const row& r : table) {
        Workdir dir({{"ring.pgm", ring_pgm}, {"sub.v2/keep", ""}});
        const ProcessResult got = run_vormel(r.args, dir.path);
        EXPECT_EQ(got.err, r.err) << describe(r.args);
        Files files = dir.files();
        files.erase("ring.pgm");
        files.erase("sub.v2/keep");
        if (r.file.empty()) {
            EXPECT_EQ(got.exitstatus, 12) << describe(r.args);
            EXPECT_EQ(got.out, banner + help12) << describe(r.args);
            EXPECT_TRUE(files.empty()) << describe(r.args);
            continue;
        }
        EXPECT_EQ(got.exitstatus, 0) << describe(r.args);
        EXPECT_EQ(masktime(got.out), banner + load("ring.pgm") + saved(r.file) + timeline)
            << describe(r.args);
        ASSERT_EQ(files.size(), 1u) << describe(r.args);
        ASSERT_TRUE(files.count(r.file)) << describe(r.args);
        EXPECT_EQ(files.at(r.file).substr(0, r.head.size()), r.head) << describe(r.args);
    }
}

}  // namespace
