/*
 * Checks the homology and Smith form code against answers written by hand and against a second
 * computation in the reference namespace. Small builders turn cell texts, unit cubes and shifted
 * copies into sets; homology_text runs homology_of on a set and turns the groups, or a refusal,
 * into text to compare. The random tests use fixed seeds, and several count the cases they met, so
 * that a run on trivial sets alone fails. The Smith form tests give the same matrix densely to the
 * reference and by columns to smith_form.
 */
#include "homology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "chain_complex.h"
#include "checked_arithmetic.h"
#include "console.h"
#include "cubical_shapes.h"
#include "homology_reference.h"
#include "smith_form.h"

namespace {

using key = vormel::key;
using row = std::vector<key>;
using strings = std::vector<std::string>;

// A cell from its text, "[0,1] x [2]" or "(0,1) x (2)": a pair is an interval.
row cell(const std::string& text) {
    row r;
    std::size_t at = 0;
    // Each bracket pair is one factor, whichever kind of bracket it has. For "[0,1] x [2]" the
    // first pass cuts out "0,1", where stoi stops at the comma and gives interval(0); the second
    // cuts out "2" and gives point(2). The upper end of an interval is not read.
    while ((at = text.find_first_of("([", at)) != std::string::npos) {
        const std::size_t end = text.find_first_of(")]", at);
        const std::string inside = text.substr(at + 1, end - at - 1);
        const int k = std::stoi(inside);
        r.push_back(inside.find(',') == std::string::npos ? vormel::cellset::point(k)
                                                          : vormel::cellset::interval(k));
        at = end;
    }
    return r;
}

using shapes::closure_of;

// The rows are a vector of row, so the inner call picks the overload brought in from shapes and
// does not call itself.
vormel::cellset closure_of(int n, const strings& cells) {
    std::vector<row> rows;
    for (const std::string& c : cells) rows.push_back(cell(c));
    return closure_of(n, rows);
}

// The cells of a cubical set file.
vormel::cellset read_cubical(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    std::vector<row> cells;
    while (std::getline(in, line)) {
        if (line.rfind("Space Dimension", 0) == 0) n = std::stoi(line.substr(line.find(':') + 1));
        if (!line.empty() && line[0] == '[') cells.push_back(cell(line));
    }
    return closure_of(n, cells);
}

row unit_cube(const std::vector<int>& origin) {
    row r;
    for (int k : origin) r.push_back(vormel::cellset::interval(k));
    return r;
}

// The closure of the facets met by exactly one of the given cells: the
// surface of a solid made of unit cubes.
vormel::cellset surface_of(int n, const std::vector<row>& cells) {
    // Counts, for each facet, the cubes that have it. The cells must be full cubes, with an
    // interval on each axis. Cubes side by side at x = 0 and x = 1 both produce the facet at x =
    // 1, which gets the count 2 and is left out as an inner one; a lone cube in space has six
    // facets, each met once.
    std::map<row, int> met;
    for (const row& c : cells)
        for (int i = 0; i < n; ++i) {
            const int k = vormel::cellset::coordinate_of(c[i]);
            for (int end : {k, k + 1}) {
                row f = c;
                f[i] = vormel::cellset::point(end);
                ++met[f];
            }
        }
    std::vector<row> once;
    for (const auto& [f, times] : met)
        if (times == 1) once.push_back(f);
    return closure_of(n, once);
}

// Eight unit cubes around a hole.
std::vector<row> ring_of_cubes() {
    // The cube at (1, 1) is left out of the 3 x 3 layer, which opens a tunnel along the third
    // axis: the solid ring has one loop, and its surface is a torus.
    std::vector<row> cubes;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            if (x != 1 || y != 1) cubes.push_back(unit_cube({x, y, 0}));
    return cubes;
}

// The product of the boundaries of two unit squares, in Z^4.
vormel::cellset product_torus() {
    const strings circle = {"[0,1] x [0]", "[0,1] x [1]", "[0] x [0,1]", "[1] x [0,1]"};
    strings squares;
    for (const std::string& a : circle)
        for (const std::string& b : circle) squares.push_back(a + " x " + b);
    return closure_of(4, squares);
}

using columns = std::vector<std::vector<vormel::smith_form::entry>>;

// Lays the columns end to end. end_column is called for empty columns too, or the matrix would
// have too few of them. The number of rows is passed in, because a row of zeros leaves no entry to
// tell of it.
vormel::smith_form::matrix matrix_of(std::size_t rows, const columns& cols) {
    vormel::smith_form::matrix m;
    m.rows = rows;
    for (const auto& c : cols) {
        m.entries.insert(m.entries.end(), c.begin(), c.end());
        m.end_column();
    }
    return m;
}

std::string text_of(const vormel::homology& h) {
    std::ostringstream out;
    h.write(out);
    return out.str();
}

std::string text_of(const std::vector<vormel::homology::group>& groups) {
    vormel::homology h;
    h.groups = groups;
    return text_of(h);
}

// "H0 = ..." lines from the groups written one after the other.
std::string lines(const strings& groups) {
    std::string text;
    for (std::size_t d = 0; d < groups.size(); ++d)
        text += "H" + std::to_string(d) + " = " + groups[d] + "\n";
    return text;
}

// A refusal becomes the word "refused", which differs from the text of groups, so one comparison
// covers both outcomes. The console output must be empty whether the set is accepted or not.
std::string homology_text(const vormel::cellset& set) {
    std::string text;
    const std::string out = printed([&] {
        const vormel::result<vormel::homology> h = vormel::homology_of(set);
        text = h ? text_of(*h) : "refused";
    });
    EXPECT_EQ(out, "");
    return text;
}

// The cells of the sets, each moved by `shift` (one offset per axis), in one set.
using placed = std::pair<const vormel::cellset*, std::vector<int>>;  // a set and its shift

// Takes the embedding from the first part, so the list must not be empty and the sets must share
// one embedding. The result is not marked as known to be closed, even when its parts are; a test
// below relies on this to send the same cells through the closedness check.
vormel::cellset union_of(const std::vector<placed>& parts) {
    const int n = parts.front().first->embedding;
    vormel::cellset out(n);
    row r(n);
    for (const auto& [set, shift] : parts)
        for (int d = 0; d <= set->top(); ++d) {
            const std::vector<key> cells = set->rows(d);
            for (std::size_t j = 0; j < set->count(d); ++j) {
                for (int i = 0; i < n; ++i) {
                    // The shift acts on the coordinate alone, and the open bit is put back
                    // afterwards: an interval at 2 moved by 5 is an interval at 7, not a point.
                    const key k = cells[j * n + i];
                    r[i] = vormel::cellset::point(vormel::cellset::coordinate_of(k) + shift[i]) |
                           (k & vormel::cellset::open_bit);
                }
                out.push_row(r.data());
            }
        }
    out.normalize();
    return out;
}

// The set without cell j (in the cell order) of dimension d.
vormel::cellset without(const vormel::cellset& set, int d, std::size_t j) {
    const int n = set.embedding;
    vormel::cellset out(n);
    for (int e = 0; e <= set.top(); ++e) {
        const std::vector<key> cells = set.rows(e);
        // A cell is dropped only when both its dimension and its index match. Its faces and
        // cofaces stay, so the result is not closed if a coface of it was in the set.
        for (std::size_t c = 0; c < set.count(e); ++c)
            if (e != d || c != j) out.push_row(&cells[c * n]);
    }
    out.normalize();
    return out;
}

}  // namespace

