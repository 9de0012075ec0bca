#include "persistence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cubical_shapes.h"
#include "persistence_reference.h"
#include "vrxhomology.h"

namespace {

using vormel::construction;
using vormel::value_grid;

vormel::diagram diagram_of(std::variant<vormel::diagram, vormel::refusal> made) {
    return std::get<vormel::diagram>(std::move(made));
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
        {"a hollow cube whose cavity fills at 4",
         grid_of({3, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1,
                             1, 1, 1, 1, 1, 1, 1, 1, 1}),
         construction::top_cells,
         "0 1 inf (0) x (0) x (0) -\n"
         "2 1 4 (2) x (1,2) x (1,2) (1,2) x (1,2) x (1,2)\n"},
        {"a ring of points closed at 2 and filled at 3",
         grid_of({3, 3}, {0, 1, 0, 1, 3, 1, 0, 1, 2}),
         construction::points,
         "0 0 1 (0) x (2) (0) x (1,2)\n"
         "0 0 1 (2) x (0) (1,2) x (0)\n"
         "0 0 inf (0) x (0) -\n"
         "1 2 3 (2) x (1,2) (1,2) x (1,2)\n"},
    };
    for (const known& k : table)
        EXPECT_EQ(listing(diagram_of(vormel::persistence_of(k.grid, k.how, 2))), k.pairs)
            << k.name;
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
std::vector<int> betti_over(const VRXhomology& h, long long p) {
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
    const std::vector<std::pair<const char*, VRXflatcells>> table = {
        {"a Klein bottle", shapes::turned_loop(2)},
        {"a torus", shapes::turned_loop(4)},
        {"the surface of a unit cube",
         shapes::closure_of(3, {{VRXflatcells::interval(0), VRXflatcells::interval(0),
                                  VRXflatcells::point(0)},
                                 {VRXflatcells::interval(0), VRXflatcells::interval(0),
                                  VRXflatcells::point(1)},
                                 {VRXflatcells::interval(0), VRXflatcells::point(0),
                                  VRXflatcells::interval(0)},
                                 {VRXflatcells::interval(0), VRXflatcells::point(1),
                                  VRXflatcells::interval(0)},
                                 {VRXflatcells::point(0), VRXflatcells::interval(0),
                                  VRXflatcells::interval(0)},
                                 {VRXflatcells::point(1), VRXflatcells::interval(0),
                                  VRXflatcells::interval(0)}})},
        {"two points and a segment",
         shapes::closure_of(1, {{VRXflatcells::point(5)}, {VRXflatcells::interval(0)}})},
    };
    for (const auto& [name, set] : table) {
        const std::optional<VRXhomology> h = VRXhomology::of(set);
        ASSERT_TRUE(h) << name;
        for (std::uint32_t p : {2u, 3u}) {
            const vormel::diagram d = diagram_of(vormel::persistence_of(set, p));
            EXPECT_EQ(classes_of(d), betti_over(*h, p)) << name << " over Z/" << p;
            for (const vormel::persistence_pair& pair : d.pairs) {
                int dim = 0;
                for (int i = 0; i < d.embedding; ++i)
                    dim += VRXflatcells::is_open(d.cell(pair.creator)[i]);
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

TEST(Persistence, RefusesASetThatIsNotClosed) {
    VRXflatcells open_segment(1);
    const VRXflatcells::key segment = VRXflatcells::interval(0);
    open_segment.push_row(&segment);
    open_segment.normalize();
    const auto made = vormel::persistence_of(open_segment, 2);
    ASSERT_TRUE(std::holds_alternative<vormel::refusal>(made));
    EXPECT_EQ(std::get<vormel::refusal>(made).lines,
              (std::vector<std::string>{
                  "Error",
                  "The persistence is computed only for closed sets: take the closed hull "
                  "first."}));
}

}  // namespace
