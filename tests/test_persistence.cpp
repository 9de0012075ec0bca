#include "persistence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "persistence_reference.h"

namespace {

using vormel::construction;
using vormel::value_grid;

const vormel::diagram& diagram_of(const std::variant<vormel::diagram, vormel::refusal>& made) {
    return std::get<vormel::diagram>(made);
}

std::string listing(const vormel::diagram& d) {
    std::ostringstream out;
    vormel::write(out, d);
    return out.str();
}

value_grid grid_of(std::vector<std::uint32_t> shape, std::vector<double> values,
                   vormel::value_format format = vormel::value_format::integer) {
    value_grid g;
    g.shape = std::move(shape);
    g.values = std::move(values);
    g.format = format;
    return g;
}

// Small random grids: few distinct values make many ties.
struct generator {
    const char* name;
    std::vector<std::uint32_t> shape;
    int levels;           // values 0 .. levels-1; 0: reals
    double never_share;   // of the elements NaN
};

TEST(Persistence, MatchesTheFullReductionOnRandomGrids) {
    const std::vector<generator> table = {
        {"a line of ties", {17}, 3, 0},
        {"a line with gaps", {23}, 5, 0.2},
        {"a picture of ties", {6, 7}, 3, 0},
        {"a picture of reals", {8, 5}, 0, 0},
        {"a picture with NaN", {7, 7}, 4, 0.15},
        {"a thin picture", {1, 9}, 4, 0},
        {"a volume of ties", {4, 3, 4}, 3, 0},
        {"a volume of reals", {4, 4, 3}, 0, 0},
        {"a volume with NaN", {3, 4, 4}, 5, 0.2},
        {"four axes", {2, 3, 2, 3}, 3, 0},
        {"four axes with NaN", {3, 2, 2, 3}, 0, 0.1},
    };
    std::mt19937 random(21);
    for (const generator& g : table)
        for (int trial = 0; trial < 6; ++trial) {
            value_grid grid;
            grid.shape = g.shape;
            std::size_t count = 1;
            for (std::uint32_t s : g.shape) count *= s;
            for (std::size_t i = 0; i < count; ++i) {
                double v = g.levels > 0 ? static_cast<double>(random() % g.levels)
                                        : std::uniform_real_distribution<double>(-1, 1)(random);
                if (std::uniform_real_distribution<double>(0, 1)(random) < g.never_share) v = NAN;
                grid.values.push_back(v);
            }
            for (construction how : {construction::top_cells, construction::points})
                for (std::uint32_t p : {2u, 3u}) {
                    const auto fast = reference::pairs_of(diagram_of(vormel::persistence_of(grid, how, p)));
                    const auto slow = reference::persistence(grid, how, p);
                    EXPECT_TRUE(fast == slow)
                        << g.name << " trial " << trial << " p " << p << " points "
                        << (how == construction::points) << ": " << fast.size() << " vs "
                        << slow.size();
                }
        }
}

}  // namespace

namespace {

TEST(Persistence, KnownDiagrams) {
    struct known {
        const char* name;
        value_grid grid;
        construction how;
        std::string pairs;
    };
    const std::vector<known> table = {
        {"a ring whose hole is filled at 7",
         grid_of({3, 3}, {1, 1, 1, 1, 7, 1, 1, 1, 1}),
         construction::top_cells,
         "0 1 inf (0) x (0) -\n"
         "1 1 7 (2) x (1,2) (1,2) x (1,2)\n"},
        // Born at 2, 3 and 0: the one of 3 joins the elder of 2 at 5, which
        // joins the eldest at 9.
        {"components that merge",
         grid_of({5}, {2, 5, 3, 9, 0}),
         construction::points,
         "0 0 inf (4) -\n"
         "0 2 9 (0) (3,4)\n"
         "0 3 5 (2) (1,2)\n"},
    };
    for (const known& k : table)
        EXPECT_EQ(listing(diagram_of(vormel::persistence_of(k.grid, k.how, 2))), k.pairs)
            << k.name;
}

}  // namespace