TEST(Homology, SetsOfKnownHomology) {
    struct known {
        const char* name;
        vormel::cellset set;
        strings groups;
    };
    std::vector<row> cubes = ring_of_cubes();
    std::vector<row> apart = {unit_cube({10, 10, 10})};
    const vormel::cellset hollow_cube = surface_of(3, apart);
    std::vector<row> parts;
    const std::vector<key> squares = hollow_cube.rows(2);
    for (const key* at = squares.data(); at != squares.data() + squares.size(); at += 3)
        parts.emplace_back(at, at + 3);
    // The four edges close up to a loop. With the hollow cube and the point this makes three
    // components, one loop and one cavity: Z^3, Z, Z, 0.
    for (const char* c : {"[0,1] x [0] x [0]", "[0,1] x [1] x [0]", "[0] x [0,1] x [0]",
                          "[1] x [0,1] x [0]", "[5] x [5] x [5]"})
        parts.push_back(cell(c));
    const std::vector<known> table = {
        {"empty, embedding 0", vormel::cellset(0), {"0"}},
        {"the empty cell", closure_of(0, std::vector<row>{{0}}), {"Z"}},
        {"empty, embedding 3", vormel::cellset(3), {"0", "0", "0", "0"}},
        {"a point", closure_of(1, strings{"[3]"}), {"Z", "0"}},
        {"two points", closure_of(2, strings{"[0] x [0]", "[2] x [-1]"}), {"Z^2", "0", "0"}},
        {"a segment", closure_of(1, strings{"[0,1]"}), {"Z", "0"}},
        {"the boundary of a square",
         closure_of(2, strings{"[0,1] x [0]", "[0,1] x [1]", "[0] x [0,1]", "[1] x [0,1]"}),
         {"Z", "Z", "0"}},
        {"a filled square", closure_of(2, strings{"[0,1] x [0,1]"}), {"Z", "0", "0"}},
        {"examples/ring.txt",
         read_cubical(VORMEL_SOURCE_DIR "/examples/ring.txt"),
         {"Z^2", "Z", "0"}},
        {"a hollow cube", surface_of(3, {unit_cube({0, 0, 0})}), {"Z", "0", "Z", "0"}},
        {"a solid torus", closure_of(3, cubes), {"Z", "Z", "0", "0"}},
        {"a hollow torus", surface_of(3, cubes), {"Z", "Z^2", "Z", "0"}},
        {"a hollow cube, a loop and a point", closure_of(3, parts), {"Z^3", "Z", "Z", "0"}},
        {"the closed 5-cube",
         closure_of(5, {unit_cube({0, 0, 0, 0, 0})}),
         {"Z", "0", "0", "0", "0", "0"}},
        {"the boundary of the 4-cube",
         surface_of(4, {unit_cube({0, 0, 0, 0})}),
         {"Z", "0", "0", "Z", "0"}},
        {"a product of two circles", product_torus(), {"Z", "Z^2", "Z", "0", "0"}},
        {"a loop turned by no turn", shapes::turned_loop(0), {"Z", "Z^2", "Z", "0", "0"}},
        {"a loop turned by half a turn: a Klein bottle",
         shapes::turned_loop(2),
         {"Z", "Z + Z/2", "0", "0", "0"}},
        {"a loop turned by a full turn", shapes::turned_loop(4), {"Z", "Z^2", "Z", "0", "0"}},
    };
    for (const known& k : table) {
        ASSERT_TRUE(vormel::is_closed(k.set)) << k.name;
        EXPECT_EQ(homology_text(k.set), lines(k.groups)) << k.name;
        // The reference checks the groups written by hand too. Sets of 2000 cells and more skip
        // it; the closed 5-cube, with 3^5 = 243 cells, still goes through it.
        if (k.set.size() < 2000) {
            EXPECT_EQ(text_of(reference::homology(k.set)), lines(k.groups)) << k.name;
        }
    }
}

