// The operations on the working form against the described classes, cell by
// cell, and against the definitions (brute_force.h, homology_reference.h), on
// random sets from one table of generators.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brute_force.h"
#include "homology.h"
#include "homology_reference.h"
#include "operations.h"
#include "set_files.h"

namespace {

using cells = std::vector<VRXelementarycell>;

// A set both ways: as cells inserted one by one into the class, and as rows
// pushed in any order into the working form.
struct both {
    VRXrepresentableset tree;
    vormel::cellset form;
};

// The list may name a cell more than once, since random_mix draws with repetition, so the later
// comparisons also require both sides to settle repeats into the same set.
both make_both(int n, const cells& list) {
    both b{VRXrepresentableset(n), vormel::cellset(n)};
    // At least one key long, because data() of an empty vector may be null. The one buffer serves
    // every cell: all n keys are overwritten before each push.
    std::vector<vormel::key> row(n > 0 ? n : 1, 0);
    for (const VRXelementarycell& c : list) {
        b.tree.insert(c);
        for (int i = 0; i < n; ++i)
            row[i] = c.singlepoint[i] ? vormel::cellset::point(c.coordinate[i])
                                      : vormel::cellset::interval(c.coordinate[i]);
        b.form.push_row(row.data());
    }
    // The rows went in unsorted, so this has to come after the last push and before the form is
    // compared or handed to an operation.
    b.form.normalize();
    return b;
}

// Each axis draws its coordinate from the list, which must not be empty when n > 0, and is an
// interval with probability open. At 0.15 on 9 axes a cell has 9 * 0.15 = 1.35 open axes on
// average.
VRXelementarycell random_cell(std::mt19937& random, int n, const std::vector<int>& coordinates,
                              double open) {
    VRXelementarycell c(n);
    std::uniform_real_distribution<double> chance(0, 1);
    for (int i = 0; i < n; ++i)
        c.modify_coordinate(i, coordinates[random() % coordinates.size()], chance(random) >= open);
    return c;
}

// Both ends are included: range(-2, 2) gives five values, and low > high gives none. high must
// stay below INT_MAX, since k is incremented once past it before the loop ends.
std::vector<int> range(int low, int high) {
    std::vector<int> out;
    for (int k = low; k <= high; ++k) out.push_back(k);
    return out;
}

// make draws from the engine it is given, so successive calls with one engine yield different sets
// from the same recipe.
struct generator {
    const char* name;
    int n;
    std::function<cells(std::mt19937&)> make;
};

// count is the number of draws, not the size of the set. On the line with coordinates -3 to 3
// there are 14 possible cells, so six draws contain a repeat about 71 times in 100.
cells random_mix(std::mt19937& random, int n, int count, const std::vector<int>& coordinates,
                 double open) {
    cells out;
    for (int j = 0; j < count; ++j) out.push_back(random_cell(random, n, coordinates, open));
    return out;
}

// count is the number of cells before the hull is taken. One open square alone grows to 9 cells:
// itself, 4 edges and 4 vertices. Coordinates may end one above the list, as the interval (2,3)
// brings in the point 3.
cells closed_mix(std::mt19937& random, int n, int count, const std::vector<int>& coordinates) {
    return brute::all(
        brute::closedhull(brute::make(n, random_mix(random, n, count, coordinates, 0.6))));
}

const std::vector<generator>& generators() {
    static const std::vector<generator> table = {
        {"a random mix in the plane", 2,
         [](std::mt19937& r) { return random_mix(r, 2, 12, range(-2, 2), 0.5); }},
        {"a random mix on the line", 1,
         [](std::mt19937& r) { return random_mix(r, 1, 6, range(-3, 3), 0.5); }},
        {"a closed set in space", 3,
         [](std::mt19937& r) { return closed_mix(r, 3, 5, range(0, 2)); }},
        {"a closed set in the plane", 2,
         [](std::mt19937& r) { return closed_mix(r, 2, 8, range(0, 3)); }},
        {"a few cells on many axes", 9,
         [](std::mt19937& r) { return random_mix(r, 9, 4, range(0, 1), 0.15); }},
        {"the empty set", 5, [](std::mt19937&) { return cells(); }},
        {"extreme coordinates", 2,
         [](std::mt19937& r) {
             // Drawn from both ends of int, so that rounds can reach the refusals of the two hulls
             // that has_interval_at_top and has_point_at_an_end predict.
             return random_mix(r, 2, 6, {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX}, 0.4);
         }},
    };
    return table;
}

// An interval is stored by its lower end k, and its faces are the points k and k + 1. At k =
// INT_MAX the upper face has no int coordinate, so the closed hull cannot be written.
bool has_interval_at_top(const VRXrepresentableset& x) {
    for (const VRXelementarycell& c : brute::all(x))
        for (int i = 0; i < c.embedding; ++i)
            if (!c.singlepoint[i] && c.coordinate[i] == INT_MAX) return true;
    return false;
}

// The open hull of a point k needs the intervals (k-1,k) and (k,k+1). At INT_MIN the first would
// start below int, and at INT_MAX the second would end above it.
bool has_point_at_an_end(const VRXrepresentableset& x) {
    for (const VRXelementarycell& c : brute::all(x))
        for (int i = 0; i < c.embedding; ++i)
            if (c.singlepoint[i] && (c.coordinate[i] == INT_MIN || c.coordinate[i] == INT_MAX))
                return true;
    return false;
}

// The set of the form, as the class holds it; also the way back. Every
// result passes through here: each is well formed, and told closed only when
// it is.
VRXrepresentableset tree_of(const vormel::cellset& x) {
    // These are EXPECT and not ASSERT because the function returns a value, while a fatal
    // assertion needs a function returning void.
    EXPECT_TRUE(vormel::is_well_formed(x));
    // An implication: a closed set that does not carry the mark still passes, and only a mark on a
    // set that is not closed fails.
    EXPECT_TRUE(!x.known_closed() || vormel::is_closed(x));
    const VRXrepresentableset tree(x);
    EXPECT_TRUE(tree.cellset() == x);
    return tree;
}

// Builds the expected output with the stream operator of the cells, so check_pair can compare it
// character for character with write_representable, header and cell count included.
std::string text_of(const VRXrepresentableset& x) {
    std::ostringstream out;
    out << "Type of set : R\nSpace Dimension : " << x.embedding
        << "\n; Number of elementary cell : " << x.get_numberelemcell() << "\n";
    for (const VRXelementarycell& c : brute::all(x)) out << c << "\n";
    return out.str();
}

// Each cell c as c x (0) x ... x (0) in embedding number m, cell by cell.
VRXrepresentableset widened(const VRXrepresentableset& x, int m) {
    const int n = x.embedding;
    VRXrepresentableset out(m);
    for (const VRXelementarycell& c : brute::all(x)) {
        std::vector<int> k(c.coordinate, c.coordinate + n);
        // A plain array, because the cell is built from a pointer to bool and std::vector<bool>
        // cannot give one. m must be at least n, or the copy below would run past the end.
        std::unique_ptr<bool[]> point(new bool[m]);
        std::copy(c.singlepoint, c.singlepoint + n, point.get());
        std::fill(point.get() + n, point.get() + m, true);
        k.resize(m, 0);
        out.insert(VRXelementarycell(m, k.data(), point.get()));
    }
    return out;
}

// x and y must have the same embedding number. y serves only the algebra; everything after that
// concerns x alone. The function returns void so that ASSERT can leave it early.
void check_pair(const both& x, const both& y) {
    const int n = x.tree.embedding;
    // Both directions of conversion.
    EXPECT_TRUE(VRXrepresentableset(x.form) == x.tree);
    EXPECT_TRUE(x.tree.cellset() == x.form);
    std::ostringstream written;
    vormel::write_representable(written, x.form);
    EXPECT_EQ(written.str(), text_of(x.tree));

    // The algebra against insertion and removal cell by cell.
    VRXrepresentableset both_sets(x.tree), only_x(x.tree), common(n), only_one(n);
    // The expected sets are built with the class alone. For x = {a, b} and y = {b, c}: both_sets
    // is {a, b, c}, only_x is {a}, common is {b} and only_one is {a, c}.
    both_sets.insert(y.tree);
    only_x.remove(y.tree);
    for (const VRXelementarycell& c : brute::all(x.tree))
        if (y.tree.contains(c)) common.insert(c);
    only_one.insert(only_x);
    for (const VRXelementarycell& c : brute::all(y.tree))
        if (!x.tree.contains(c)) only_one.insert(c);
    EXPECT_TRUE(tree_of(vormel::set_union(x.form, y.form)) == both_sets);
    EXPECT_TRUE(tree_of(vormel::set_difference(x.form, y.form)) == only_x);
    EXPECT_TRUE(tree_of(vormel::set_intersection(x.form, y.form)) == common);
    // disjoint_union is held to the symmetric difference: cells found in both sets are dropped,
    // not kept twice.
    EXPECT_TRUE(tree_of(vormel::disjoint_union(x.form, y.form)) == only_one);
    // Another embedding number: a copy, or for the intersection nothing.
    const vormel::cellset other(n + 1);
    EXPECT_TRUE(vormel::set_union(x.form, other) == x.form);
    EXPECT_TRUE(vormel::set_difference(x.form, other) == x.form);
    EXPECT_TRUE(vormel::disjoint_union(x.form, other) == x.form);
    EXPECT_TRUE(vormel::set_intersection(x.form, other) == vormel::cellset(n));

    // The dimension filter and the re-embedding.
    for (int k = -1; k <= n + 1; ++k) {
        // k runs one step past each end, to -1 and n + 1. No cell has such a dimension, so of_k
        // stays empty and the filter must return an empty set instead of failing.
        VRXrepresentableset of_k(n);
        for (const VRXelementarycell& c : brute::all(x.tree))
            if (c.dimension == k) of_k.insert(c);
        EXPECT_TRUE(tree_of(vormel::cells_of_dimension(x.form, k)) == of_k) << k;
    }
    const vormel::result<vormel::cellset> wider = vormel::inclusion(x.form, n + 2);
    ASSERT_TRUE(wider);
    EXPECT_TRUE(tree_of(*wider) == widened(x.tree, n + 2));
    // The new number must be strictly greater, so even the unchanged n is refused, with n quoted
    // in the message.
    const vormel::result<vormel::cellset> same = vormel::inclusion(x.form, n);
    ASSERT_FALSE(same);
    EXPECT_EQ(same.why().text,
              "Error\nThe new embedding number must be greater than the embedding number of "
              "the set, which is " +
                  std::to_string(n) + ".");

    // The hulls, refused exactly when a coordinate would leave 32 bits.
    const vormel::result<vormel::cellset> closed = vormel::closed_hull(x.form);
    // Fatal on a mismatch, because the code below reads the value or the reason according to this
    // outcome.
    ASSERT_EQ(!closed, has_interval_at_top(x.tree));
    const vormel::result<vormel::cellset> open = vormel::open_hull(x.form);
    ASSERT_EQ(!open, has_point_at_an_end(x.tree));
    if (open) {
        EXPECT_TRUE(tree_of(*open) == brute::openhull(x.tree));
    }
    if (!closed) {
        EXPECT_EQ(closed.why().text,
                  "Impossible to compute the closed hull: a face would need a coordinate above "
                  "2147483647.");
        // All the remaining checks start from the closed hull, so there is nothing left to compare
        // for this x. A refused open hull does not stop them.
        return;
    }
    const VRXrepresentableset hull = brute::closedhull(x.tree);
    EXPECT_TRUE(tree_of(*closed) == hull);
    // A set is closed exactly when it equals its closed hull, which gives the expected answer
    // without asking the form.
    EXPECT_EQ(vormel::is_closed(x.form), x.tree == hull);

    // The face operators on the closed hull, refused on a set that is not closed.
    const struct {
        vormel::face_operator which;
        std::function<VRXrepresentableset(const VRXrepresentableset&)> brute;
        // Serves both as the expected refusal and as the label of a failed comparison. The maximal
        // and boundary rows share one text, so the label alone does not tell them apart.
        const char* notice;
    } operators[] = {
        {vormel::face_operator::proper, brute::properfaces,
         "The operator get_properfaces is applied only for closed figures"},
        {vormel::face_operator::free, brute::freefaces,
         "The operator freefaces is applied only for closed figures"},
        {vormel::face_operator::maximal, brute::maximalfaces,
         "The operator boundarytopo is applied only for closed figures"},
        {vormel::face_operator::boundary, brute::topologicalbound,
         "The operator boundarytopo is applied only for closed figures"},
    };
    for (const auto& op : operators) {
        const vormel::result<vormel::cellset> made = vormel::faces(*closed, op.which);
        ASSERT_TRUE(made);
        EXPECT_TRUE(tree_of(*made) == op.brute(hull)) << op.notice;
        const vormel::result<vormel::cellset> refused = vormel::faces(x.form, op.which);
        // When x is its own hull the operator rightly succeeds on it, and there is no refusal to
        // examine.
        if (x.tree == hull) continue;
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.why().text, std::string("Error\n") + op.notice);
    }

