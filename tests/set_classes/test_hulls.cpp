/*
 * Checks the closed and open hulls of sets of grid cells, the filter by dimension and the
 * embedding into more axes. Cells are written as text such as (0,1) x (2), turned into sets by
 * set_of and back by cells_of, so small results are compared with lists written by hand. Sets from
 * random_set are compared with a separate brute-force enumeration. Hulls that do not fit the
 * coordinate range or are too large must print a message and give an empty set of the same
 * embedding.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <random>
#include <sstream>

#include "brute_force.h"
#include "class_text.h"

namespace {

using strings = std::vector<std::string>;

// Coordinates run from -range/2 to range - 1 - range/2, which is -2 to 1 for a range of 4 and -1
// to 1 for 3; the last argument picks a point or an open unit interval. Range must be positive
// because it is a divisor. A cell may be drawn twice, so size is an upper bound on the distinct
// cells.
VRXrepresentableset random_set(std::mt19937& random, int n, int size, int range) {
    VRXrepresentableset s(n);
    for (int c = 0; c < size; ++c) {
        VRXelementarycell cell(n);
        for (int i = 0; i < n; ++i)
            cell.modify_coordinate(i, static_cast<int>(random() % range) - range / 2, random() % 2);
        s.insert(cell);
    }
    return s;
}

}  // namespace

// A closed hull replaces each interval by itself and its two end points; an open hull replaces
// each point a by a, (a-1,a) and (a,a+1). Other factors stay, so one cell gives 3^k cells for k
// replaced factors: 3 for the edge, 9 for the square.
TEST(Hulls, WorkedExamples) {
    struct row {
        const char* name;
        VRXrepresentableset result;
        strings cells;
    };
    const VRXrepresentableset square = set_of(2, {"(0,1) x (0,1)"});
    const std::vector<row> rows = {
        {"closed hull of an edge",
         set_of(2, {"(0,1) x (2)"}).closedhull(),
         {"(0) x (2)", "(1) x (2)", "(0,1) x (2)"}},
        {"closed hull of a square",
         square.closedhull(),
         {"(0) x (0)", "(0) x (1)", "(1) x (0)", "(1) x (1)", "(0) x (0,1)", "(1) x (0,1)",
          "(0,1) x (0)", "(0,1) x (1)", "(0,1) x (0,1)"}},
        {"open hull of a point",
         set_of(2, {"(0) x (0)"}).openhull(),
         {"(0) x (0)", "(0) x (-1,0)", "(0) x (0,1)", "(-1,0) x (0)", "(0,1) x (0)",
          "(-1,0) x (-1,0)", "(-1,0) x (0,1)", "(0,1) x (-1,0)", "(0,1) x (0,1)"}},
        {"open hull of an edge",
         set_of(2, {"(0,1) x (2)"}).openhull(),
         {"(0,1) x (2)", "(0,1) x (1,2)", "(0,1) x (2,3)"}},
        {"edges of the closed square",
         square.closedhull().get_elemcelldimk(1),
         {"(0) x (0,1)", "(1) x (0,1)", "(0,1) x (0)", "(0,1) x (1)"}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(as_set(cells_of(r.result)), as_set(r.cells)) << r.name;
        EXPECT_EQ(r.result.get_numberelemcell(), static_cast<int>(r.cells.size())) << r.name;
        EXPECT_EQ(r.result.embedding, 2) << r.name;
    }
}

// Points have no faces to add and open squares of the plane have no cofaces, so these hulls change
// nothing. With three factors to replace, one cell grows to 3^3 = 27.
TEST(Hulls, EdgeCases) {
    EXPECT_TRUE(VRXrepresentableset(2).closedhull() == VRXrepresentableset(2));
    EXPECT_TRUE(VRXrepresentableset(3).openhull() == VRXrepresentableset(3));
    const VRXrepresentableset points = set_of(2, {"(0) x (0)", "(4) x (-2)"});
    EXPECT_TRUE(points.closedhull() == points);
    const VRXrepresentableset squares = set_of(2, {"(0,1) x (0,1)", "(5,6) x (0,1)"});
    EXPECT_TRUE(squares.openhull() == squares);
    EXPECT_EQ(set_of(3, {"(0,1) x (0,1) x (0,1)"}).closedhull().get_numberelemcell(), 27);
    EXPECT_EQ(set_of(3, {"(0) x (0) x (0)"}).openhull().get_numberelemcell(), 27);
}

TEST(Hulls, AgreeWithEnumerationAndAreIdempotentOnRandomSets) {
    std::mt19937 random(2024);
    for (int n = 1; n <= 4; ++n) {
        for (int round = 0; round < 30; ++round) {
            const VRXrepresentableset x = random_set(random, n, 1 + round % 12, 4);
            const VRXrepresentableset closed = x.closedhull(), open = x.openhull();
            EXPECT_TRUE(closed == brute::closedhull(x)) << "n=" << n << " round " << round;
            EXPECT_TRUE(open == brute::openhull(x)) << "n=" << n << " round " << round;
            // These four checks do not use the enumeration, so they could still catch a mistake it
            // shared with the hulls.
            EXPECT_TRUE(closed.closedhull() == closed);
            EXPECT_TRUE(open.openhull() == open);
            EXPECT_TRUE(closed.contains(x));
            EXPECT_TRUE(open.contains(x));
        }
    }
}

// Dense sets of cells of every dimension in a small box, in up to 5 axes:
// most faces are reached from several cells and many are cells of the set
// themselves, which is where a hull made layer by layer could lose or repeat
// a face.
TEST(Hulls, AgreeWithEnumerationOnDenseSetsOfMixedDimensions) {
    std::mt19937 random(99);
    for (int n = 1; n <= 5; ++n) {
        for (int round = 0; round < 12; ++round) {
            // Sizes grow from 4 to 37 while an axis offers just six factors, three points and
            // three intervals. For n = 1 repeats are therefore certain from round 1 on, which
            // draws 7 cells.
            const VRXrepresentableset x = random_set(random, n, 4 + 3 * round, 3);
            EXPECT_TRUE(x.closedhull() == brute::closedhull(x)) << "n=" << n << " round " << round;
            EXPECT_TRUE(x.openhull() == brute::openhull(x)) << "n=" << n << " round " << round;
        }
    }
}

// This form adds to the set it is called on, and its first argument is the axis from which factors
// are varied. Starting at axis 0 must equal the hull of the one-cell set.
TEST(Hulls, RecursiveMembersInsertFacesAndCofaces) {
    VRXrepresentableset faces(2), cofaces(2);
    faces.closedhull(0, cell_of("(0,1) x (0,1)"));
    cofaces.openhull(0, cell_of("(0) x (0)"));
    EXPECT_TRUE(faces == set_of(2, {"(0,1) x (0,1)"}).closedhull());
    EXPECT_TRUE(cofaces == set_of(2, {"(0) x (0)"}).openhull());
    VRXrepresentableset partial(2);
    partial.closedhull(1, cell_of("(0,1) x (0,1)"));  // only the second axis varies
    EXPECT_EQ(as_set(cells_of(partial)), as_set({"(0,1) x (0)", "(0,1) x (1)", "(0,1) x (0,1)"}));
}

TEST(DimensionFilter, CellsOfOneDimension) {
    const VRXrepresentableset square = set_of(2, {"(0,1) x (0,1)"}).closedhull();
    EXPECT_EQ(square.get_elemcelldimk(0).get_numberelemcell(), 4);
    EXPECT_EQ(cells_of(square.get_elemcelldimk(2)), strings{"(0,1) x (0,1)"});
    // A dimension outside 0 to the embedding is no error and gives the empty set.
    EXPECT_TRUE(square.get_elemcelldimk(-1) == VRXrepresentableset(2));
    EXPECT_TRUE(square.get_elemcelldimk(3) == VRXrepresentableset(2));
    EXPECT_TRUE(VRXrepresentableset(1).get_elemcelldimk(0) == VRXrepresentableset(1));
}

TEST(Inclusion, NewAxesAreThePointZero) {
    const VRXrepresentableset line = set_of(1, {"(3)", "(3,4)"});
    const VRXrepresentableset plane = line.inclusion(2);
    EXPECT_EQ(plane.embedding, 2);
    EXPECT_EQ(cells_of(plane), (strings{"(3) x (0)", "(3,4) x (0)"}));
    EXPECT_EQ(cells_of(line.inclusion(3)), (strings{"(3) x (0) x (0)", "(3,4) x (0) x (0)"}));
    EXPECT_TRUE(VRXrepresentableset(1).inclusion(2) == VRXrepresentableset(2));
}

TEST(Inclusion, NoNewAxisIsRefusedWithAnExplanationEndingInTheEmbedding) {
    const VRXrepresentableset plane = set_of(2, {"(0) x (1)"});
    VRXrepresentableset result;
    const std::string out = printed([&] { result = plane.inclusion(2); });
    EXPECT_TRUE(result == plane);
    // This has to come before substr: it proves at least six characters, so size() - 4 cannot wrap
    // below zero.
    ASSERT_EQ(out.rfind("Error\n", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 4), " 2.\n") << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_NE(printed([&] { plane.inclusion(1); }), "");
}

// The open hull of 2147483647 needs an interval ending at 2147483648, and that of -2147483648 one
// starting at -2147483649; neither end fits a 32-bit int.
TEST(Hulls, CoordinatesAtTheEndsOfTheRangeAreRefusedNotWrapped) {
    const VRXrepresentableset top = set_of(1, {"(2147483647)"});
    const VRXrepresentableset bottom = set_of(1, {"(-2147483648)"});
    for (const VRXrepresentableset* s : {&top, &bottom}) {
        VRXrepresentableset result(1);
        const std::string out = printed([&] { result = s->openhull(); });
        EXPECT_EQ(out.rfind("Impossible to", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
        EXPECT_TRUE(result == VRXrepresentableset(1));
    }
    VRXrepresentableset edge(1);
    edge.insert(cell_of("(2147483647,0)"));  // the interval whose upper end does not fit
    VRXrepresentableset result;
    const std::string out = printed([&] { result = edge.closedhull(); });
    EXPECT_EQ(out.rfind("Impossible to", 0), 0u) << out;
    EXPECT_TRUE(result == VRXrepresentableset(1));
    // Just inside the range both hulls work.
    EXPECT_EQ(set_of(1, {"(2147483646,2147483647)"}).closedhull().get_numberelemcell(), 3);
    // The lowest interval here starts at -2147483648, which still fits.
    EXPECT_EQ(set_of(1, {"(-2147483647)"}).openhull().get_numberelemcell(), 3);
}

// With 25 factors to replace, the hull could have 3^25 = 847288609443 cells, far more than a
// 32-bit int can count.
TEST(Hulls, HullsTooLargeToCountAreRefusedBeforeAnyWork) {
    VRXelementarycell cube(25);
    for (int i = 0; i < 25; ++i) cube.modify_coordinate(i, 0, false);
    VRXrepresentableset x(25);
    x.insert(cube);
    VRXrepresentableset result;
    const std::string out = printed([&] { result = x.closedhull(); });
    EXPECT_EQ(out.rfind("Impossible to", 0), 0u) << out;
    EXPECT_TRUE(result == VRXrepresentableset(25));
    VRXrepresentableset point(25);
    point.insert(VRXelementarycell(25));
    EXPECT_EQ(printed([&] { point.openhull(); }).rfind("Impossible to", 0), 0u);
}

TEST(Hulls, HullsTooLargeForTheMachineAreRefusedBeforeTheyFillIt) {
    // 3^19 cells fit a set's count, but not the memory of any ordinary machine.
    VRXelementarycell cube(19);
    // 3^19 is 1162261467, below 2147483647, so a check against overflow of the count alone would
    // let this cube through.
    for (int i = 0; i < 19; ++i) cube.modify_coordinate(i, 0, false);
    VRXrepresentableset x(19);
    x.insert(cube);
    VRXrepresentableset result;
    const std::string out = printed([&] { result = x.closedhull(); });
    EXPECT_EQ(out.rfind("Impossible to compute the closed hull: it could ", 0), 0u) << out;
    EXPECT_TRUE(result == VRXrepresentableset(19));
}

TEST(Hulls, ClosureOfAHighDimensionalCube) {
    VRXelementarycell cube(12);
    for (int i = 0; i < 12; ++i) cube.modify_coordinate(i, i, false);
    VRXrepresentableset x(12);
    x.insert(cube);
    const VRXrepresentableset closed = x.closedhull();
    // 531441 is 3^12, one factor of three for each interval.
    EXPECT_EQ(closed.get_numberelemcell(), 531441);
    EXPECT_TRUE(closed.closedhull() == closed);
}