TEST(Homology, ManyAxesFewCells) {
    // A filled square and, apart from it, a loop: on four of 3000 axes.
    const int n = 3000;
    std::vector<row> cells(5, row(n, vormel::cellset::point(0)));
    cells[0][10] = cells[0][2000] = vormel::cellset::interval(0);
    // Cells 1 to 4 are the sides of a square on axes 7 and 2999: two run along axis 7 from 4 to 5,
    // at 0 and 1 on axis 2999, and two join their ends. The filled square stays at 0 on axis 7, so
    // the two pieces do not touch.
    cells[1][7] = vormel::cellset::interval(4);
    cells[2][7] = vormel::cellset::interval(4);
    cells[2][2999] = vormel::cellset::point(1);
    cells[3][2999] = vormel::cellset::interval(0);
    cells[3][7] = vormel::cellset::point(4);
    cells[4][2999] = vormel::cellset::interval(0);
    cells[4][7] = vormel::cellset::point(5);
    strings groups(n + 1, "0");
    groups[0] = "Z^2";
    groups[1] = "Z";
    EXPECT_EQ(homology_text(closure_of(n, cells)), lines(groups));
}

TEST(Homology, AgreesWithTheDefinitionOnRandomSets) {
    struct shape {
        int n, side, rounds;
        std::vector<double> p;  // by dimension
    };
    const std::vector<shape> shapes = {
        {1, 8, 60, {0.3, 0.6}},
        {2, 4, 100, {0.05, 0.5, 0.3}},
        {3, 2, 100, {0.05, 0.2, 0.4, 0.3}},
        {4, 1, 60, {0, 0.1, 0.3, 0.5, 0.2}},
        {4, 2, 30, {0, 0.02, 0.1, 0.15, 0.2}},
    };
    // The fixed seed makes a failing round repeatable. One generator serves all shapes, so
    // changing the rounds of one shape changes the sets drawn after it.
    std::mt19937 random(7);
    int with_holes = 0;
    for (const shape& s : shapes)
        for (int round = 0; round < s.rounds; ++round) {
            const vormel::cellset set = shapes::random_closed(random, s.n, s.side, s.p);
            const std::vector<vormel::homology::group> expected = reference::homology(set);
            EXPECT_EQ(homology_text(set), text_of(expected))
                << "n=" << s.n << " side " << s.side << " round " << round;
            // Counts groups with a free part, not sets: a set with a loop and a cavity adds two.
            // H0 is left out, since it is nonzero for a set with cells in any case.
            for (std::size_t d = 1; d < expected.size(); ++d)
                with_holes += expected[d].rank > 0 ? 1 : 0;
        }
    EXPECT_GT(with_holes, 200);  // most of the sets are not acyclic
}

