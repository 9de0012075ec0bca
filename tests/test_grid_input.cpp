// Pictures and arrays as the inputs of every command: read by their first
// bytes whatever their names, each pixel or element a closed unit cube and
// the set their closed hull, exactly as the same cubes in a cubical file;
// a broken one reported like a broken set file, with the input-failure status.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "grid_files.h"
#include "run_fixture.h"
#include "operations.h"
#include "vormel.h"

namespace {

using namespace vormeltest;

// A picture drawn row by row from the top: '#' for a dark pixel.
using drawing = std::vector<std::string>;

const drawing ell = {"#..", "#..", "##."};
// The squares of ell as a cubical file: pixel (c, r) is [c,c+1] x [H-1-r,H-r].
const std::string ell_cubes =
    "Type of set : C\nSpace Dimension : 2\n[0,1] x [2,3]\n[0,1] x [1,2]\n[0,1] x [0,1]\n"
    "[1,2] x [0,1]\n";

std::string pbm(const drawing& d) {
    std::string text = "P1\n" + std::to_string(d[0].size()) + " " + std::to_string(d.size()) + "\n";
    for (const std::string& row : d) {
        for (char c : row) text += c == '#' ? "1 " : "0 ";
        text += "\n";
    }
    return text;
}

std::string pgm(const drawing& d) {
    std::string text = "P2\n# a comment\n" + std::to_string(d[0].size()) + " " +
                       std::to_string(d.size()) + "\n255\n";
    for (const std::string& row : d) {
        for (char c : row) text += c == '#' ? "10 " : "200 ";
        text += "\n";
    }
    return text;
}

// An 8-bit grey PNG written by libpng.
std::string png(const drawing& d) {
    std::vector<int> pixels;
    for (const std::string& row : d)
        for (char c : row) pixels.push_back(c == '#' ? 0 : 255);
    return png_file(PNG_FORMAT_GRAY, static_cast<int>(d[0].size()), static_cast<int>(d.size()),
                    pixels);
}

// A little-endian uint8 array of version 1.0 in C order.
std::string npy(const std::string& shape, const std::vector<std::uint8_t>& elements) {
    return npy_array("|u1", false, shape, std::string(elements.begin(), elements.end()));
}

// The set read, or the reader's report.
vormel::result<vormel::cellset> read_any(const std::string& bytes) {
    std::istringstream in(bytes);
    return vormel::read_set(in);
}

// The set read from a file that must be read.
vormel::cellset read(const std::string& bytes) {
    const vormel::result<vormel::cellset> set = read_any(bytes);
    EXPECT_TRUE(set) << set.why().text;
    return set ? *set : vormel::cellset();
}

TEST(GridInput, EachKindIsTheClosedHullOfItsCubes) {
    const vormel::cellset expected = read(ell_cubes);
    ASSERT_EQ(expected.size(), 4u + 13 + 10);
    const std::vector<std::pair<const char*, std::string>> files = {
        {"PBM", pbm(ell)},
        {"PGM", pgm(ell)},
        {"PNG", png(ell)},
        // Axis 0 of the array is axis 0 of the set: element (c, y).
        {"NumPy", npy("(3, 3)", {1, 1, 1, 1, 0, 0, 0, 0, 0})},
    };
    for (const auto& [kind, bytes] : files) {
        vormel::cellset set;
        const std::string console = printed([&] { set = read(bytes); });
        EXPECT_EQ(console, "") << kind;
        EXPECT_TRUE(set == expected) << kind;
    }
}

TEST(GridInput, AnArrayOfThreeAxesIsASetOfThreeAxes) {
    const vormel::cellset set = read(npy("(1, 2, 1)", {0, 1}));
    EXPECT_TRUE(set == read("Type of set : C\nSpace Dimension : 3\n[0,1] x [1,2] x [0,1]"));
}

TEST(GridInput, NoPixelsIsTheEmptySetOfItsEmbeddingNumber) {
    EXPECT_TRUE(read(pbm({"...", "..."})) == vormel::cellset(2));
    EXPECT_TRUE(read(npy("(2, 0, 3)", {})) == vormel::cellset(3));
}

TEST(GridInput, ABrokenFileIsRefusedWithTheReadersReport) {
    std::string broken = png(ell);
    broken.resize(broken.size() / 2);
    vormel::result<vormel::cellset> set = vormel::cellset();
    const std::string console = printed([&] { set = read_any(broken); });
    EXPECT_EQ(console, "");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.why().text.rfind(" -!- Error in the PNG picture.\n -!- ", 0), 0u)
        << set.why().text;
}

