/*
 * Checks sets of elementary cells: algebra, containment, changes in place, copies, smallest and
 * largest cell, and bounding box. The fixed sets A and B overlap in one cell while C has another
 * embedding number, so the same tables cover matching and mismatched operands. Results are
 * compared as lists of cell texts and with the set's own equality. The last test draws random sets
 * and holds union, intersection, difference and disjoint union against the same results worked out
 * with std::set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "class_text.h"

namespace {

using strings = std::vector<std::string>;

// A and B share just the point (1), and C shares no cell with either. They serve several tests, so
// a test that modifies a set takes a copy first.
const VRXrepresentableset A = set_of(1, {"(0)", "(1)"});
const VRXrepresentableset B = set_of(1, {"(1)", "(1,2)"});
const VRXrepresentableset C = set_of(2, {"(0) x (0)"});

}  // namespace

TEST(SetAlgebra, OperationsOnSetsOfOneAndTwoEmbeddingNumbers) {
    struct row {
        const char* name;
        VRXrepresentableset result;
        int embedding;
        strings cells;
    };
    // An operand of another embedding number acts like an empty set, and the result keeps the
    // number of the left operand: A union C is A, while C inter A is empty with number 2.
    const std::vector<row> rows = {
        {"A union B", A.set_union(B), 1, {"(0)", "(1)", "(1,2)"}},
        {"A inter B", A.set_intersection(B), 1, {"(1)"}},
        {"A disj B", A.set_disjointunion(B), 1, {"(0)", "(1,2)"}},
        {"A minus B", A.set_minus(B), 1, {"(0)"}},
        {"B minus A", B.set_minus(A), 1, {"(1,2)"}},
        {"A disj A", A.set_disjointunion(A), 1, {}},
        {"A inter A", A.set_intersection(A), 1, {"(0)", "(1)"}},
        {"A union A", A.set_union(A), 1, {"(0)", "(1)"}},
        {"A union C", A.set_union(C), 1, {"(0)", "(1)"}},
        {"A minus C", A.set_minus(C), 1, {"(0)", "(1)"}},
        {"A disj C", A.set_disjointunion(C), 1, {"(0)", "(1)"}},
        {"A inter C", A.set_intersection(C), 1, {}},
        {"C inter A", C.set_intersection(A), 2, {}},
        {"C union A", C.set_union(A), 2, {"(0) x (0)"}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(cells_of(r.result), r.cells) << r.name;
        // A list of cells cannot show the embedding number of an empty result. This comparison
        // can, because empty sets of different numbers are unequal.
        EXPECT_TRUE(r.result == set_of(r.embedding, r.cells)) << r.name;
    }
}

TEST(SetAlgebra, OperandsStayUnchanged) {
    VRXrepresentableset a = A, b = B;
    // The results are dropped: the operations return new sets and must not write into either
    // operand.
    a.set_union(b);
    a.set_minus(b);
    a.set_intersection(b);
    a.set_disjointunion(b);
    EXPECT_TRUE(a == A);
    EXPECT_TRUE(b == B);
}

TEST(SetAlgebra, ContainmentAndEquality) {
    EXPECT_TRUE(A.contains(VRXrepresentableset(1)));
    EXPECT_TRUE(VRXrepresentableset(1).contains(VRXrepresentableset(1)));
    EXPECT_FALSE(A.contains(B));
    EXPECT_TRUE(A.set_union(B).contains(A));
    EXPECT_FALSE(A.contains(C));
    // Even an empty set is not contained when its embedding number differs, although A contains
    // the empty set of number 1.
    EXPECT_FALSE(A.contains(VRXrepresentableset(2)));
    EXPECT_FALSE(A == C);
    EXPECT_TRUE(A != C);
    EXPECT_TRUE(VRXrepresentableset(2) == VRXrepresentableset(2));
    EXPECT_FALSE(VRXrepresentableset(1) == VRXrepresentableset(2));
    EXPECT_TRUE(A.contains(cell_of("(1)")));
    EXPECT_FALSE(A.contains(cell_of("(1) x (0)")));
}

TEST(SetModification, CellsOfAnotherEmbeddingAreIgnoredSilently) {
    VRXrepresentableset a = A;
    const std::string out = printed([&] {
        a.insert(C);
        a.insert(cell_of("(0) x (0)"));
        a.remove(cell_of("(0) x (0)"));
        a.remove(C);
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(a == A);
    a.insert(cell_of("(0)"));
    // (0) was already present, so the count stays at 2.
    EXPECT_EQ(a.get_numberelemcell(), 2);
    a.remove(cell_of("(0)"));
    EXPECT_EQ(cells_of(a), strings{"(1)"});
    // empty() drops the cells but keeps embedding number 1, as the last comparison requires.
    a.empty();
    EXPECT_TRUE(a.isempty());
    EXPECT_TRUE(a == VRXrepresentableset(1));
}

TEST(SetModification, RemovingAnEqualSetEmptiesIt) {
    VRXrepresentableset a = A;
    // The argument is a separate object with equal cells, so this is not a set removed from
    // itself.
    a.remove(VRXrepresentableset(A));
    EXPECT_TRUE(a.isempty());
    VRXrepresentableset b = B;
    b.remove(VRXrepresentableset(1));
    EXPECT_TRUE(b == B);
}

TEST(SetCore, MinMaxCountAndCopies) {
    EXPECT_EQ(text_of(A.set_union(B).get_min()), "(0)");
    EXPECT_EQ(text_of(A.set_union(B).get_max()), "(1,2)");
    VRXrepresentableset copy(A);
    VRXrepresentableset assigned;
    assigned = B;
    // A stays at 2 cells while the copy grows to 3, which shows that they share no storage.
    copy.insert(cell_of("(7)"));
    EXPECT_EQ(A.get_numberelemcell(), 2);
    EXPECT_EQ(copy.get_numberelemcell(), 3);
    EXPECT_TRUE(assigned == B);
    // The reference avoids the compiler warning that a plain self-assignment can raise. The set
    // must keep its cells.
    VRXrepresentableset& same = assigned;
    assigned = same;
    EXPECT_TRUE(assigned == B);
    EXPECT_TRUE(VRXrepresentableset() == VRXrepresentableset(0));
}

TEST(SetCore, NegativeEmbeddingPrintsErrorAndGivesEmbeddingZero) {
    // The set is created inside the capture but has to outlive it for the comparison below, hence
    // the pointer.
    VRXrepresentableset* s = nullptr;
    EXPECT_EQ(printed([&] { s = new VRXrepresentableset(-3); }), "ERROR\n");
    EXPECT_TRUE(*s == VRXrepresentableset(0));
    delete s;
}

TEST(SetBoundingBox, LowerAndUpperEndsPerAxis) {
    VRXrepresentableset s = set_of(2, {"(0,1) x (2)", "(-1) x (5,6)"});
    // Axis 0 covers 0 to 1 and -1, axis 1 covers 2 and 5 to 6, so the box runs from (-1,2) to
    // (1,6). The caller owns both arrays and frees them with delete[].
    int* low = s.get_coordmin();
    int* high = s.get_coordmax();
    EXPECT_EQ(low[0], -1);
    EXPECT_EQ(low[1], 2);
    EXPECT_EQ(high[0], 1);
    EXPECT_EQ(high[1], 6);
    delete[] low;
    delete[] high;
    // An empty set has no box: the result is null and there is nothing to free.
    EXPECT_EQ(VRXrepresentableset(2).get_coordmin(), nullptr);
    EXPECT_EQ(VRXrepresentableset(2).get_coordmax(), nullptr);
}

TEST(SetAlgebra, RandomSetsAgreeWithStdSetAlgorithms) {
    std::mt19937 random(7);
    // Draws points (k) or intervals (k,k+1) with k below range. Duplicates merge, so the set may
    // hold fewer than size cells.
    auto random_set = [&](int size, int range) {
        strings cells;
        for (int i = 0; i < size; ++i) {
            const int k = static_cast<int>(random() % range);
            cells.push_back(random() % 2
                                ? "(" + std::to_string(k) + ")"
                                : "(" + std::to_string(k) + "," + std::to_string(k + 1) + ")");
        }
        return set_of(1, cells);
    };
    for (auto [na, nb] :
         std::vector<std::pair<int, int>>{{0, 50}, {3, 2000}, {2000, 3}, {800, 900}}) {
        VRXrepresentableset a = random_set(na, 1500), b = random_set(nb, 1500);
        strings la = cells_of(a), lb = cells_of(b);
        std::set<std::string> sa(la.begin(), la.end()), sb(lb.begin(), lb.end());
        // Order is ignored here because std::set sorts the texts, putting (10) before (2). The
        // count is compared separately, since g would swallow a cell listed twice.
        auto expect_same = [&](const VRXrepresentableset& got, const std::set<std::string>& want) {
            std::set<std::string> g;
            for (const std::string& c : cells_of(got)) g.insert(c);
            EXPECT_EQ(g, want);
            EXPECT_EQ(got.get_numberelemcell(), static_cast<int>(want.size()));
        };
        std::set<std::string> u = sa, i, d, m;
        u.insert(sb.begin(), sb.end());
        // One pass splits sa: cells also in sb go to i, the others to m. The disjoint union d is
        // then u without i.
        for (const std::string& c : sa) (sb.count(c) ? i : m).insert(c);
        for (const std::string& c : u)
            if (!i.count(c)) d.insert(c);
        expect_same(a.set_union(b), u);
        expect_same(a.set_intersection(b), i);
        expect_same(a.set_minus(b), m);
        expect_same(a.set_disjointunion(b), d);
        // The listing keeps the cell order.
        strings lu = cells_of(a.set_union(b));
        // The texts are parsed back into cells, as their alphabetical order is not the cell order.
        EXPECT_TRUE(std::is_sorted(
            lu.begin(), lu.end(),
            [](const std::string& x, const std::string& y) { return cell_of(x) < cell_of(y); }));
    }
}
