// The texts written in parts over threads, byte for byte against the text of
// one thread: the two forms of a set file and the persistence listing, in the
// engine and in the program's files and console.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cellset.h"
#include "persistence.h"
#include "run_fixture.h"
#include "set_files.h"
#include "threads.h"

namespace {

using vormel::cellset;
using vormel::thread_count;

const unsigned thread_numbers[] = {2, 3, 7};

// `cells` random cells of n axes, each open along an axis at random, in a box
// of side `side`: every pattern of open axes a block, so that a layer merges
// several.
cellset random_cells(int n, std::size_t cells, int side, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coordinate(-side / 2, side - side / 2);
    cellset set(n);
    std::vector<vormel::key> row(static_cast<std::size_t>(n));
    for (std::size_t c = 0; c < cells; ++c) {
        for (vormel::key& axis : row)
            axis = random() % 2 ? cellset::interval(coordinate(random))
                                : cellset::point(coordinate(random));
        set.push_row(row.data());
    }
    set.normalize();
    return set;
}

template <class Write>
std::string text_of(Write write, thread_count threads) {
    std::ostringstream out;
    write(out, threads);
    return out.str();
}

TEST(ParallelText, SetFilesAreTheTextOfOneThread) {
    const struct {
        const char* what;
        cellset set;
    } rows[] = {
        // Layers of several blocks each, split at the cells of the largest.
        {"3 axes", random_cells(3, 250000, 90, 1)},
        // Two blocks in dimension 1, one in the others.
        {"2 axes", random_cells(2, 200000, 1000, 2)},
        {"1 axis, one block a layer", random_cells(1, 150000, 1000000, 3)},
        {"5 axes", random_cells(5, 250000, 12, 4)},
        {"empty", cellset(3)},
    };
    for (const auto& row : rows) {
        const auto representable = [&](std::ostream& out, thread_count t) {
            vormel::write_representable(out, row.set, t);
        };
        const auto cubes = [&](std::ostream& out, thread_count t) {
            vormel::write_cubes(out, row.set, t);
        };
        const std::string one = text_of(representable, thread_count::one());
        const std::string one_cubes = text_of(cubes, thread_count::one());
        for (const unsigned n : thread_numbers) {
            EXPECT_TRUE(text_of(representable, thread_count(n)) == one) << row.what << ", " << n;
            EXPECT_TRUE(text_of(cubes, thread_count(n)) == one_cubes) << row.what << ", " << n;
        }
    }
}

// A grid of random reals, most of them distinct, and one of few integers:
// many pairs, in both dimensions, and many ties.
vormel::value_grid random_grid(std::vector<std::uint32_t> shape, bool few, unsigned seed) {
    std::mt19937 random(seed);
    vormel::value_grid grid;
    grid.shape = std::move(shape);
    grid.format = few ? vormel::value_format::integer : vormel::value_format::real;
    std::size_t elements = 1;
    for (const std::uint32_t s : grid.shape) elements *= s;
    std::uniform_real_distribution<double> real(-1, 1);
    for (std::size_t e = 0; e < elements; ++e)
        grid.values.push_back(few ? vormel::key_of_signed(static_cast<std::int64_t>(random() % 7))
                                  : vormel::key_of_real(real(random)));
    return grid;
}

TEST(ParallelText, TheListingIsTheTextOfOneThread) {
    const struct {
        const char* what;
        vormel::value_grid grid;
        vormel::construction how;
    } rows[] = {
        {"reals on the squares", random_grid({450, 330}, false, 5),
         vormel::construction::top_cells},
        {"few integers on the points", random_grid({420, 420}, true, 6),
         vormel::construction::points},
        {"reals in 3 axes", random_grid({50, 60, 50}, false, 7), vormel::construction::top_cells},
    };
    for (const auto& row : rows) {
        vormel::result<vormel::diagram> d = vormel::persistence_of(row.grid, row.how, 2);
        ASSERT_TRUE(d) << row.what;
        ASSERT_GT(d->pairs.size(), 40000u) << row.what;
        const auto listing = [&](std::ostream& out, thread_count t) { vormel::write(out, *d, t); };
        const std::string one = text_of(listing, thread_count::one());
        for (const unsigned n : thread_numbers)
            EXPECT_TRUE(text_of(listing, thread_count(n)) == one) << row.what << ", " << n;
    }
}

// The program's files and console with -j 1 and with more.
TEST(ParallelText, TheProgramWritesTheSameBytesWithAnyNumberOfThreads) {
    std::ostringstream big;
    vormel::write_representable(big, random_cells(3, 50000, 70, 8));
    std::ostringstream grid;
    grid << "P2\n400 400\n255\n";
    std::mt19937 random(9);
    for (int i = 0; i < 400 * 400; ++i) grid << random() % 256 << (i % 400 == 399 ? '\n' : ' ');
    const vormeltest::Workdir dir({{"big.txt", big.str()}, {"grey.pgm", grid.str()}});
    ASSERT_FALSE(dir.path.empty());
    const std::vector<std::vector<std::string>> commands = {
        {"closedhull", "big.txt", "-o", "out.txt"},
        {"closedhull", "big.txt", "-c", "-o", "out.txt"},
        {"persistence", "grey.pgm", "-o", "out.txt"},
    };
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> first = command;
        first.insert(first.end(), {"-j", "1"});
        const vormeltest::ProcessResult one = vormeltest::run_vormel(first, dir.path);
        ASSERT_EQ(one.exitstatus, 0) << command[0] << one.err;
        const std::string file = dir.files().at("out.txt");
        for (const std::string n : {"3", "7"}) {
            std::vector<std::string> more = command;
            more.insert(more.end(), {"-J", n});
            const vormeltest::ProcessResult r = vormeltest::run_vormel(more, dir.path);
            EXPECT_EQ(r.exitstatus, 0) << command[0] << " -j " << n;
            EXPECT_TRUE(vormeltest::masktime(r.out) == vormeltest::masktime(one.out))
                << command[0] << " -j " << n;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(dir.files().at("out.txt") == file) << command[0] << " -j " << n;
        }
    }
}

}  // namespace