    // The cubes of the cubical form, and nothing for a set that is not closed.
    const std::optional<vormel::cellset> cubes = vormel::cubes(*closed);
    ASSERT_TRUE(cubes);
    EXPECT_TRUE(tree_of(*cubes) == brute::maximalfaces(hull));
    EXPECT_EQ(vormel::cubes(x.form).has_value(), x.tree == hull);

    // Homology against the dense reference.
    const vormel::result<vormel::homology> h = vormel::homology_of(*closed);
    ASSERT_TRUE(h);
    const std::vector<vormel::homology::group> want = reference::homology(*closed);
    // Fatal, because the loop below indexes both lists up to want.size().
    ASSERT_EQ(h->groups.size(), want.size());
    for (std::size_t d = 0; d < want.size(); ++d) {
        EXPECT_EQ(h->groups[d].rank, want[d].rank) << d;
        EXPECT_EQ(h->groups[d].torsion, want[d].torsion) << d;
    }
}

}  // namespace

TEST(WorkingForm, AgreesWithTheClassesAndTheDefinitions) {
    for (const generator& g : generators()) {
        // A fixed seed, restarted for each generator: runs repeat, and adding or changing one
        // entry of the table leaves the sets of the others as they were.
        std::mt19937 random(11);
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE(std::string(g.name) + ", round " + std::to_string(round));
            const both x = make_both(g.n, g.make(random));
            const both y = make_both(g.n, g.make(random));
            check_pair(x, y);
            // A failed ASSERT leaves only check_pair, so the loops have to be stopped here. Failed
            // EXPECTs let the remaining rounds run.
            if (HasFatalFailure()) return;
        }
    }
}

