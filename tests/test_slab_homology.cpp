// The groups of an array from the summaries of its slabs against the groups
// of the whole set read at once: random arrays of one to three axes, cut into
// slabs of every thickness down to one layer, the summaries joined in order,
// in a tree and in a random order of neighbours, and one slab's summary made
// over threads.

#include "slab_homology.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "grid_files.h"
#include "homology.h"
#include "operations.h"

namespace {

struct array3 {
    std::vector<std::uint32_t> shape;  // one to three axes
    std::vector<std::uint8_t> in;      // C order

    std::uint32_t rows() const { return shape.size() > 1 ? shape[1] : 1; }
    std::uint32_t columns() const { return shape.size() > 2 ? shape[2] : 1; }
};

// The groups of the set of the array's cubes, read whole, as text.
std::string groups_read_whole(const array3& a) {
    std::string shape = "(";
    for (std::size_t i = 0; i < a.shape.size(); ++i)
        shape += (i > 0 ? ", " : "") + std::to_string(a.shape[i]);
    shape += a.shape.size() == 1 ? ",)" : ")";
    std::istringstream file(npy_array("|u1", false, shape, std::string(a.in.begin(), a.in.end())));
    const vormel::result<vormel::cellset> set = vormel::read_set(file);
    EXPECT_TRUE(set);
    const vormel::result<vormel::homology> groups = vormel::homology_of(*set);
    EXPECT_TRUE(groups);
    std::ostringstream text;
    groups->write(text);
    return text.str();
}

std::string text_of(const vormel::homology& h) {
    std::ostringstream text;
    h.write(text);
    return text.str();
}

// The summaries of the slabs that begin at the given layers, in order.
std::vector<vormel::slab_summary> summaries(
    const array3& a, const std::vector<std::uint64_t>& cuts,
    vormel::thread_count threads = vormel::thread_count::one()) {
    const std::uint64_t layer = std::uint64_t{a.rows()} * a.columns();
    std::vector<vormel::slab_summary> out;
    for (std::size_t s = 0; s < cuts.size(); ++s) {
        vormel::slab_cubes slab;
        slab.first = cuts[s];
        slab.count = (s + 1 < cuts.size() ? cuts[s + 1] : a.shape[0]) - cuts[s];
        slab.layers = a.shape[0];
        slab.rows = a.rows();
        slab.columns = a.columns();
        slab.in.assign(
            a.in.begin() + static_cast<std::ptrdiff_t>(slab.first * layer),
            a.in.begin() + static_cast<std::ptrdiff_t>((slab.first + slab.count) * layer));
        if (slab.first > 0)
            slab.before.assign(a.in.begin() + static_cast<std::ptrdiff_t>((slab.first - 1) * layer),
                               a.in.begin() + static_cast<std::ptrdiff_t>(slab.first * layer));
        // Through the bytes that pass between ranks.
        out.push_back(
            vormel::summary_from(vormel::bytes_of(vormel::summary_of(slab, s << 32, threads))));
    }
    return out;
}

TEST(SlabHomology, TheJoinOfSlabsHasTheGroupsOfTheWhole) {
    std::mt19937 random(30);
    const std::vector<std::vector<std::uint32_t>> shapes = {
        {9},       {7, 5},    {1, 6},    {6, 1},    {5, 4, 4},
        {8, 3, 5}, {6, 6, 6}, {4, 1, 5}, {7, 5, 1}, {2, 2, 2}};
    for (const std::vector<std::uint32_t>& shape : shapes)
        for (double density : {0.2, 0.5, 0.75})
            for (int trial = 0; trial < 6; ++trial) {
                array3 a{shape, {}};
                std::size_t count = 1;
                for (std::uint32_t s : shape) count *= s;
                for (std::size_t i = 0; i < count; ++i)
                    a.in.push_back(std::uniform_real_distribution<double>(0, 1)(random) < density);
                const std::string expected = groups_read_whole(a);
                const int axes = static_cast<int>(shape.size());
                const std::uint32_t R = a.rows(), C = a.columns();

                // Slabs of one layer each, joined one after another; and
                // random cuts, joined in a tree and in a random order.
                std::vector<std::uint64_t> thin;
                for (std::uint64_t x = 0; x < shape[0]; ++x) thin.push_back(x);
                std::vector<vormel::slab_summary> parts = summaries(a, thin);
                vormel::slab_summary whole;
                for (const vormel::slab_summary& p : parts) whole = vormel::joined(whole, p, R, C);
                EXPECT_EQ(text_of(vormel::groups_of(whole, axes)), expected) << "thin";

                std::vector<std::uint64_t> cuts = {0};
                for (std::uint64_t x = 1; x < shape[0]; ++x)
                    if (random() % 2) cuts.push_back(x);
                parts = summaries(a, cuts);
                std::vector<vormel::slab_summary> tree = parts;
                while (tree.size() > 1) {
                    std::vector<vormel::slab_summary> next;
                    for (std::size_t i = 0; i < tree.size(); i += 2)
                        next.push_back(i + 1 < tree.size()
                                           ? vormel::joined(tree[i], tree[i + 1], R, C)
                                           : tree[i]);
                    tree.swap(next);
                }
                EXPECT_EQ(text_of(vormel::groups_of(tree[0], axes)), expected) << "tree";
                while (parts.size() > 1) {
                    const std::size_t i = random() % (parts.size() - 1);
                    parts[i] = vormel::joined(parts[i], parts[i + 1], R, C);
                    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                }
                EXPECT_EQ(text_of(vormel::groups_of(parts[0], axes)), expected) << "random order";

                // One slab over 2, 3 and 7 threads.
                for (unsigned threads : {2u, 3u, 7u}) {
                    const std::vector<vormel::slab_summary> one =
                        summaries(a, {0}, vormel::thread_count(threads));
                    EXPECT_EQ(text_of(vormel::groups_of(one[0], axes)), expected)
                        << threads << " threads";
                }
            }
}

// Known sets across slabs of one layer: a loop, a cavity, and a component
// that only the corners of its cubes hold together.
TEST(SlabHomology, LoopsCavitiesAndCornersAcrossThinSlabs) {
    struct row {
        const char* name;
        array3 a;
        const char* groups;
    };
    array3 loop{{3, 3, 1}, {1, 1, 1, 1, 0, 1, 1, 1, 1}};
    array3 cavity{{3, 3, 3}, std::vector<std::uint8_t>(27, 1)};
    cavity.in[13] = 0;
    array3 corners{{3, 2, 2}, {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}};
    const std::vector<row> table = {
        {"a loop", loop, "H0 = Z\nH1 = Z\nH2 = 0\nH3 = 0\n"},
        {"a cavity", cavity, "H0 = Z\nH1 = 0\nH2 = Z\nH3 = 0\n"},
        {"cubes meeting at corners", corners, "H0 = Z\nH1 = 0\nH2 = 0\nH3 = 0\n"},
    };
    for (const row& r : table) {
        std::vector<std::uint64_t> thin;
        for (std::uint64_t x = 0; x < r.a.shape[0]; ++x) thin.push_back(x);
        vormel::slab_summary whole;
        for (const vormel::slab_summary& p : summaries(r.a, thin))
            whole = vormel::joined(whole, p, r.a.rows(), r.a.columns());
        EXPECT_EQ(text_of(vormel::groups_of(whole, 3)), r.groups) << r.name;
        EXPECT_EQ(groups_read_whole(r.a), r.groups) << r.name;
    }
}

}  // namespace
