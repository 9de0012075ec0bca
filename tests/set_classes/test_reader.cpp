/*
 * Checks the text form of a set in both directions: parsing it, writing it, and reading written
 * text back. Tables pair an input with either the exact diagnostics or the resulting embedding
 * number and cells. Inputs go through read_into, which starts from a set that already holds a
 * cell, so a failed read can be seen to leave it alone. Expected diagnostics are put together by
 * report from a line number and one of the texts A to F. The last tests feed seeded random bytes
 * and a stream that fails on reading.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>

#include "class_text.h"

namespace {

using strings = std::vector<std::string>;

// Reads text into a set that held (7) before; returns what was printed.
std::string read_into(const std::string& text, VRXrepresentableset& set) {
    // The old cell makes a failed read visible: an untouched set still equals (7), a cleared or
    // half-filled one does not.
    set = set_of(1, {"(7)"});
    std::istringstream in(text);
    return printed([&] { in >> set; });
}

// Form 0 lists the elementary cells under type R, form 1 lists closed cubes under type C.
std::string written(const VRXrepresentableset& s, int form) {
    std::ostringstream out;
    s.write(out, form);
    return out.str();
}

const std::string rep1 = "Type of set : R\nSpace Dimension : 1\n";
const std::string rep2 = "Type of set : R\nSpace Dimension : 2\n";

std::string report(int line, const char* explanation, const char* phrase = nullptr) {
    std::string out;
    if (phrase) out += "Error (line " + std::to_string(line) + "): \"" + phrase + "\" expected.\n";
    return out + " -!- Error in line " + std::to_string(line) + ".\n" + explanation + "\n";
}

const char* const A = " -!- Before anything else, we need to know the type of the set.";
const char* const B = " -!- The type of the set is not valid.";
const char* const C = " -!- The input file need to precise the space dimension.";
const char* const D = " -!- The space dimension is not valid.";
const char* const E = " -!- We should have a coordinate '[' here.";
const char* const F = " -!- The coordinate is not ok.";

}  // namespace

TEST(SetFileErrors, EachReportNamesItsLineAndLeavesTheSetUnchanged) {
    struct row {
        std::string text, printed;
    };
    const std::vector<row> rows = {
        {"", report(1, A, "Type of set :")},
        {"; only a comment\n\nType of sex : R", report(3, A, "Type of set :")},
        {"Type of set : X", report(1, B)},
        {"Type of set :", report(1, B)},
        {"Type of set : Representable\nSpace Dimension : 2\n", report(1, C, "Space Dimension")},
        {"Type of set : R\nSpace Dim : 2\n", report(2, C, "Space Dimension")},
        {"Type of set : R\nSpace Dimension : 0\n", report(2, D)},
        {"Type of set : R\nSpace Dimension : -3\n", report(2, D)},
        {"Type of set : R\nSpace Dimension :\n", report(3, D)},
        {"Type of set : R\nSpace Dimension : x", report(2, D)},
        {"Type of set : R\nSpace Dimension : 4294967297\n", report(2, D)},
        {"Type of set : R\nSpace Dimension : 2147483648\n(0)", report(2, D)},
        {rep2 + "(3,5) x (0)", report(3, F)},
        {rep2 + "(3) X (4)", report(3, F)},
        {rep2 + "[0] x [1]", report(3, E)},
        {rep2 + "(0) x (1)\n(0) x\n", report(5, E)},
        {rep2 + "(0) x (1", report(3, F)},
        {rep2 + "(0)", report(3, F)},
        {"Type of set : C\nSpace Dimension : 1\n(0)", report(3, E)},
        {rep1 + "(4294967296)", report(3, F)},
        {rep1 + "(-2147483649)", report(3, F)},
        {rep1 + "(2147483647,2147483648)", report(3, F)},
        {rep1 + "(99999999999999999999999999999999999999)", report(3, F)},
        {rep1 + "(0)\r(1)\r(x)", report(3, F)},
    };
    for (const row& r : rows) {
        VRXrepresentableset set;
        EXPECT_EQ(read_into(r.text, set), r.printed) << r.text;
        EXPECT_TRUE(set == set_of(1, {"(7)"})) << r.text;
    }
}

TEST(SetFileReading, AcceptedTextsAndTheirCells) {
    struct row {
        std::string text;
        int embedding;
        strings cells;
    };
    // These rows fix what the reader tolerates: any letter case, missing blanks, '=' or nothing in
    // place of ':', "()" for (0), doubled commas, and a cell spread over several lines with a
    // comment in between. Type C cubes bring their faces along, so [0,1] yields (0), (1) and
    // (0,1).
    const std::vector<row> rows = {
        {"TYPE OF SET: c\nSPACEDIMENSION=3\n", 3, {}},
        {"type of set:C\nSpace Dimension 1\n[0,1]", 1, {"(0)", "(1)", "(0,1)"}},
        {"Type of set : C\nSpace Dimension = 2\n[0,1] x [0,1]", 2,
         cells_of(set_of(2, {"(0,1) x (0,1)"}).closedhull())},
        {rep2 + "(0,1) x (0,1)", 2, {"(0,1) x (0,1)"}},
        {rep1 + "()\n(=3)\n(3,,4)\n(: 5 , 6)", 1, {"(0)", "(3)", "(3,4)", "(5,6)"}},
        {rep2 + "(0) x (0) (1) x (1)", 2, {"(0) x (0)", "(1) x (1)"}},
        {rep2 + "(0)\n x ; a comment\n (5,6)\n(0) x (5,6)", 2, {"(0) x (5,6)"}},
        {rep1 + "(+-5) (- 7) (2147483647) (-2147483648) (2147483646,2147483647)",
         1,
         {"(-2147483648)", "(-7)", "(-5)", "(2147483647)", "(2147483646,2147483647)"}},
        {"Type of set : R\r\nSpace Dimension : 1\r\n; Number of elementary cell : 1\r\n(2)\r\n",
         1,
         {"(2)"}},
        {"Type of set : R\nSpace Dimension : 2000000000\n", 2000000000, {}},
        {rep2 + "(1) x (1)\n(0) x (0)\n(1) x (1)\n(0,1) x (0)\n",
         2,
         {"(0) x (0)", "(1) x (1)", "(0,1) x (0)"}},
    };
    for (const row& r : rows) {
        VRXrepresentableset set;
        EXPECT_EQ(read_into(r.text, set), "") << r.text;
        // A valid header is enough to set the embedding number, so 2000000000 without any cell is
        // an accepted empty set.
        EXPECT_EQ(set.embedding, r.embedding) << r.text;
        // Cells come back in cell order, not input order, and the repeated (1) x (1) appears once.
        EXPECT_EQ(cells_of(set), r.cells) << r.text;
    }
}

// Two of 2000000000 coordinates are given at most, and the report must name the place where the
// text ends. Ending after (1) gives F, ending after the x gives E because a coordinate has to
// follow.
TEST(SetFileReading, ACellCutShortInAHugeDeclaredSpaceIsAnErrorOfItsPlace) {
    VRXrepresentableset set;
    EXPECT_EQ(read_into("Type of set : R\nSpace Dimension : 2000000000\n(0) x (1)", set),
              report(3, F));
    EXPECT_EQ(read_into("Type of set : R\nSpace Dimension : 2000000000\n(0) x", set), report(3, E));
}

TEST(SetFileWriting, ClosedUnitIntervalInBothForms) {
    const VRXrepresentableset interval = set_of(1, {"(0)", "(1)", "(0,1)"});
    EXPECT_EQ(written(interval, 0),
              "Type of set : R\nSpace Dimension : 1\n; Number of elementary cell : 3\n"
              "(0)\n(1)\n(0,1)\n");
    // Three cells shrink to one element, since [0,1] stands for its end points too. The newline
    // comes before an element, not after it, so this text ends without one.
    EXPECT_EQ(written(interval, 1),
              "Type of set : C\nSpace Dimension : 1\n; Number of elements : 1\n[0,1]");
    std::ostringstream out;
    out << interval;
    EXPECT_EQ(out.str(), written(interval, 0));
}

TEST(SetFileWriting, EmptySetAndMixedCubes) {
    EXPECT_EQ(written(VRXrepresentableset(2), 0),
              "Type of set : R\nSpace Dimension : 2\n; Number of elementary cell : 0\n");
    EXPECT_EQ(written(VRXrepresentableset(2), 1),
              "Type of set : C\nSpace Dimension : 2\n; Number of elements : 0");
    // The hull has 13 cells: 9 from the square, 1 point, and 3 from the edge. The cubical form
    // names just the 3 cubes that are no face of another, lowest dimension first.
    const VRXrepresentableset x =
        set_of(2, {"(-1,0) x (2,3)", "(5) x (-3)", "(3) x (0,1)"}).closedhull();
    EXPECT_EQ(written(x, 1),
              "Type of set : C\nSpace Dimension : 2\n; Number of elements : 3\n"
              "[5] x [-3]\n[3] x [0,1]\n[-1,0] x [2,3]");
}

TEST(SetFileWriting, CubicalFormOfANonClosedSetIsRefused) {
    // (0,1) lacks its end points, so no closed cube describes it. The refusal must leave the
    // stream untouched.
    const VRXrepresentableset open = set_of(1, {"(0,1)"});
    std::ostringstream out;
    EXPECT_EQ(printed([&] { open.write(out, 1); }), "ERROR\n");
    EXPECT_EQ(out.str(), "");
    // Form 2 is neither layout: nothing is written and, unlike the refusal above, nothing is
    // printed.
    EXPECT_EQ(printed([&] { open.write(out, 2); }), "");
    EXPECT_EQ(out.str(), "");
}

TEST(SetFileRoundTrip, BothFormsReadBackToTheSameSet) {
    std::mt19937 random(11);
    for (int n = 1; n <= 3; ++n) {
        for (int round = 0; round < 20; ++round) {
            VRXrepresentableset x(n);
            for (int c = 0; c < 1 + round; ++c) {
                VRXelementarycell cell(n);
                // Values run from -4 to 4 so that cells repeat and touch. With n = 1 there are
                // only 18 different cells, and the last round draws 20.
                for (int i = 0; i < n; ++i)
                    cell.modify_coordinate(i, static_cast<int>(random() % 9) - 4, random() % 2);
                x.insert(cell);
            }
            for (const VRXrepresentableset& s : {x, x.closedhull()}) {
                for (int form : {0, 1}) {
                    // Form 1 refuses a set that is not closed and would leave no text to read
                    // back. The hull in the enclosing loop makes sure the cubical form is still
                    // tried.
                    if (form == 1 && !s.isclosed()) continue;
                    VRXrepresentableset back;
                    std::istringstream in(written(s, form));
                    EXPECT_EQ(printed([&] { back.read(in); }), "");
                    EXPECT_TRUE(back == s) << written(s, form);
                }
            }
        }
    }
}

TEST(SetFileHostileBytes, EveryInputEndsInAReportOrASet) {
    std::mt19937 random(3);
    // The NUL is added as a string of its own because inside the literal it would end the text.
    const std::string alphabet =
        std::string("()[],x:=+-;0123456789 \n\r\tRrCc") + std::string(1, '\0') + "\xff";
    for (int round = 0; round < 2000; ++round) {
        // The header is valid, so the random bytes reach the cell parser instead of failing on the
        // first lines. Odd rounds use type R, even rounds type C.
        std::string text = round % 2 ? rep2 : "Type of set : C\nSpace Dimension : 2\n";
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        VRXrepresentableset set;
        const std::string out = read_into(text, set);
        // Either a complete report, or silence and a set of embedding number 2.
        if (out.empty())
            EXPECT_EQ(set.embedding, 2) << text;
        else
            EXPECT_TRUE(set == set_of(1, {"(7)"})) << text;
    }
}

TEST(SetFileHostileBytes, AStreamThatCannotBeReadIsAnEmptyInput) {
    // A directory opens as a file but fails on the first read.
    std::ifstream directory(VORMEL_SOURCE_DIR "/tests");
    VRXrepresentableset set = set_of(1, {"(7)"});
    // The report is the one expected for the text "" in the error table.
    EXPECT_EQ(printed([&] { set.read(directory); }), report(1, A, "Type of set :"));
    EXPECT_TRUE(set == set_of(1, {"(7)"}));
}
