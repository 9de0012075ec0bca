/*
 * Pins down how a single elementary cell behaves: its text, its dimension, changes in place,
 * copying and ordering. The tests build cells from {k, open} pairs through cell_of and mostly
 * compare the string that the stream operator writes, so a wrong coordinate or a wrong kind of
 * axis shows up in the text. The dimension is a stored number equal to the count of interval axes,
 * so it is checked separately after construction and after changes. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vrxelementarycell.h"

namespace {

// Builds a cell from its text pieces: {k, open} per axis.
struct axis {
    int k;
    bool open;
};

// The constructor takes the opposite flag, true for a point, hence the negation. The flag array
// has one spare element, so even the cell without axes passes a pointer to real storage.
VRXelementarycell cell_of(const std::vector<axis>& axes) {
    std::vector<int> coordinate;
    std::unique_ptr<bool[]> single(new bool[axes.size() + 1]);
    for (std::size_t i = 0; i < axes.size(); ++i) {
        coordinate.push_back(axes[i].k);
        single[i] = !axes[i].open;
    }
    return VRXelementarycell(static_cast<int>(axes.size()), coordinate.data(), single.get());
}

std::string text(const VRXelementarycell& c) {
    std::ostringstream out;
    out << c;
    return out.str();
}

}  // namespace

TEST(CellText, WritesPointsIntervalsAndSeparators) {
    struct row {
        std::vector<axis> axes;
        const char* text;
    };
    // The interval at 2147483647 must print 2147483648 as its upper end, which an int of 32 bits
    // cannot hold, so the sum k + 1 has to be made in a wider type. The least int is written as
    // -2147483647 - 1 because 2147483648 is no int literal there.
    const std::vector<row> rows = {
        {{}, ""},
        {{{0, false}}, "(0)"},
        {{{0, true}}, "(0,1)"},
        {{{-1, true}}, "(-1,0)"},
        {{{0, true}, {2, false}, {-1, true}}, "(0,1) x (2) x (-1,0)"},
        {{{2147483647, true}}, "(2147483647,2147483648)"},
        {{{-2147483647 - 1, false}}, "(-2147483648)"},
    };
    for (const row& r : rows) EXPECT_EQ(text(cell_of(r.axes)), r.text);
}

TEST(CellText, OriginOfThreeAxes) {
    VRXelementarycell c(3);
    EXPECT_EQ(text(c), "(0) x (0) x (0)");
    EXPECT_EQ(c.dimension, 0);
    EXPECT_EQ(c.get_embedding(), 3);
}

TEST(CellConstruction, EmptyCellHasNoArrays) {
    VRXelementarycell a, b(0);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(text(a), "");
    EXPECT_EQ(a.get_coordinate(), nullptr);
    EXPECT_EQ(b.get_singlepoint(), nullptr);
    EXPECT_EQ(b.coordinate, nullptr);
    // With an embedding of 0 the arrays given must have no effect, even though they hold an
    // element.
    const int k[] = {7};
    const bool s[] = {false};
    VRXelementarycell c(0, k, s);
    EXPECT_TRUE(c == a);
}

TEST(CellConstruction, DimensionCountsOpenAxes) {
    EXPECT_EQ(cell_of({{0, true}, {2, false}, {-1, true}}).dimension, 2);
    EXPECT_EQ(cell_of({{0, false}, {0, false}}).dimension, 0);
}

TEST(CellModify, OneAxisAdjustsTheDimensionFromItsOldKind) {
    VRXelementarycell c(3);
    c.modify_coordinate(0, 5, false);
    EXPECT_EQ(text(c), "(5,6) x (0) x (0)");
    EXPECT_EQ(c.dimension, 1);
    // Setting the same interval again must leave the dimension at 1: only a change of kind counts.
    // Over the four calls it goes 1, 1, 2, 1.
    c.modify_coordinate(0, 5, false);
    EXPECT_EQ(c.dimension, 1);
    c.modify_coordinate(2, -4, false);
    EXPECT_EQ(c.dimension, 2);
    c.modify_coordinate(0, 5, true);
    EXPECT_EQ(c.dimension, 1);
    EXPECT_EQ(text(c), "(5) x (0) x (-4,-3)");
}

TEST(CellModify, WholeCellIsRebuiltWithANewEmbedding) {
    VRXelementarycell c(1);
    const int k[] = {1, 2};
    const bool s[] = {false, true};
    c.modify_coordinate(2, k, s);
    EXPECT_EQ(c.get_embedding(), 2);
    EXPECT_EQ(c.dimension, 1);
    EXPECT_EQ(text(c), "(1,2) x (2)");
    c.modify_coordinate(0, k, s);
    EXPECT_TRUE(c == VRXelementarycell());
    // The cell's own arrays may be passed back to it.
    VRXelementarycell d = cell_of({{3, true}, {4, false}});
    // Source and destination are the same storage here, so the values must be read before the old
    // arrays are released or overwritten.
    d.modify_coordinate(2, d.coordinate, d.singlepoint);
    EXPECT_EQ(text(d), "(3,4) x (4)");
}

TEST(CellCopy, CopiesAreDeepAndIndependent) {
    VRXelementarycell a = cell_of({{1, true}, {2, false}});
    VRXelementarycell b(a);
    VRXelementarycell c;
    c = a;
    EXPECT_NE(b.coordinate, a.coordinate);
    EXPECT_NE(c.singlepoint, a.singlepoint);
    a.modify_coordinate(0, 9, false);
    EXPECT_EQ(text(b), "(1,2) x (2)");
    EXPECT_EQ(text(c), "(1,2) x (2)");
    EXPECT_EQ(b.dimension, 1);
    // get_coordinate hands out a new array that the caller owns: writing 100 to it leaves the cell
    // at 1, and the caller must delete it.
    int* k = b.get_coordinate();
    k[0] = 100;
    EXPECT_EQ(b.coordinate[0], 1);
    delete[] k;
}

TEST(CellCopy, SelfAssignmentAndAssigningTheEmptyCell) {
    VRXelementarycell a = cell_of({{1, true}, {2, false}});
    VRXelementarycell& same = a;
    a = same;
    EXPECT_EQ(text(a), "(1,2) x (2)");
    EXPECT_EQ(a.dimension, 1);
    a = VRXelementarycell();
    EXPECT_EQ(a.get_embedding(), 0);
    EXPECT_EQ(a.coordinate, nullptr);
    EXPECT_EQ(a.singlepoint, nullptr);
    VRXelementarycell b = cell_of({{5, false}});
    b = cell_of({{1, true}, {2, true}, {3, false}});
    EXPECT_EQ(text(b), "(1,2) x (2,3) x (3)");
}

TEST(CellOrder, FirstSeparatingRuleDecides) {
    struct row {
        std::vector<axis> a, b;  // expect a < b
    };
    // In the first four rows a later rule would give the opposite answer, so they also check the
    // precedence. For example (5) has dimension 0 and (0,1) dimension 1, so (5) comes first
    // although 5 > 0. In the last row, subtracting the coordinates to compare them would overflow
    // an int.
    const std::vector<row> rows = {
        {{{9, true}}, {{0, false}, {0, false}}},                // embedding first
        {{{5, false}}, {{0, true}}},                            // dimension before coordinates
        {{{7, false}, {0, true}}, {{0, true}, {0, false}}},     // a point before an interval
        {{{-3, false}, {1, false}}, {{2, false}, {0, false}}},  // then the smaller coordinate
        {{{0, false}, {1, false}}, {{0, false}, {2, false}}},   // then the next axis
        {{{-2147483647 - 1, true}}, {{2147483647, true}}},      // signed comparison
    };
    for (const row& r : rows) {
        VRXelementarycell a = cell_of(r.a), b = cell_of(r.b);
        EXPECT_TRUE(a < b) << text(a) << " < " << text(b);
        EXPECT_FALSE(b < a);
        EXPECT_TRUE(b > a);
        EXPECT_FALSE(a > b);
        EXPECT_TRUE(a != b);
        EXPECT_FALSE(a == b);
    }
}

TEST(CellOrder, EqualCellsAndKindMismatch) {
    // The coordinates agree on both axes; the kind of the first axis alone makes the cells differ.
    VRXelementarycell a = cell_of({{0, false}, {0, false}});
    VRXelementarycell b = cell_of({{0, true}, {0, false}});
    EXPECT_TRUE(a != b);
    VRXelementarycell c(a);
    EXPECT_TRUE(a == c);
    EXPECT_FALSE(a < c);
    EXPECT_FALSE(a > c);
}

TEST(CellOrder, ClosedUnitSquareComesInTheListedOrder) {
    const std::vector<std::vector<axis>> expected = {
        {{0, false}, {0, false}}, {{0, false}, {1, false}}, {{1, false}, {0, false}},
        {{1, false}, {1, false}}, {{0, false}, {0, true}},  {{1, false}, {0, true}},
        {{0, true}, {0, false}},  {{0, true}, {1, false}},  {{0, true}, {0, true}},
    };
    // Comparing neighbours is enough for the whole list if the order is transitive. Writing i + 1
    // < size avoids an unsigned size - 1, which would wrap on an empty list.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i)
        EXPECT_TRUE(cell_of(expected[i]) < cell_of(expected[i + 1])) << i;
}