// Sets of one to three axes take the Betti numbers found on a bitmap of their
// box, unless the box is large next to the cells: a copy of the set a million
// units away makes it so, and sends the same cells down the chain complex. A
// set the closed hull made skips the closedness test; the same set not known
// to be closed takes it.
// Both must agree with the definition, on sets with many components, loops,
// tunnels and cavities.
TEST(Homology, FewAxesAgreeWithTheDefinitionNearAndFar) {
    struct shape {
        const char* name;
        int n, side, rounds;
        std::vector<double> p;  // by dimension
    };
    const std::vector<shape> shapes = {
        {"points and segments", 1, 12, 40, {0.4, 0.5}},
        {"many components", 2, 6, 40, {0.3, 0.15, 0.05}},
        {"loops in the plane", 2, 6, 40, {0, 0.45, 0.3}},
        {"scattered cells in space", 3, 3, 40, {0.1, 0.2, 0.2, 0.1}},
        {"tunnels", 3, 3, 40, {0, 0.35, 0.3, 0.2}},
        {"cavities", 3, 4, 30, {0, 0, 0.7, 0.5}},
    };
    std::mt19937 random(19);
    std::array<int, 4> holes{};  // sets with beta_0 > 1, beta_1 > 0, beta_2 > 0
    for (const shape& s : shapes)
        for (int round = 0; round < s.rounds; ++round) {
            const vormel::cellset near = shapes::random_closed(random, s.n, s.side, s.p);
            std::vector<int> here(s.n, 0), far(s.n, 0);
            // With one axis both lines change the same entry, so the shift is 1000000 - 3000000 =
            // -2000000; with three axes it is (1000000, 0, -3000000). The copies are far apart in
            // each case, so no cell of one touches the other.
            far[0] = 1000000;
            far[s.n - 1] -= 3000000;
            const vormel::cellset both = union_of({{&near, here}, {&near, far}});
            const std::vector<vormel::homology::group> groups = reference::homology(near);
            // Two disjoint copies: each group twice over.
            std::vector<vormel::homology::group> twice = groups;
            for (vormel::homology::group& g : twice) {
                g.rank *= 2;
                // A copy is needed because insert must not be given a range of the vector it
                // changes. Sorting restores the order of invariant factors: {2, 6} becomes {2, 6,
                // 2, 6} and then {2, 2, 6, 6}, where each divides the next.
                const std::vector<long long> once = g.torsion;
                g.torsion.insert(g.torsion.end(), once.begin(), once.end());
                std::sort(g.torsion.begin(), g.torsion.end());
            }
            EXPECT_EQ(homology_text(near), text_of(groups)) << s.name << " round " << round;
            // Makes sure that the comparison above ran on a set known to be closed; otherwise it
            // would take the same path as the one below.
            ASSERT_TRUE(near.known_closed());
            // The same cells, not known to be closed: tested on the way.
            const vormel::cellset untold = union_of({{&near, here}});
            ASSERT_FALSE(untold.known_closed());
            EXPECT_EQ(homology_text(untold), text_of(groups)) << s.name << " round " << round;
            EXPECT_EQ(homology_text(both), text_of(twice))
                << s.name << " round " << round << " with a far copy";
            holes[0] += groups[0].rank > 1 ? 1 : 0;
            for (int d = 1; d < s.n; ++d) holes[d] += groups[d].rank > 0 ? 1 : 0;
        }
    // Minimum counts of sets with several components, loops and cavities, so that the comparisons
    // cannot pass on trivial sets alone.
    EXPECT_GT(holes[0], 40);
    EXPECT_GT(holes[1], 40);
    EXPECT_GT(holes[2], 10);
}

