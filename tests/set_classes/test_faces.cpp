/*
 * Checks the four face operators of a set of cells (proper, maximal and free faces, and
 * topological boundary) together with the test for closedness. Small examples are compared with
 * lists worked out by hand, and random closed sets with the brute-force operators, which apply the
 * definitions pair by pair. The operators accept closed sets only, so operands are normally built
 * by taking the closed hull of a few generating cells; sets that are not closed appear where the
 * refusal is tested. Random engines have fixed seeds and are local to their test, so no test
 * depends on another.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "class_text.h"

namespace {

using strings = std::vector<std::string>;

// Only the generating cells need listing; the hull adds their faces. A cell whose number of axes
// is not n is dropped by set_of without a message.
VRXrepresentableset closure_of(int n, const strings& cells) {
    return set_of(n, cells).closedhull();
}

// A closed random set: the closure of a few random cells in a small box.
VRXrepresentableset random_closed(std::mt19937& random, int n, int size, int range) {
    // Coordinates run from 0 to range - 1, and an axis becomes an interval in about one draw of
    // three. The small box makes cells meet and share faces, the case in which free and proper
    // faces differ.
    VRXrepresentableset s(n);
    for (int c = 0; c < size; ++c) {
        VRXelementarycell cell(n);
        for (int i = 0; i < n; ++i)
            cell.modify_coordinate(i, static_cast<int>(random() % range), random() % 3 != 0);
        s.insert(cell);
    }
    return s.closedhull();
}

// The closed unit square without its interior: four corners and four edges. With a single maximal
// cell, this one list is at once its proper faces, its free faces and its boundary.
const strings square_edges_points = {"(0) x (0)",   "(0) x (1)",   "(1) x (0)",   "(1) x (1)",
                                     "(0) x (0,1)", "(1) x (0,1)", "(0,1) x (0)", "(0,1) x (1)"};

}  // namespace

TEST(Faces, WorkedExamples) {
    struct row {
        const char* name;
        VRXrepresentableset x;
        strings proper, maximal, free, boundary;
    };
    const VRXrepresentableset two_squares = closure_of(2, {"(0,1) x (0,1)", "(1,2) x (0,1)"});
    strings two_squares_cells = cells_of(two_squares);
    // Takes its list by value, so the caller's copy stays whole. Each string in drop must occur in
    // cells, since erasing at end() is undefined.
    auto without = [](strings cells, const strings& drop) {
        for (const std::string& d : drop) cells.erase(std::find(cells.begin(), cells.end(), d));
        return cells;
    };
    // The closure has 6 points, 7 edges and 2 squares. Dropping the squares leaves 13 proper
    // faces, and dropping the shared edge, a face of both squares, leaves 12 free ones.
    const strings two_proper = without(two_squares_cells, {"(0,1) x (0,1)", "(1,2) x (0,1)"});
    const strings two_free = without(two_proper, {"(1) x (0,1)"});
    const VRXrepresentableset tail = closure_of(2, {"(0,1) x (0,1)", "(1,2) x (0)"});
    const strings tail_proper = {"(0) x (0)",   "(0) x (1)",   "(1) x (0)",
                                 "(1) x (1)",   "(2) x (0)",   "(0) x (0,1)",
                                 "(1) x (0,1)", "(0,1) x (0)", "(0,1) x (1)"};
    // The tail (1,2) x (0) is a maximal cell of dimension 1 in a plane, so it belongs to the
    // boundary though it is no proper face: 9 cells become 10.
    strings tail_boundary = tail_proper;
    tail_boundary.push_back("(1,2) x (0)");

    // Isolated points are maximal but have no proper faces, so two columns are empty while the
    // boundary is the points themselves. The square in 3-D has dimension 2 < 3, so its whole
    // closure is boundary, interior included.
    const std::vector<row> rows = {
        {"closed square",
         closure_of(2, {"(0,1) x (0,1)"}),
         square_edges_points,
         {"(0,1) x (0,1)"},
         square_edges_points,
         square_edges_points},
        {"two squares",
         two_squares,
         two_proper,
         {"(0,1) x (0,1)", "(1,2) x (0,1)"},
         two_free,
         two_free},
        {"square with a tail",
         tail,
         tail_proper,
         {"(1,2) x (0)", "(0,1) x (0,1)"},
         tail_proper,
         tail_boundary},
        {"isolated points",
         set_of(2, {"(0) x (0)", "(5) x (5)"}),
         {},
         {"(0) x (0)", "(5) x (5)"},
         {},
         {"(0) x (0)", "(5) x (5)"}},
        {"closed unit interval",
         closure_of(1, {"(0,1)"}),
         {"(0)", "(1)"},
         {"(0,1)"},
         {"(0)", "(1)"},
         {"(0)", "(1)"}},
        {"square in 3-D",
         closure_of(3, {"(0,1) x (0,1) x (0)"}),
         cells_of(
             closure_of(3, {"(0,1) x (0,1) x (0)"}).set_minus(set_of(3, {"(0,1) x (0,1) x (0)"}))),
         {"(0,1) x (0,1) x (0)"},
         cells_of(
             closure_of(3, {"(0,1) x (0,1) x (0)"}).set_minus(set_of(3, {"(0,1) x (0,1) x (0)"}))),
         cells_of(closure_of(3, {"(0,1) x (0,1) x (0)"}))},
    };
    for (const row& r : rows) {
        // Compared as sets of strings, so the order in which the table lists the cells does not
        // matter.
        EXPECT_EQ(as_set(r.x.get_properfaces()), as_set(r.proper)) << r.name;
        EXPECT_EQ(as_set(r.x.get_maximalfaces()), as_set(r.maximal)) << r.name;
        EXPECT_EQ(as_set(r.x.get_freefaces()), as_set(r.free)) << r.name;
        EXPECT_EQ(as_set(r.x.get_topologicalbound()), as_set(r.boundary)) << r.name;
    }
    EXPECT_EQ(two_free.size(), 12u);
    EXPECT_EQ(tail_boundary.size(), 10u);
}

TEST(Faces, AgreeWithTheDefinitionsOnRandomClosedSets) {
    std::mt19937 random(31);
    for (int n = 1; n <= 3; ++n) {
        for (int round = 0; round < 60; ++round) {
            // Each set grows from 1 to 7 random cells with coordinates 0 to 2, so the pairwise
            // referee stays quick.
            const VRXrepresentableset x = random_closed(random, n, 1 + round % 7, 3);
            const VRXrepresentableset proper = x.get_properfaces(), maximal = x.get_maximalfaces();
            const VRXrepresentableset free = x.get_freefaces(), boundary = x.get_topologicalbound();
            const std::string where = "n=" + std::to_string(n) + " round " + std::to_string(round);
            EXPECT_TRUE(proper == brute::properfaces(x)) << where;
            EXPECT_TRUE(maximal == brute::maximalfaces(x)) << where;
            EXPECT_TRUE(free == brute::freefaces(x)) << where;
            EXPECT_TRUE(boundary == brute::topologicalbound(x)) << where;
            // Proper and maximal faces split X.
            EXPECT_TRUE(proper.set_intersection(maximal).isempty()) << where;
            EXPECT_TRUE(proper.set_union(maximal) == x) << where;
            // Maximal faces are left out on purpose of this check: a maximal interval without its
            // end points is not a closed set.
            for (const VRXrepresentableset* s : {&proper, &free, &boundary})
                EXPECT_TRUE(s->closedhull() == *s) << where;
        }
    }
}

TEST(Faces, EmptyOperandsComeBackUnchangedWithoutOutput) {
    for (int n : {0, 1, 2, 5}) {
        const VRXrepresentableset empty(n);
        std::vector<VRXrepresentableset> results;
        const std::string out = printed([&] {
            // The results are kept outside the lambda so that they can be examined after the
            // captured output has been compared.
            results = {empty.get_properfaces(), empty.get_freefaces(), empty.get_maximalfaces(),
                       empty.get_topologicalbound()};
        });
        EXPECT_EQ(out, "");
        for (const VRXrepresentableset& r : results) EXPECT_TRUE(r == empty);
    }
}

TEST(Faces, NonClosedOperandsGetTheirNoticeOnceAndAnEmptySet) {
    struct row {
        std::function<VRXrepresentableset(const VRXrepresentableset&)> op;
        const char* notice;
    };
    const std::vector<row> rows = {
        {&VRXrepresentableset::get_properfaces,
         "Error\nThe operator get_properfaces is applied only for closed figures\n"},
        {&VRXrepresentableset::get_freefaces,
         "Error\nThe operator freefaces is applied only for closed figures\n"},
        {&VRXrepresentableset::get_maximalfaces,
         "Error\nThe operator boundarytopo is applied only for closed figures\n"},
        {&VRXrepresentableset::get_topologicalbound,
         "Error\nThe operator boundarytopo is applied only for closed figures\n"},
    };
    // The third set lacks just one corner of a closed square, so a single missing point must be
    // enough for refusal.
    const std::vector<VRXrepresentableset> open_sets = {
        set_of(1, {"(0,1)"}), set_of(2, {"(0,1) x (0,1)"}),
        closure_of(2, {"(0,1) x (0,1)"}).set_minus(set_of(2, {"(1) x (1)"}))};
    for (const row& r : rows) {
        for (const VRXrepresentableset& x : open_sets) {
            VRXrepresentableset result;
            // The whole output is compared, so a notice printed twice fails as well as a missing
            // one.
            EXPECT_EQ(printed([&] { result = r.op(x); }), r.notice);
            EXPECT_TRUE(result == VRXrepresentableset(x.embedding));
        }
    }
}

TEST(Faces, SharedEdgeIsNotFreeButItsEndPointsAre) {
    const VRXrepresentableset free =
        closure_of(2, {"(0,1) x (0,1)", "(1,2) x (0,1)"}).get_freefaces();
    EXPECT_FALSE(free.contains(cell_of("(1) x (0,1)")));
    // This point is a face of both squares, so it is not free by itself. It enters through the
    // closure, as an end of (0,1) x (0), which is an edge of one square only.
    EXPECT_TRUE(free.contains(cell_of("(1) x (0)")));
    EXPECT_TRUE(free.contains(cell_of("(1) x (1)")));
}

TEST(Faces, FullDimensionalSetsHaveTheFreeFacesAsBoundary) {
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        VRXrepresentableset squares(2);
        for (int c = 0; c < 6; ++c) {
            VRXelementarycell cell(2);
            cell.modify_coordinate(0, static_cast<int>(random() % 4), false);
            cell.modify_coordinate(1, static_cast<int>(random() % 4), false);
            squares.insert(cell);
        }
        const VRXrepresentableset x = squares.closedhull();
        // Every maximal cell here is a square, of the full dimension 2, so no lower maximal cell
        // adds to the boundary and the free faces alone remain.
        EXPECT_TRUE(x.get_topologicalbound() == x.get_freefaces());
    }
}

TEST(Faces, ClosednessTest) {
    EXPECT_TRUE(closure_of(2, {"(0,1) x (0,1)"}).isclosed());
    EXPECT_TRUE(VRXrepresentableset(2).isclosed());
    EXPECT_FALSE(set_of(2, {"(0,1) x (0,1)"}).isclosed());
    EXPECT_FALSE(closure_of(2, {"(0,1) x (0,1)"}).set_minus(set_of(2, {"(0) x (0)"})).isclosed());
    // The upper end of the last interval of the range does not wrap round to
    // the first point.
    VRXrepresentableset top(1);
    // The flag of each pair is true for a point. The interval at INT_MAX ends at INT_MAX + 1,
    // which no int holds; if that sum wrapped to INT_MIN, the point stored there would pass for
    // the missing end and the set would seem closed.
    for (const auto& [k, point] :
         std::vector<std::pair<int, bool>>{{INT_MAX, false}, {INT_MAX, true}, {INT_MIN, true}}) {
        VRXelementarycell cell(1);
        cell.modify_coordinate(0, k, point);
        top.insert(cell);
    }
    EXPECT_FALSE(top.isclosed());
}

TEST(Faces, HighDimensionalCube) {
    VRXelementarycell cube(8);
    for (int i = 0; i < 8; ++i) cube.modify_coordinate(i, 0, false);
    VRXrepresentableset x(8);
    x.insert(cube);
    const VRXrepresentableset closed = x.closedhull();
    // Each axis offers (0), (1) or (0,1), so the closed cube has 3^8 = 6561 cells, and 6560
    // without the cube itself. All of these are faces of the one maximal cell, so the free faces
    // number the same.
    EXPECT_EQ(closed.get_properfaces().get_numberelemcell(), 6560);
    EXPECT_TRUE(closed.get_maximalfaces() == x);
    EXPECT_EQ(closed.get_freefaces().get_numberelemcell(), 6560);
}