// Patterns of more than one word of axes, and re-embedding across a word.
TEST(WorkingForm, PatternsOfManyWords) {
    std::mt19937 random(5);
    for (int n : {63, 64, 65, 130}) {
        SCOPED_TRACE(n);
        // About half the axes are open, and a cell with k open axes has 3^k cells in its closed
        // hull. For k = 32 that is about 1.9 * 10^15, so the hull checks of check_pair are out of
        // reach at these sizes.
        const both x = make_both(n, random_mix(random, n, 6, range(0, 1), 0.5));
        const both y = make_both(n, random_mix(random, n, 6, range(0, 1), 0.5));
        EXPECT_TRUE(VRXrepresentableset(x.form) == x.tree);
        EXPECT_TRUE(x.tree.cellset() == x.form);
        VRXrepresentableset both_sets(x.tree);
        both_sets.insert(y.tree);
        EXPECT_TRUE(tree_of(vormel::set_union(x.form, y.form)) == both_sets);
        // Intersected with itself, because two random sets on this many axes practically never
        // share a cell and their intersection would be empty.
        EXPECT_TRUE(tree_of(vormel::set_intersection(x.form, x.form)) == x.tree);
        const vormel::result<vormel::cellset> wider = vormel::inclusion(x.form, n + 3);
        ASSERT_TRUE(wider);
        EXPECT_TRUE(tree_of(*wider) == widened(x.tree, n + 3));
        // Dimensions gather around n / 2 here, so that value is the one likely to find cells,
        // while 0 and n normally expect a count of zero.
        for (int k : {0, n / 2, n})
            EXPECT_EQ(vormel::cells_of_dimension(x.form, k).size(),
                      x.tree.get_elemcelldimk(k).get_numberelemcell());
    }
}