// A set is refused exactly when it is not closed, on both paths: closed sets
// with one cell taken out, where the cell had cofaces or had none, and an
// interval whose upper end is past the largest coordinate.
TEST(Homology, FewAxesRefuseExactlyTheSetsThatAreNotClosed) {
    std::mt19937 random(23);
    int refused = 0, kept = 0;
    for (int n = 1; n <= 3; ++n)
        for (int round = 0; round < 40; ++round) {
            const vormel::cellset whole =
                shapes::random_closed(random, n, n == 1 ? 8 : 3, {0.1, 0.3, 0.3, 0.3});
            // An empty set has no cell to take out, and the loop below would find no dimension to
            // stop at.
            if (whole.empty()) continue;
            int d = 0;
            // Draws again while the dimension has no cells, as j needs at least one to choose
            // from. The upper bound of j is inclusive, hence count - 1.
            do d = std::uniform_int_distribution<int>(0, whole.top())(random);
            while (whole.count(d) == 0);
            const std::size_t j =
                std::uniform_int_distribution<std::size_t>(0, whole.count(d) - 1)(random);
            const vormel::cellset near = without(whole, d, j);
            std::vector<int> here(n, 0), far(n, 0);
            far[n - 1] = 5000000;
            // The far copy is whole and therefore closed, so the pair is closed exactly when the
            // near set is.
            const vormel::cellset both = union_of({{&near, here}, {&whole, far}});
            for (const vormel::cellset* set : {&near, &both}) {
                // is_closed decides the expected outcome: if it holds, the groups must match the
                // reference, otherwise the set must be refused.
                const bool closed = vormel::is_closed(*set);
                const std::string text = homology_text(*set);
                if (closed)
                    EXPECT_EQ(text, text_of(reference::homology(*set)))
                        << "n=" << n << " round " << round;
                else
                    EXPECT_EQ(text, "refused") << "n=" << n << " round " << round;
                (closed ? kept : refused) += 1;
            }
        }
    EXPECT_GT(refused, 60);
    EXPECT_GT(kept, 20);

    // A segment of 100 units along the last axis, without one of its inner
    // vertices and the interval ending there, so that the interval starting
    // there misses its lower end: the bitmap's rows span words there.
    for (int n = 1; n <= 3; ++n)
        for (int k = 1; k < 100; ++k) {
            // For k = 50, the vertex 50 and the interval from 49 to 50 are left out. The interval
            // from 50 to 51 stays and lacks its lower end, the one face that is missing; the other
            // intervals have both ends. Moving k from 1 to 99 puts the gap at each inner vertex.
            vormel::cellset segment(n);
            row r(n, vormel::cellset::point(0));
            for (int c = 0; c <= 100; ++c) {
                r[n - 1] = vormel::cellset::interval(c);
                if (c < 100 && c != k - 1) segment.push_row(r.data());
                r[n - 1] = vormel::cellset::point(c);
                if (c != k) segment.push_row(r.data());
            }
            segment.normalize();
            EXPECT_EQ(homology_text(segment), "refused") << "n=" << n << " k=" << k;
        }

    for (int n = 1; n <= 3; ++n) {
        // The set holds the points 0 and INT_MAX and the interval starting at INT_MAX. The lower
        // end of that interval is there, but its upper end would be INT_MAX + 1, which no int can
        // hold, so the set cannot be closed.
        vormel::cellset top(n);
        row r(n, vormel::cellset::point(0));
        top.push_row(r.data());
        r[0] = vormel::cellset::point(INT_MAX);
        top.push_row(r.data());
        r[0] = vormel::cellset::interval(INT_MAX);
        top.push_row(r.data());
        top.normalize();
        EXPECT_EQ(homology_text(top), "refused") << "n=" << n;
    }
}