// The first bytes decide, never the name; what is not a picture or an array
// is a set file, with the set file's reports.
TEST(GridInput, CommandsReadPicturesAndArraysByTheirContent) {
    const std::string ellrep =
        rep(2, {"(0) x (0)",     "(0) x (1)",    "(0) x (2)",   "(0) x (3)",     "(1) x (0)",
                "(1) x (1)",     "(1) x (2)",    "(1) x (3)",   "(2) x (0)",     "(2) x (1)",
                "(0) x (0,1)",   "(0) x (1,2)",  "(0) x (2,3)", "(1) x (0,1)",   "(1) x (1,2)",
                "(1) x (2,3)",   "(2) x (0,1)",  "(0,1) x (0)", "(0,1) x (1)",   "(0,1) x (2)",
                "(0,1) x (3)",   "(1,2) x (0)",  "(1,2) x (1)", "(0,1) x (0,1)", "(0,1) x (1,2)",
                "(0,1) x (2,3)", "(1,2) x (0,1)"});
    const std::string ellcub =
        cub(2, {"[0,1] x [0,1]", "[0,1] x [1,2]", "[0,1] x [2,3]", "[1,2] x [0,1]"});
    const Files files = {{"photo.png", png(ell)},
                         {"scan.txt", pbm(ell)},
                         {"voxels.npy", npy("(2, 1)", {1, 1})},
                         {"set.png", ell_cubes},
                         {"cut.png", png(ell).substr(0, 40)},
                         {"bad.npy", npy("(3,)", {1})}};
    const Files written = {{"photo.txt", ellcub}};
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;
        Files made;
        std::string err = {};
    };
    const std::vector<row> rows = {
        {{"photo.png", "-c", "-o", "photo.txt"},
         0,
         load("photo.png") + savedas("photo.txt", "cubical") + "\n" + ellcub + timeline,
         written},
        {{"scan.txt", "-b"}, 0, load("scan.txt") + timeline, {}},
        {{"getdim", "2", "scan.txt", "-c"}, 0, load("scan.txt") + "\n" + ellcub + timeline, {}},
        {{"set.png"}, 0, load("set.png") + "\n" + ellrep + timeline, {}},
        {{"union", "photo.png", "set.png", "-b"},
         0,
         load("photo.png") + load("set.png") + timeline,
         {}},
        {{"closedhull", "voxels.npy", "-c"},
         0,
         load("voxels.npy") + "\n" + cub(2, {"[0,1] x [0,1]", "[1,2] x [0,1]"}) + timeline,
         {}},
        {{"cut.png", "-b"},
         status_inputfailed,
         " -!- Error in the PNG picture.\n -!- The file ends before the first row of pixels.\n" +
             load("cut.png") + timeline,
         {},
         "vormel: cannot read cut.png: the PNG picture: The file ends before the first row of "
         "pixels.\n"},
        {{"free", "bad.npy", "-b"},
         status_inputfailed,
         " -!- Error in the NumPy array.\n -!- The file ends before the last element of the "
         "array.\n" +
             load("bad.npy") + timeline,
         {},
         "vormel: cannot read bad.npy: the NumPy array: The file ends before the last element "
         "of the array.\n"},
    };
    for (const row& r : rows) {
        const Workdir dir(files);
        ASSERT_FALSE(dir.path.empty());
        const ProcessResult result = run_vormel(r.args, dir.path);
        const std::string name = describe(r.args);
        EXPECT_EQ(result.exitstatus, r.status) << name;
        EXPECT_EQ(masktime(result.out), banner + r.out) << name;
        EXPECT_EQ(result.err, r.err) << name;
        Files expected = files;
        for (const auto& [file, bytes] : r.made) expected[file] = bytes;
        EXPECT_EQ(dir.files(), expected) << name;
    }
}

}  // namespace