// A block may join a layer only after its blocks, of its dimension, with its
// rows strictly increasing: what the builder checks in debug builds and
// every set made keeps.
TEST(WorkingForm, BlocksFollowInOrder) {
    // Starts from all zero words, every axis a point, and marks the listed axes as intervals.
    const auto pattern = [](int n, std::vector<int> open) {
        vormel::axes p(static_cast<std::size_t>(vormel::cellset::words_of(n)), 0);
        for (int i : open) vormel::cellset::set_open(p, i, true);
        return p;
    };
    // The rows lie end to end in one list: with two axes, rows({0, 0, 1, -7}) holds the rows (0,
    // 0) and (1, -7).
    const auto rows = [](std::vector<int> ks) {
        std::vector<std::uint32_t> out;
        for (int k : ks) out.push_back(vormel::cellset::biased(k));
        return out;
    };
    // Axis 1 open comes before axis 0 open: a point before an interval at axis 0.
    vormel::layer edges;
    edges.blocks.push_back({pattern(2, {1}), 1, rows({5, 5})});
    // With no earlier block to compare against, the cases that use this layer depend on the new
    // block alone.
    const vormel::layer none;
    const struct {
        const char* name;
        // A reference, so edges and none must outlive the table. The layer written in place in one
        // case lives as long as the table, because brace initialization of an aggregate extends
        // the temporary's life.
        const vormel::layer& after;
        // d is the dimension of the layer and must equal the number of open axes in the pattern; n
        // is the length of a row. With n = 0 all rows are empty and therefore equal, so only a
        // single one can be strictly increasing.
        int d, n;
        vormel::block b;
        bool follows;
    } cases[] = {
        {"rows in order after a smaller pattern", edges, 1, 2,
         {pattern(2, {0}), 2, rows({0, 0, 1, -7})}, true},
        {"rows out of order", edges, 1, 2, {pattern(2, {0}), 2, rows({1, 0, 0, 0})}, false},
        {"a row repeated", edges, 1, 2, {pattern(2, {0}), 2, rows({1, 0, 1, 0})}, false},
        {"the last block's pattern again", edges, 1, 2, {pattern(2, {1}), 1, rows({6, 6})}, false},
        {"a smaller pattern", vormel::layer{{{pattern(2, {0}), 1, rows({0, 0})}}}, 1, 2,
         {pattern(2, {1}), 1, rows({0, 0})}, false},
        {"the first block of a layer", none, 1, 2, {pattern(2, {1}), 1, rows({0, 0})}, true},
        {"a pattern of another dimension", none, 1, 2, {pattern(2, {0, 1}), 1, rows({0, 0})},
         false},
        {"no rows", none, 1, 2, {pattern(2, {0}), 0, {}}, false},
        {"a partial row", none, 1, 2, {pattern(2, {0}), 2, rows({0, 0, 1})}, false},
        {"a pattern of too few words", none, 1, 65, {pattern(2, {0}), 1, std::vector<std::uint32_t>(65)},
         false},
        {"the one cell of no axes", none, 0, 0, {pattern(0, {}), 1, {}}, true},
        {"that cell twice", none, 0, 0, {pattern(0, {}), 2, {}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vormel::may_follow(c.after, c.d, c.b, c.n), c.follows) << c.name;

#ifndef NDEBUG
    // The rows (1, 0) and (0, 0) are in decreasing order. The assertion's message must mention
    // may_follow, and the check exists only where NDEBUG leaves assertions on.
    vormel::cellset_builder out_of_order(2);
    EXPECT_DEATH(out_of_order.append(1, {pattern(2, {0}), 2, rows({1, 0, 0, 0})}), "may_follow");
#endif

    // A set told closed forgets it when a cell arrives that may open it.
    vormel::cellset square(2);
    const vormel::key corner[] = {vormel::cellset::interval(0), vormel::cellset::interval(0)};
    square.push_row(corner);
    square.normalize();
    vormel::cellset closed = vormel::closure(square);
    ASSERT_TRUE(closed.known_closed());
    // The edge (3,4) x (0) lies apart from the closed square, and its end points (3) x (0) and (4)
    // x (0) are missing, so the set really stops being closed.
    const vormel::key edge[] = {vormel::cellset::interval(3), vormel::cellset::point(0)};
    closed.push_row(edge);
    closed.normalize();
    EXPECT_FALSE(closed.known_closed());
    EXPECT_FALSE(vormel::is_closed(closed));
}