TEST(Homology, BoundariesComposeToZero) {
    std::mt19937 random(11);
    for (int n = 2; n <= 4; ++n)
        for (int round = 0; round < 10; ++round) {
            const vormel::cellset set =
                shapes::random_closed(random, n, 2, {0, 0.2, 0.3, 0.3, 0.2});
            for (int d = 2; d <= n; ++d) {
                // This tests the reference itself, on which other tests rest. The columns of a and
                // the rows of b both stand for the cells of dimension d - 1. In a square, a corner
                // is reached through two edges with opposite signs, so its sum is 1 - 1 = 0.
                const reference::matrix a = reference::boundary(set, d - 1),
                                        b = reference::boundary(set, d);
                for (std::size_t i = 0; i < a.rows; ++i)
                    for (std::size_t j = 0; j < b.cols; ++j) {
                        long long sum = 0;
                        for (std::size_t k = 0; k < a.cols; ++k) sum += a.at(i, k) * b.at(k, j);
                        ASSERT_EQ(sum, 0) << "n=" << n << " d=" << d;
                    }
            }
        }
}

// What remains after the reductions is a chain complex of its own: the
// boundaries have the shapes of the remaining cells and compose to zero. (The
// groups alone would not show a wrong sign: they only ask for ranks of what
// is left.)
TEST(Homology, TheReducedBoundariesComposeToZero) {
    std::mt19937 random(5);
    std::vector<vormel::cellset> sets = {surface_of(4, {unit_cube({0, 0, 0, 0})}),
                                         shapes::turned_loop(2), surface_of(3, ring_of_cubes())};
    for (int round = 0; round < 40; ++round)
        sets.push_back(shapes::random_closed(random, 4, 2, {0, 0.05, 0.2, 0.6, 0.3}));
    int composed = 0;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        const vormel::chain_complex complex(sets[k]);
        // Column c of boundaries[d + 1] is a remaining cell of dimension d + 1, and its rows
        // number the remaining cells of dimension d, which are the columns of boundaries[d]. The
        // loop bound keeps d + 1 inside the list.
        for (std::size_t d = 2; d + 1 < complex.boundaries.size(); ++d) {
            const vormel::smith_form::matrix &low = complex.boundaries[d],
                                             &high = complex.boundaries[d + 1];
            ASSERT_EQ(low.columns(), complex.cells[d]) << "set " << k;
            for (std::size_t c = 0; c < high.columns(); ++c) {
                // The product for one column, gathered by row of the lower boundary. Entries that
                // cancel stay in the map with the value 0, which is what the check after the loop
                // asks for.
                std::map<vormel::smith_form::index, long long> sum;
                for (std::size_t e = high.start[c]; e < high.start[c + 1]; ++e) {
                    const vormel::smith_form::entry& f = high.entries[e];
                    for (std::size_t g = low.start[f.row]; g < low.start[f.row + 1]; ++g)
                        sum[low.entries[g].row] += f.value * low.entries[g].value;
                    ++composed;
                }
                for (const auto& [row, v] : sum) ASSERT_EQ(v, 0) << "set " << k << " d=" << d;
            }
        }
    }
    EXPECT_GT(composed, 500);  // cells of dimension 3 and 4 do remain
}

