/*
 * Tests a height-balanced search tree, its operations on whole trees, and a pool of memory blocks.
 * The helpers look straight at the nodes: checked_height recomputes heights and compares them with
 * the stored balances, and expect_valid adds the element count, so a wrong rotation shows even
 * where lookups still succeed. Fixed insert orders pin down exact shapes, while seeded random
 * sequences are compared with std::set. The death tests expect the program to end when an empty
 * tree is asked for an extreme element.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "avltree.h"
#include "block_pool.h"
#include "vrxelementarycell.h"

namespace {

using tree = AVLtree<int>;
using node = AVLnode<int>;

// Inserts one at a time in the given order, which decides the rotations and so the shape.
tree of(const std::vector<int>& values) {
    tree t;
    for (int v : values) t.insert(v);
    return t;
}

// Height of a subtree; checks every balance against it and the order of the elements.
int checked_height(const node* p, const int* low, const int* high, int& count) {
    if (!p) return 0;
    // The bounds come from ancestors and are null where there is none. Checking against them, not
    // just against the parent, finds a node that sits in the wrong half further down; the strict
    // comparison also rules out duplicates.
    if (low) {
        EXPECT_LT(*low, p->data);
    }
    if (high) {
        EXPECT_LT(p->data, *high);
    }
    ++count;
    const int hl = checked_height(p->left, low, &p->data, count);
    const int hr = checked_height(p->right, &p->data, high, count);
    // Balance is left height minus right height, so a node with a right child alone has -1.
    EXPECT_EQ(p->balance, hl - hr) << "at " << p->data;
    EXPECT_LE(std::abs(p->balance), 1) << "at " << p->data;
    return 1 + std::max(hl, hr);
}

void expect_valid(const tree& t) {
    int count = 0;
    checked_height(t.root, nullptr, nullptr, count);
    // Order and balances can be right while the stored count has drifted, for instance after a
    // duplicate insert, so the nodes met on the walk are compared with it.
    EXPECT_EQ(count, t.numberofdata);
}

std::vector<int> listed(const tree& t) {
    std::vector<int> out;
    t.visit([&](int v) { out.push_back(v); });
    return out;
}

}  // namespace

TEST(TreeShape, IncreasingInsertsRotateLeftAtTheRoot) {
    // Adding 3 gives node 1 an empty left side and a right side of height 2, balance -2. One left
    // rotation lifts 2 to the top.
    tree t = of({1, 2, 3});
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.root->data, 2);
    EXPECT_EQ(t.root->left->data, 1);
    EXPECT_EQ(t.root->right->data, 3);
    EXPECT_EQ(t.root->balance, 0);
    EXPECT_EQ(t.root->left->balance, 0);
    EXPECT_EQ(t.root->right->balance, 0);
}

TEST(TreeShape, ZigZagInsertsMakeADoubleRotation) {
    // 2 ends up right of 1, which is left of 3. Turning only 3 to the right would lift 1 and leave
    // the tree lopsided, so 1 turns left first and then 3 turns right. The tree u is the mirror
    // image.
    tree t = of({3, 1, 2});
    EXPECT_EQ(t.root->data, 2);
    EXPECT_EQ(t.root->left->data, 1);
    EXPECT_EQ(t.root->right->data, 3);
    EXPECT_EQ(t.root->balance, 0);
    tree u = of({1, 3, 2});
    EXPECT_EQ(u.root->data, 2);
    EXPECT_EQ(u.root->left->data, 1);
    EXPECT_EQ(u.root->right->data, 3);
}

TEST(TreeShape, RemovingTheRootTakesThePredecessor) {
    tree t = of({1, 2, 3});
    // A node with two children is replaced by the largest element of its left subtree, here 1.
    // That leaves a root with just the right child 3.
    t.remove(2);
    EXPECT_EQ(t.root->data, 1);
    EXPECT_EQ(t.root->left, nullptr);
    ASSERT_NE(t.root->right, nullptr);
    EXPECT_EQ(t.root->right->data, 3);
    EXPECT_EQ(t.root->balance, -1);
    EXPECT_EQ(t.numberofdata, 2);
}

TEST(TreeShape, RotationBalanceFormulasHoldInBothHalvesOfADoubleRotation) {
    // Removal that needs a double rotation at the root: right child left-heavy.
    tree t = of({5, 2, 8, 1, 7, 9, 6});
    // Without 1, the left side of 5 has height 1 against 3 on the right. The right child 8 is
    // left-heavy, so 8 turns right and then 5 turns left: 7 becomes the root and 6 moves under 5.
    t.remove(1);
    expect_valid(t);
    EXPECT_EQ(t.root->data, 7);
    EXPECT_EQ(t.root->left->data, 5);
    EXPECT_EQ(t.root->right->data, 8);
    // Removal that needs a single rotation with a balanced sibling: height kept.
    tree u = of({2, 1, 4, 3, 5});
    // The left side of 2 is now empty and the right side has height 2, with 4 in balance. One left
    // rotation puts 4 on top and 3 under 2, so the left side is one level higher: balance 1, total
    // height still 3.
    u.remove(1);
    expect_valid(u);
    EXPECT_EQ(u.root->data, 4);
    EXPECT_EQ(u.root->balance, 1);
}

TEST(TreeSingleElements, DuplicatesAndMissingElementsChangeNothing) {
    tree t = of({4, 2, 6});
    t.insert(2);
    EXPECT_EQ(t.numberofdata, 3);
    t.remove(5);
    EXPECT_EQ(t.numberofdata, 3);
    EXPECT_TRUE(t.contains(6));
    EXPECT_FALSE(t.contains(5));
    EXPECT_EQ(t.get_min(), 2);
    EXPECT_EQ(t.get_max(), 6);
}

TEST(TreeRandomized, MatchesStdSetOverLongInsertRemoveSequences) {
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        tree t;
        std::set<int> reference;
        // Values lie in 0 to range - 1, with range going from 10 to 960. Small ranges bring many
        // duplicate inserts, removals of missing elements and nearly empty trees.
        const int range = 10 + round * 50;
        for (int step = 0; step < 3000; ++step) {
            const int v = static_cast<int>(random() % range);
            if (random() % 3 == 0) {
                t.remove(v);
                reference.erase(v);
            } else {
                t.insert(v);
                reference.insert(v);
            }
            // The check walks the whole tree, so it runs on every 97th step and once more at the
            // end.
            if (step % 97 == 0) expect_valid(t);
        }
        expect_valid(t);
        EXPECT_EQ(listed(t), std::vector<int>(reference.begin(), reference.end()));
        EXPECT_EQ(t.get_numberofdata(), static_cast<int>(reference.size()));
        for (int v = 0; v < range; ++v) EXPECT_EQ(t.contains(v), reference.count(v) == 1);
    }
}

TEST(TreeWholeTree, BulkInsertRemoveAndComparisonsMatchStdSet) {
    std::mt19937 random(99);
    // Sizes on both sides of the switch between single steps and merges.
    const std::vector<std::pair<int, int>> sizes = {{0, 0},    {0, 5},     {5, 0},     {1, 1000},
                                                    {1000, 1}, {1000, 10}, {300, 300}, {50, 2000}};
    for (auto [na, nb] : sizes) {
        std::set<int> a, b;
        while (static_cast<int>(a.size()) < na) a.insert(static_cast<int>(random() % 4000));
        while (static_cast<int>(b.size()) < nb) b.insert(static_cast<int>(random() % 4000));
        tree ta = of(std::vector<int>(a.begin(), a.end()));
        tree tb = of(std::vector<int>(b.begin(), b.end()));

        // Each changing operation works on a copy, because ta and tb are needed unchanged by the
        // comparisons further down.
        tree u = ta;
        u.insert(tb);
        std::set<int> su = a;
        su.insert(b.begin(), b.end());
        expect_valid(u);
        EXPECT_EQ(listed(u), std::vector<int>(su.begin(), su.end()));

        tree m = ta;
        m.remove(tb);
        std::vector<int> sm;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(sm));
        expect_valid(m);
        EXPECT_EQ(listed(m), sm);

        std::vector<int> common, expected_common;
        // The common elements are collected in the order of the visits and compared as a sequence,
        // so they must arrive in increasing order.
        ta.visit_common(tb, [&](int v) { common.push_back(v); });
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                              std::back_inserter(expected_common));
        EXPECT_EQ(common, expected_common) << na << " " << nb;

        const bool includes = std::includes(a.begin(), a.end(), b.begin(), b.end());
        // With an empty second set std::includes gives true, so contains must accept an empty tree
        // as well.
        EXPECT_EQ(ta.contains(tb), includes) << na << " " << nb;
        EXPECT_TRUE(u.contains(ta));
        EXPECT_TRUE(u.contains(tb));
        EXPECT_EQ(ta == tb, a == b);
    }
}

TEST(TreeWholeTree, EqualityAndInclusionEdgeCases) {
    tree empty1, empty2;
    tree t = of({1, 2, 3});
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_TRUE(t.contains(empty1));
    EXPECT_TRUE(empty1.contains(empty2));
    EXPECT_FALSE(empty1.contains(t));
    EXPECT_FALSE(t == of({1, 2, 4}));
    EXPECT_TRUE(t == of({3, 2, 1}));
    EXPECT_FALSE(t == empty1);

    tree same = of({3, 1, 2});
    t.remove(same);
    EXPECT_EQ(t.numberofdata, 0);
    EXPECT_EQ(t.root, nullptr);
    tree kept = of({1, 2});
    kept.remove(empty1);
    EXPECT_EQ(listed(kept), (std::vector<int>{1, 2}));
    // Argument and target are the same object. Walking the argument while deleting from the target
    // would pull nodes away from under the walk, yet the tree must come out empty.
    kept.remove(kept);
    EXPECT_EQ(kept.numberofdata, 0);
}

TEST(TreeWholeTree, CopiesAreIndependentAndSelfAssignmentKeepsTheTree) {
    tree a = of({5, 3, 8});
    tree b(a);
    tree c;
    c = a;
    // Changing a after both kinds of copy shows that b and c own their nodes.
    a.insert(1);
    a.remove(8);
    EXPECT_EQ(listed(b), (std::vector<int>{3, 5, 8}));
    EXPECT_EQ(listed(c), (std::vector<int>{3, 5, 8}));
    expect_valid(b);
    tree& same = c;
    c = same;
    EXPECT_EQ(listed(c), (std::vector<int>{3, 5, 8}));
    c.empty_tree();
    EXPECT_EQ(c.get_numberofdata(), 0);
    EXPECT_EQ(c.root, nullptr);
}

TEST(TreeBuild, SortedBuildIsBalancedForEverySize) {
    for (int n = 0; n < 200; ++n) {
        tree t;
        int next = 0;
        // The callback hands out 0 to n - 1, one value per call. The order check passes only if
        // the build asks for elements from smallest to largest, and the count only if it places n
        // of them.
        t.assign_sorted(n, [&]() { return next++; });
        expect_valid(t);
        EXPECT_EQ(t.numberofdata, n);
    }
}

TEST(TreeListing, OneCellPerLineInIncreasingOrder) {
    AVLtree<VRXelementarycell> t;
    // A new cell of one coordinate is the point (0). Inserting (1) first shows that the listing
    // order comes from the tree and not from the inserts.
    VRXelementarycell one(1), zero(1);
    one.modify_coordinate(0, 1, true);
    t.insert(one);
    t.insert(zero);
    std::ostringstream out;
    out << t;
    EXPECT_EQ(out.str(), "(0)\n(1)\n");
    std::ostringstream none;
    none << AVLtree<VRXelementarycell>();
    EXPECT_EQ(none.str(), "");
}

TEST(TreeFatal, SmallestOfAnEmptyTreeEndsTheProgram) {
    tree t;
    // The patterns contain line numbers of avltree.h, so moving these assertions in the header
    // means changing the numbers here.
    EXPECT_DEATH(t.get_min(), "avltree.h:124.*Assertion");
    EXPECT_DEATH(t.get_max(), "avltree.h:115.*Assertion");
}

TEST(TreeFatal, TheMessageGoesToStandardOutputFirst) {
    tree t;
    // The statement runs in a separate process, so std::cout needs no restoring here. A failed
    // assertion ends that process with SIGABRT.
    EXPECT_EXIT(
        {
            // Standard output joins the error stream, which the death test sees.
            std::cout.rdbuf(std::cerr.rdbuf());
            t.get_min();
        },
        testing::KilledBySignal(SIGABRT), "\nError AVLtree : get_max of an empty tree.\n");
}

TEST(BlockPool, BlocksNeverOverlapAndReleasedBlocksAreReused) {
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (std::size_t round = 0; round < 3000; ++round) {
        const std::size_t bytes = 1 + round % 300;  // both pooled and plain sizes
        auto* b = static_cast<unsigned char*>(vormel::block_pool::allocate(bytes));
        // The whole block is filled with the low byte of its round number. If two live blocks
        // overlapped, the later fill would damage the earlier one and the final loop would find
        // it.
        std::fill(b, b + bytes, static_cast<unsigned char>(round));
        blocks.push_back({b, bytes});
        if (round % 3 == 0) {  // give some back in between
            // auto copies the pair, so the null mark has to be written into blocks itself. It
            // keeps the final loop from checking or releasing the block a second time.
            auto [old, size] = blocks[round / 2];
            if (old) {
                // release gets the same byte count that was passed to allocate.
                vormel::block_pool::release(old, size);
                blocks[round / 2].first = nullptr;
            }
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto [b, bytes] = blocks[i];
        if (!b) continue;
        for (std::size_t j = 0; j < bytes; ++j) ASSERT_EQ(b[j], static_cast<unsigned char>(i));
        vormel::block_pool::release(b, bytes);
    }
}

namespace {

bool same_shape(const node* a, const node* b) {
    // If either pointer is null, the shapes agree only when both are.
    if (!a || !b) return a == b;
    return a->data == b->data && a->balance == b->balance && same_shape(a->left, b->left) &&
           same_shape(a->right, b->right);
}

void preorder(const node* p, std::vector<int>& out) {
    if (!p) return;
    out.push_back(p->data);
    preorder(p->left, out);
    preorder(p->right, out);
}

}  // namespace

TEST(TreeShape, SmallWholeTreeOperationsGoElementByElement) {
    const tree a = of({5, 2, 9, 1, 7, 3, 8});
    const tree copy(a);
    EXPECT_TRUE(same_shape(copy.root, of(listed(a)).root));  // copies insert in order

    const tree b = of({4, 6, 10, 2});
    tree u = a;
    u.insert(b);  // the other tree's elements in pre-order
    tree expected = a;
    // The shape depends on the order of inserts, so the expected tree is built one element at a
    // time in the pre-order of b. An equal shape shows that the bulk insert has the effect of that
    // very sequence.
    std::vector<int> order;
    preorder(b.root, order);
    for (int v : order) expected.insert(v);
    EXPECT_TRUE(same_shape(u.root, expected.root));

    tree m = a;
    m.remove(b);
    tree expected_minus = a;
    // Only 2 is in both trees; removing 4, 6 and 10 must leave the shape alone.
    for (int v : order) expected_minus.remove(v);
    EXPECT_TRUE(same_shape(m.root, expected_minus.root));
}