TEST(Homology, TextOfTheGroups) {
    using g = vormel::homology::group;
    // Each group is its rank, then its torsion. The list covers the special forms: rank 0 without
    // torsion is "0", rank 1 has no exponent, rank 0 with torsion drops the free part, and {3, {2,
    // 6}} gives "Z^3 + Z/2 + Z/6".
    const std::vector<g> groups = {g{0, {}},     g{1, {}},     g{2, {}},  g{1, {2}},
                                   g{0, {2, 2}}, g{3, {2, 6}}, g{0, {4}}, g{12, {}}};
    EXPECT_EQ(text_of(groups),
              "H0 = 0\nH1 = Z\nH2 = Z^2\nH3 = Z + Z/2\nH4 = Z/2 + Z/2\n"
              "H5 = Z^3 + Z/2 + Z/6\nH6 = Z/4\nH7 = Z^12\n");
    EXPECT_EQ(text_of(std::vector<g>{}), "");
}

TEST(Homology, RefusesASetThatIsNotClosed) {
    vormel::cellset edge(2);
    const row r = cell("(0,1) x (0)");
    edge.push_row(r.data());
    const vormel::result<vormel::homology> h = vormel::homology_of(edge);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.why().text,
              "Error\nThe homology is computed only for closed sets: take the closed hull "
              "first.");
}

TEST(SmithForm, AgreesWithTheDefinitionOnRandomMatrices) {
    std::mt19937 random(3);
    for (int round = 0; round < 400; ++round) {
        const std::size_t rows = random() % 9, cols = random() % 9;
        // A place gets a value when a draw from 0 to 3 is below density: 1 picks about a quarter
        // of the places, 4 picks them all.
        const int density = 1 + static_cast<int>(random() % 4);  // in quarters
        const long long spread = 1 + static_cast<long long>(random() % 4);
        reference::matrix m(rows, cols);
        columns by_column(cols);
        for (std::size_t j = 0; j < cols; ++j)
            for (std::size_t i = 0; i < rows; ++i)
                if (static_cast<int>(random() % 4) < density) {
                    // With spread 2 the remainder runs from 0 to 4 and the value from -2 to 2. A
                    // drawn zero is not pushed, so the sparse column holds nonzero entries alone.
                    const long long v =
                        static_cast<long long>(random() % (2 * spread + 1)) - spread;
                    m.at(i, j) = v;
                    if (v != 0)
                        by_column[j].push_back({static_cast<vormel::smith_form::index>(i), v});
                }
        const std::vector<long long> diagonal = reference::smith_diagonal(m);
        // Diagonal entries of 1 count towards the rank but give no torsion, so just the larger
        // ones are expected in form.torsion.
        std::vector<long long> torsion;
        for (long long t : diagonal)
            if (t > 1) torsion.push_back(t);
        const vormel::smith_form form = vormel::smith_form::of(matrix_of(rows, by_column));
        EXPECT_EQ(form.rank, static_cast<long long>(diagonal.size())) << "round " << round;
        EXPECT_EQ(form.torsion, torsion) << "round " << round;
    }
}

TEST(SmithForm, DiagonalsBecomeInvariantFactors) {
    struct diagonal_case {
        std::vector<long long> entries;
        std::vector<long long> torsion;
    };
    // Worked by primes for {12, 18, 8}: the powers of 2 are 4, 2, 8 and those of 3 are 3, 9, 1.
    // Sorted and multiplied in step they give 2 * 1, 4 * 3 and 8 * 9, that is 2, 12, 72. A factor
    // of 1 is not listed, so {2, 3} leaves just 6.
    const std::vector<diagonal_case> cases = {
        {{2}, {2}},
        {{2, 3}, {6}},
        {{2, 2}, {2, 2}},
        {{4, 6, 10}, {2, 2, 60}},
        {{0, 5, -5}, {5, 5}},
        {{12, 18, 8}, {2, 12, 72}},   // the base splits 12 and 18 into 2 and 3
        {{6, 10, 15}, {30, 30}},      // no prime divides all three
        {{1, 7, 49, 7}, {7, 7, 49}},  // powers of one prime
    };
    for (const diagonal_case& c : cases) {
        columns diagonal(c.entries.size());
        long long nonzero = 0;
        for (std::size_t j = 0; j < c.entries.size(); ++j)
            if (c.entries[j] != 0) {
                diagonal[j].push_back({static_cast<vormel::smith_form::index>(j), c.entries[j]});
                ++nonzero;
            }
        const vormel::smith_form form =
            vormel::smith_form::of(matrix_of(c.entries.size(), diagonal));
        EXPECT_EQ(form.rank, nonzero);
        EXPECT_EQ(form.torsion, c.torsion);
    }
}

TEST(SmithForm, CoefficientsThatDoNotFitAreRefused) {
    EXPECT_EQ(vormel::overflow::mul(-3, 1ll << 40), -3 * (1ll << 40));
    EXPECT_EQ(vormel::overflow::quotient(-7, -1), 7);
    EXPECT_EQ(vormel::overflow::quotient(-7, 2), -3);
    // LLONG_MAX / 2 + 1 is 2^62, so doubling it gives 2^63, one more than fits.
    EXPECT_THROW(vormel::overflow::mul(LLONG_MAX / 2 + 1, 2), vormel::overflow);
    EXPECT_THROW(vormel::overflow::add(LLONG_MAX, 1), vormel::overflow);
    EXPECT_THROW(vormel::overflow::sub(LLONG_MIN, 1), vormel::overflow);
    // The range has one more negative value than positive ones, so 2^63, the negation of
    // LLONG_MIN, does not fit.
    EXPECT_THROW(vormel::overflow::quotient(LLONG_MIN, -1), vormel::overflow);
    EXPECT_THROW(vormel::overflow::abs(LLONG_MIN), vormel::overflow);

    using column = std::vector<vormel::smith_form::entry>;
    // An invariant factor 2^62 * 3^39 does not fit.
    long long three = 1;
    // 3^39 is about 4.05 * 10^18 and fits, as does 2^62. They share no prime, so the invariant
    // factors are 1 and their product, and it is that product which overflows.
    for (int i = 0; i < 39; ++i) three *= 3;
    EXPECT_THROW(vormel::smith_form::of(matrix_of(2, {column{{0, 1ll << 62}}, column{{1, three}}})),
                 vormel::overflow);
    // The fill-in of a unit pivot: 0 - 4 * 2^62.
    EXPECT_THROW(
        vormel::smith_form::of(matrix_of(2, {column{{0, 1}, {1, 1ll << 62}}, column{{0, 4}}})),
        vormel::overflow);
    // A unit pivot of -1 meeting LLONG_MIN in its row.
    EXPECT_THROW(
        vormel::smith_form::of(matrix_of(2, {column{{0, -1}}, column{{0, LLONG_MIN}, {1, 2}}})),
        vormel::overflow);
}
