// Tests of the command-line front end: the help pages byte for byte against
// their golden files, the argument scan in-process, and the scan and decision
// cases as a table run against the built program.

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "console.h"
#include "console_texts.h"
#include "command.h"
#include "help_texts.h"
#include "vormel.h"
#include "vormel_process.h"

namespace {

// ---------------------------------------------------------------------------
// Expected texts.

// The help pages as they must read, one golden file per page.
std::string golden(int page) {
    // For page 4 the path is tests/golden/help4.txt below VORMEL_SOURCE_DIR, a string the build
    // has to define.
    const std::string path =
        std::string(VORMEL_SOURCE_DIR) + "/tests/golden/help" + std::to_string(page) + ".txt";
    // Binary mode keeps the line ends and control characters as stored. The pages are compared
    // byte for byte, so a translated line end would count as a difference.
    std::ifstream in(path, std::ios::binary);
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void. When the file cannot be opened the failure is recorded here and the returned text is
    // empty, so the comparison of the caller fails too.
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using vormeltest::banner;
using vormeltest::bannerline;
using vormeltest::describe;
using vormeltest::masktime;
// Compared with the program's output byte for byte, spelling and blanks included. A change to this
// text has to go together with one in the program.
const std::string notenough = "\nERROR:: Not enought arguments\n\n";

// The argument stands directly before the message, with no separator: toomany("b.txt") is
// "\nb.txtERROR :: too many arguments\n\n". Unlike the text above, this one has a blank before its
// colons.
std::string toomany(const std::string& argument) {
    return "\n" + argument + "ERROR :: too many arguments\n\n";
}

// ---------------------------------------------------------------------------
// The help texts.

TEST(HelpTexts, Help0IsTheGeneralPageOf1673Characters) {
    // The length is checked on the built-in text and again on the golden file, so that a failure
    // shows which of the two has changed before the full comparison prints both.
    EXPECT_EQ(std::strlen(help0), 1673u);
    const std::string expected = golden(0);
    EXPECT_EQ(expected.size(), 1673u);
    EXPECT_EQ(std::string(help0), expected);
    // The tab line and the last line of one blank.
    EXPECT_NE(std::string(help0).find(
                  "*** \n\t\n    You can call every function by only 4 caracters\n \n"),
              std::string::npos);
    // Its list of functions ends with the homology and the persistence.
    EXPECT_NE(std::string(help0).find(
                  "      - closedhull;\n      - homology;\n      - persistence.\n\n    All these"),
              std::string::npos);
}

TEST(HelpTexts, CommandPagesMatchTheirGoldenFiles) {
    // The list begins with help1, so page n sits at index n - 1. In HelpPageSelectsByNumber the
    // list begins with help0 and page n sits at index n.
    const char* const pages[] = {help1, help2, help3, help4,  help5,  help6,
                                 help7, help8, help9, help10, help11, help12};
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(std::string(pages[n - 1]), golden(n)) << "help" << n;
}

// The -c line comes in two wordings, and some pages have none: pages 1 to 3 say "if possible",
// pages 4 to 8 and 10 have the plain line, and pages 9, 11 and 12 must not mention -c at all.
// Every page has the -b line.
TEST(HelpTexts, OptionLinesOfTheCommandPages) {
    const std::string cline2 = "\n-c\t  - show the result in a cubical set //if possible\n";
    // The line end after "set " matters. It keeps this text from matching the longer line above,
    // which goes on with "//if possible" at that point.
    const std::string cline0 = "\n-c\t  - show the result in a cubical set \n";
    const std::string bline = "\n-b\t  - results will not be printed on screen \n";
    for (int n = 1; n <= 12; ++n) {
        const std::string page = help_page(n);
        EXPECT_NE(page.find(bline), std::string::npos) << "help" << n;
        if (n <= 3)
            EXPECT_NE(page.find(cline2), std::string::npos) << "help" << n;
        else if (n == 9 || n >= 11)
            EXPECT_EQ(page.find("\n-c\t"), std::string::npos) << "help" << n;
        else
            EXPECT_NE(page.find(cline0), std::string::npos) << "help" << n;
        // Every page ends with its line of one blank; no line end follows.
        EXPECT_EQ(page.substr(page.size() - 3), "\n \n") << "help" << n;
    }
}

TEST(HelpTexts, HelpPageSelectsByNumber) {
    const char* const pages[] = {help0, help1, help2, help3,  help4,  help5, help6,
                                 help7, help8, help9, help10, help11, help12};
    // For two C strings EXPECT_EQ compares the pointers, not the characters. help_page must
    // therefore return the very text object, and a copy with equal contents would fail.
    for (int n = 0; n <= 12; ++n) EXPECT_EQ(help_page(n), pages[n]) << n;
    // Numbers just below and just above the pages give a null pointer, so a caller has to check
    // the result before making a string of a number it has not bounded.
    EXPECT_EQ(help_page(-1), nullptr);
    EXPECT_EQ(help_page(13), nullptr);
}

TEST(HelpTexts, BannerIsOneLine) { EXPECT_EQ(std::string(title), bannerline); }

// ---------------------------------------------------------------------------
// hasadot, minusdot, readdim.

TEST(TextHelpers, Hasadot) {
    EXPECT_TRUE(hasadot("a.txt"));
    EXPECT_TRUE(hasadot("."));
    EXPECT_TRUE(hasadot("abc."));
    EXPECT_TRUE(hasadot(".hidden"));
    EXPECT_TRUE(hasadot("./pic"));
    EXPECT_FALSE(hasadot("abc"));
    EXPECT_FALSE(hasadot(""));
    EXPECT_FALSE(hasadot("-o"));
}

TEST(TextHelpers, MinusdotCutsAtTheFirstDot) {
    struct Case {
        const char* text;
        const char* cut;
    };
    // The cut is at the first dot wherever it stands, and a slash has no special meaning:
    // "dir.d/s.txt" becomes "dir", and "./pic" becomes empty because its dot is the first
    // character. Text without a dot comes back unchanged.
    const Case cases[] = {
        {"a.txt", "a"},
        {"a", "a"},
        {"", ""},
        {".txt", ""},
        {"a.b.c", "a"},
        {"./pic", ""},
        {"x.", "x"},
        {"dir.d/s.txt", "dir"},
        {"unioa_b.txt", "unioa_b"},
        {"getd2.5s.txt", "getd2"},
    };
    for (const Case& c : cases) {
        // The char* form of minusdot cuts in place, so it needs a writable copy, as string
        // literals must not be modified. The + 1 takes the terminating zero along.
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        minusdot(buffer.data());
        EXPECT_STREQ(buffer.data(), c.cut) << c.text;
        // The std::string form returns the cut text instead. Running it on the same table keeps
        // both forms in agreement.
        EXPECT_EQ(minusdot(std::string(c.text)), c.cut) << c.text;
    }
}

TEST(TextHelpers, ReaddimReadsLikeTheStandardConversion) {
    EXPECT_EQ(readdim("0"), 0);
    EXPECT_EQ(readdim("2"), 2);
    EXPECT_EQ(readdim("+7"), 7);
    EXPECT_EQ(readdim("-3"), -3);
    EXPECT_EQ(readdim("-1"), -1);
    // Leading white space is skipped and anything after the digits is ignored, so all these
    // spellings read as -1. That value matters beyond the conversion: as the argument of getdim it
    // ends the scan with status 8, as the DimArgument test shows.
    EXPECT_EQ(readdim(" \t\n\v\f\r-1"), -1);
    EXPECT_EQ(readdim("-0001"), -1);
    EXPECT_EQ(readdim("-1abc"), -1);
    EXPECT_EQ(readdim("-1.5"), -1);
    EXPECT_EQ(readdim("2.5"), 2);
    EXPECT_EQ(readdim("1 2"), 1);
    EXPECT_EQ(readdim("0000000000000000000000000000012"), 12);
    // No digit: 0.
    EXPECT_EQ(readdim(""), 0);
    // Without a digit directly after at most one sign the result is 0, which cannot be told from a
    // real "0" by the value alone. The scan tells the user about such a text, see DimArgument.
    EXPECT_EQ(readdim("abc"), 0);
    EXPECT_EQ(readdim("-"), 0);
    EXPECT_EQ(readdim("+"), 0);
    EXPECT_EQ(readdim("--1"), 0);
    EXPECT_EQ(readdim("+-1"), 0);
    EXPECT_EQ(readdim("- 1"), 0);
    EXPECT_EQ(readdim("-g"), 0);
}

TEST(TextHelpers, ReaddimSaturatesOutsideTheIntRange) {
    EXPECT_EQ(readdim("2147483647"), INT_MAX);
    EXPECT_EQ(readdim("-2147483648"), INT_MIN);
    EXPECT_EQ(readdim("2147483648"), INT_MAX);
    EXPECT_EQ(readdim("-2147483649"), INT_MIN);
    // This is 2^32 - 1. Cut down to 32 bits it would turn into -1, the value that ends the scan of
    // getdim. The same holds for -(2^32 + 1), 2^64 - 1 and -(2^64 + 1) below, so these cases show
    // that the value is clamped to the nearer end of the range and not wrapped.
    EXPECT_EQ(readdim("4294967295"), INT_MAX);
    EXPECT_EQ(readdim("-4294967297"), INT_MIN);
    EXPECT_EQ(readdim("18446744073709551615"), INT_MAX);
    EXPECT_EQ(readdim("99999999999999999999"), INT_MAX);
    EXPECT_EQ(readdim("-99999999999999999999"), INT_MIN);
    EXPECT_EQ(readdim("-18446744073709551617"), INT_MIN);
    EXPECT_EQ(readdim("  +99999999999999999999999999999999999999x"), INT_MAX);
}

TEST(TextHelpers, PlainIntegerIsASignAndDigitsThatFitAnInt) {
    // Leading zeros and a plus sign still count as plain, and both ends of the int range are
    // included.
    for (const char* plain : {"0", "7", "+7", "-3", "007", "2147483647", "-2147483648"})
        EXPECT_TRUE(plaininteger(plain)) << plain;
    // Stricter than readdim, which reads " 2" and "2.5" as 2 and clamps "2147483648". Here a blank
    // on either side, any other character, a missing digit or a value one past the range is enough
    // for false.
    for (const char* other : {"", "-", "+", "x", "2.5", " 2", "2 ", "1e3", "--1", "2147483648",
                              "-2147483649", "99999999999999999999", "0x10"})
        EXPECT_FALSE(plaininteger(other)) << other;
}

// ---------------------------------------------------------------------------
// The scan, in-process.

struct Scan {
    int status;  // -1 when the program goes on to decide
    vormel::run_settings settings;
    std::string printed;
    std::string complained;  // on the error stream
};

// Runs scan_arguments on the given arguments within the test process and gathers its status, the
// settings it filled in and what it wrote to either stream. The program name is put in front here,
// so callers pass only what a user would type after it.
Scan scan(const std::vector<std::string>& args) {
    std::vector<std::string> store;
    store.push_back("vormel");
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings held by store, so store has to be complete before this
    // loop. A later push_back could move the strings and leave argv dangling.
    for (std::string& a : store) argv.push_back(&a[0]);
    // As for main, argv ends with a null pointer that the count does not include. The count passed
    // below is therefore the size of store and not that of argv.
    argv.push_back(nullptr);

    Scan result{0, vormel::run_settings(), std::string(), std::string()};
    std::ostringstream errors;
    // std::cerr writes into the local stream from here until its old buffer is put back. That has
    // to happen before errors is destroyed, or std::cerr would keep a pointer to a dead buffer.
    std::streambuf* const errorstream = std::cerr.rdbuf(errors.rdbuf());
    result.printed = printed([&] {
        // scan_arguments gives a status only when the run is to end within the scan. An empty
        // result becomes -1, which the tests read as "go on to decide".
        result.status = scan_arguments(static_cast<int>(store.size()), argv.data(), result.settings)
                            .value_or(-1);
    });
    std::cerr.rdbuf(errorstream);
    result.complained = errors.str();
    return result;
}

TEST(Scan, StartValues) {
    // The other tests build on these defaults. A field tested with EXPECT_FALSE and compared with
    // text elsewhere is unset, which is not the same as set to an empty text. The screen output is
    // on until -b turns it off, and dimvalue is already -1 before any dimension has been read.
    const vormel::run_settings s;
    EXPECT_EQ(s.command, 0);
    EXPECT_EQ(s.setcount, 0);
    EXPECT_FALSE(s.commandword);
    EXPECT_EQ(s.prefix, "");
    EXPECT_FALSE(s.firstinput);
    EXPECT_FALSE(s.secondinput);
    EXPECT_EQ(s.dimvalue, -1);
    EXPECT_EQ(s.dimtext, "");
    EXPECT_FALSE(s.savetext);
    EXPECT_FALSE(s.textname);
    EXPECT_FALSE(s.saveimage);
    EXPECT_FALSE(s.imagename);
    EXPECT_FALSE(s.cubical);
    EXPECT_TRUE(s.screen);
    EXPECT_FALSE(s.argerror);
    EXPECT_FALSE(s.extraargument);
}

TEST(Scan, NoArgumentLeavesTheStartValues) {
    const Scan r = scan({});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.settings.command, 0);
    EXPECT_FALSE(r.settings.commandword);
    EXPECT_TRUE(r.settings.screen);
}

TEST(Scan, EveryFormOfEveryCommandWord) {
    // Row n - 1 holds the three accepted spellings of command n: all capitals, all small letters,
    // and a capital first letter. The order of the rows fixes the command numbers.
    const char* const words[12][3] = {
        {"UNIO", "unio", "Unio"}, {"INTE", "inte", "Inte"}, {"DISJ", "disj", "Disj"},
        {"FREE", "free", "Free"}, {"PROP", "prop", "Prop"}, {"MAXI", "maxi", "Maxi"},
        {"TOPO", "topo", "Topo"}, {"GETD", "getd", "Getd"}, {"OPEN", "open", "Open"},
        {"CLOS", "clos", "Clos"}, {"HOMO", "homo", "Homo"}, {"PERS", "pers", "Pers"},
    };
    for (int n = 1; n <= 12; ++n) {
        for (const char* form : words[n - 1]) {
            // The tail shows that letters after the fourth do not affect the choice of the
            // command, while commandword still keeps the whole word and prefix only the first four
            // letters.
            const std::string word = std::string(form) + "xyz";
            // The "2" is there for getd, which consumes the next argument as its dimension. For
            // the first three commands it serves as an input without a dot, and for topo it is one
            // argument too many. None of this touches the fields checked below.
            const Scan r = scan({word, "2", "a.txt"});
            EXPECT_EQ(r.status, -1) << word;
            EXPECT_EQ(r.settings.command, n) << word;
            EXPECT_EQ(r.settings.setcount, n <= 3 ? 2 : 1) << word;
            EXPECT_EQ(r.settings.commandword, word);
            EXPECT_EQ(r.settings.prefix, form);
        }
    }
    // Any other word is an argument error; it takes one input set.
    for (const char* other :
         {"uNIO", "UNIo", "uNion", "iNTE", "GetD", "cLOS", "OPen", "hOMO", "xyzw"}) {
        // Case is not folded letter by letter: "UNIo" has the right letters but is none of the
        // three spellings, so the command stays 0. The word is complained about during the scan,
        // and the input after it is still taken.
        const Scan r = scan({other, "a.txt"});
        EXPECT_EQ(r.settings.command, 0) << other;
        EXPECT_EQ(r.settings.setcount, 1) << other;
        EXPECT_EQ(r.settings.firstinput, "a.txt") << other;
        EXPECT_TRUE(r.settings.argerror) << other;
        EXPECT_EQ(r.complained, "vormel: '" + std::string(other) + "' is not a command.\n");
    }
}

TEST(Scan, OnlyFourLettersAreCompared) {
    Scan r = scan({"UNIONS", "a.txt", "b.txt"});
    EXPECT_EQ(r.settings.command, 1);
    EXPECT_EQ(r.settings.prefix, "UNIO");
    EXPECT_EQ(r.settings.commandword, "UNIONS");
    EXPECT_EQ(r.settings.firstinput, "a.txt");
    EXPECT_EQ(r.settings.secondinput, "b.txt");
    EXPECT_FALSE(r.settings.argerror);

    // A word shorter than four letters is its own prefix and matches no command.
    r = scan({"uni", "a.txt"});
    EXPECT_EQ(r.settings.command, 0);
    EXPECT_EQ(r.settings.setcount, 1);
    EXPECT_EQ(r.settings.prefix, "uni");
    EXPECT_EQ(r.settings.firstinput, "a.txt");

    r = scan({"", "a.txt"});
    EXPECT_EQ(r.settings.commandword, "");
    EXPECT_EQ(r.settings.prefix, "");
    EXPECT_EQ(r.settings.command, 0);
    EXPECT_EQ(r.settings.firstinput, "a.txt");
}

TEST(Scan, InputSets) {
    // The dot in "a.txt" marks it as an input, so it may stand before the command word. Once union
    // is known, two sets are allowed and "b.txt" takes the second place.
    Scan r = scan({"a.txt", "union", "b.txt"});
    EXPECT_EQ(r.settings.command, 1);
    EXPECT_EQ(r.settings.firstinput, "a.txt");
    EXPECT_EQ(r.settings.secondinput, "b.txt");

    r = scan({"union", "a.txt", "b"});
    EXPECT_EQ(r.settings.secondinput, "b");
    EXPECT_FALSE(r.settings.argerror);

    // A second input before the command word fits nowhere.
    r = scan({"a.txt", "b.txt", "union", "c.txt"});
    // When "b.txt" is met no command word has been seen yet, so there is room for one input only.
    // The later union opens a second place, which "c.txt" takes, but the error already recorded
    // for "b.txt" stays.
    EXPECT_EQ(r.settings.extraargument, "b.txt");
    EXPECT_EQ(r.settings.secondinput, "c.txt");
    EXPECT_TRUE(r.settings.argerror);
    EXPECT_EQ(r.printed, toomany("b.txt"));

    // A word without a dot after a two-set command word is the second input.
    r = scan({"union", "x", "y.txt", "z.txt"});
    // "x" comes first but goes to the second place, leaving the first one free for "y.txt". By
    // then both are taken, and "z.txt" is the one that fits nowhere.
    EXPECT_EQ(r.settings.secondinput, "x");
    EXPECT_EQ(r.settings.firstinput, "y.txt");
    EXPECT_EQ(r.settings.extraargument, "z.txt");
}

TEST(Scan, TooManyIsPrintedOnceAndAtOnce) {
    Scan r = scan({"free", "a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(r.status, -1);
    // Both "b.txt" and "c.txt" are surplus, but only the first of them is printed and kept in
    // extraargument. The status is still -1: the scan goes on to the end and leaves the refusal to
    // the decision.
    EXPECT_EQ(r.printed, toomany("b.txt"));
    EXPECT_EQ(r.settings.extraargument, "b.txt");
    EXPECT_TRUE(r.settings.argerror);

    r = scan({"uNion", "a.txt", "b.txt"});
    // "uNion" is not recognised as union, so it allows one input set and "b.txt" is already too
    // many.
    EXPECT_EQ(r.printed, toomany("b.txt"));

    // A second command word fits nowhere.
    r = scan({"union", "a.txt", "b.txt", "free"});
    // The first command word stays in force. The later one is treated as a surplus argument and
    // does not replace it.
    EXPECT_EQ(r.settings.command, 1);
    EXPECT_EQ(r.settings.extraargument, "free");
    EXPECT_EQ(r.printed, toomany("free"));
}

TEST(Scan, Options) {
    // An option is known by its second character, in either case, and the rest is ignored:
    // "-Bogus" acts as -b and "-Cube" as -c. "-output" acts as -o and takes "out.set" as its file
    // name, which leaves "a.txt" as the input.
    Scan r = scan({"-Bogus", "-output", "out.set", "-Cube", "a.txt"});
    EXPECT_FALSE(r.settings.screen);
    EXPECT_TRUE(r.settings.savetext);
    EXPECT_EQ(r.settings.textname, "out.set");
    EXPECT_TRUE(r.settings.cubical);
    EXPECT_FALSE(r.settings.saveimage);
    EXPECT_EQ(r.settings.firstinput, "a.txt");
    EXPECT_FALSE(r.settings.argerror);
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.complained, "");

    // The threads: all the process may use, or those of -j.
    EXPECT_EQ(r.settings.threads, vormel::thread_count::all());
    r = scan({"a.txt", "-j", "3"});
    EXPECT_EQ(r.settings.threads, vormel::thread_count(3));
    EXPECT_FALSE(r.settings.badthreads);
    r = scan({"a.txt", "-j", "1"});
    EXPECT_EQ(r.settings.threads, vormel::thread_count::one());

    // Any other option is an argument error, each told on the error stream;
    // the scan goes on, and takes no name for it.
    r = scan({"-x", "-", "--help", "-1", "name.txt", "-b"});
    // "--help" is rejected here because its second character is a dash, which names no option. The
    // program accepts it only in the forms that the Program tests below list.
    EXPECT_TRUE(r.settings.argerror);
    EXPECT_EQ(r.settings.firstinput, "name.txt");
    EXPECT_FALSE(r.settings.screen);
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.complained,
              "vormel: '-x' is not an option.\nvormel: '-' is not an option.\n"
              "vormel: '--help' is not an option.\nvormel: '-1' is not an option.\n");

    // A second -o without a name keeps the first one's.
    r = scan({"-o", "first.txt", "a.txt", "-o"});
    EXPECT_EQ(r.settings.textname, "first.txt");
    EXPECT_EQ(r.settings.firstinput, "a.txt");

    // An option directly after -o or -g: no file name.
    r = scan({"-o", "-c", "-G", "-b", "a.txt"});
    // The request to save and the name are separate fields: savetext is set although no name
    // followed. The "-c" that stood in the place of the name is not swallowed, it still sets
    // cubical, and likewise "-b" after "-G" still turns the screen off.
    EXPECT_TRUE(r.settings.savetext);
    EXPECT_FALSE(r.settings.textname);
    EXPECT_TRUE(r.settings.saveimage);
    EXPECT_FALSE(r.settings.imagename);
    EXPECT_TRUE(r.settings.cubical);
    EXPECT_FALSE(r.settings.screen);
    EXPECT_EQ(r.settings.firstinput, "a.txt");

    // -o or -g last: no file name.
    r = scan({"a.txt", "-g"});
    EXPECT_TRUE(r.settings.saveimage);
    EXPECT_FALSE(r.settings.imagename);

    // The name after -g may be anything not beginning with '-'.
    r = scan({"free", "-g", "a.txt"});
    EXPECT_EQ(r.settings.command, 4);
    // The file name is taken before the argument is looked at as an input, so "a.txt" is lost as
    // an input and free is left without one. The table of EdgeCases shows the outcome: help page 4
    // with status 4.
    EXPECT_EQ(r.settings.imagename, "a.txt");
    EXPECT_FALSE(r.settings.firstinput);

    r = scan({"-g", "union"});
    // In the same way a command word after -g is only a file name, and the run has no command.
    EXPECT_EQ(r.settings.imagename, "union");
    EXPECT_FALSE(r.settings.commandword);
    EXPECT_EQ(r.settings.command, 0);
}

// -s and -w, by their second letter as every option; -w takes the next
// argument as its axes only when it is digits and commas, so that the input
// may follow it.
TEST(Scan, TheFiltrationOptions) {
    // One scan and the fields it must leave behind, where {} means unset. The member axes is the
    // text that -w took, and bad repeats that text when it is no proper list.
    struct row {
        std::vector<std::string> args;
        bool superlevel, periodic;
        std::optional<std::string> axes, bad, input;
    };
    // Taking the text and judging it are two steps. "0,,2", "," and "1," consist of digits and
    // commas, so -w takes them, but each has an empty entry and lands in bad as well. "a.npy" and
    // "1 2" contain other characters, so -w leaves them alone and wraps without a list.
    const std::vector<row> table = {
        {{"persistence", "a.npy"}, false, false, {}, {}, "a.npy"},
        {{"persistence", "-s", "a.npy"}, true, false, {}, {}, "a.npy"},
        {{"persistence", "a.npy", "-Superlevel"}, true, false, {}, {}, "a.npy"},
        {{"persistence", "-w", "a.npy"}, false, true, {}, {}, "a.npy"},
        {{"persistence", "a.npy", "-W"}, false, true, {}, {}, "a.npy"},
        {{"persistence", "-wrap", "0,2", "a.npy"}, false, true, "0,2", {}, "a.npy"},
        {{"persistence", "a.npy", "-w", "1", "-s"}, true, true, "1", {}, "a.npy"},
        {{"persistence", "-w", "-s", "a.npy"}, true, true, {}, {}, "a.npy"},
        {{"persistence", "-w", "0,,2", "a.npy"}, false, true, "0,,2", "0,,2", "a.npy"},
        {{"persistence", "-w", ",", "a.npy"}, false, true, ",", ",", "a.npy"},
        {{"persistence", "-w", "1,", "a.npy"}, false, true, "1,", "1,", "a.npy"},
        {{"persistence", "-w", "1 2", "a.npy"}, false, true, {}, {}, "a.npy"},
    };
    for (const row& r : table) {
        const Scan got = scan(r.args);
        const std::string name = describe(r.args);
        EXPECT_EQ(got.status, -1) << name;
        EXPECT_EQ(got.settings.superlevel, r.superlevel) << name;
        EXPECT_EQ(got.settings.periodicgiven, r.periodic) << name;
        EXPECT_EQ(got.settings.periodictext, r.axes) << name;
        EXPECT_EQ(got.settings.badperiodic, r.bad) << name;
        EXPECT_EQ(got.settings.firstinput, r.input) << name;
    }
    // "1 2" is no list of axes: it is a second input, one too many.
    EXPECT_TRUE(scan({"persistence", "-w", "1 2", "a.npy"}).settings.argerror);
}

// The axes -w wraps, once the grid's are known: all of them for -w alone,
// those listed (from 0, each as often as it likes), and none beyond the grid's.
TEST(Scan, TheAxesThatWrap) {
    // Puts the arguments through the real scan and hands the settings on together with the number
    // of axes of an imagined grid, so that the scan and wrapped_axes are tested as they work
    // together.
    const auto wraps = [](const std::vector<std::string>& args, std::size_t axes) {
        return vormel::wrapped_axes(scan(args).settings, axes);
    };
    // The result has one flag for each axis of the grid. Without -w all of them are false, which
    // differs from -w without a list, where all are true.
    EXPECT_EQ(*wraps({"persistence", "a.npy"}, 2), (std::vector<bool>{false, false}));
    EXPECT_EQ(*wraps({"persistence", "a.npy", "-w"}, 3), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(*wraps({"persistence", "a.npy", "-w", "0,2,0"}, 3),
              (std::vector<bool>{true, false, true}));
    // The entries are read as numbers, so "001" is axis 1 and leading zeros do no harm.
    EXPECT_EQ(*wraps({"persistence", "a.npy", "-w", "001"}, 2), (std::vector<bool>{false, true}));
    // Axes count from 0, so a grid of 2 axes has 0 and 1, and "0,2" is refused because of its 2
    // although the 0 is valid. The message names the offending entry, and it shows even a number
    // too long for any integer type as it was typed.
    for (const auto& [axes, text, why] :
         std::vector<std::tuple<std::size_t, std::string, std::string>>{
             {2, "0,2", "-w '0,2': the grid of 2 axes has no axis 2: they are numbered from 0."},
             {1, "1", "-w '1': the grid of 1 axis has no axis 1: they are numbered from 0."},
             {3, "99999999999999999999999",
              "-w '99999999999999999999999': the grid of 3 axes has no axis "
              "99999999999999999999999: they are numbered from 0."}}) {
        const auto refused = wraps({"persistence", "a.npy", "-w", text}, axes);
        // ASSERT, since the reason read on the next line exists only for a refused list.
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.why().text, why);
    }
}

TEST(Scan, DimArgument) {
    // The "2" has neither a dot nor a dash, but it does not count as a second input: getdim has
    // already consumed it, and "a.txt" becomes the first one.
    Scan r = scan({"getdim", "2", "a.txt"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.settings.command, 8);
    EXPECT_EQ(r.settings.setcount, 1);
    EXPECT_EQ(r.settings.dimvalue, 2);
    EXPECT_EQ(r.settings.dimtext, "2");
    EXPECT_EQ(r.settings.firstinput, "a.txt");
    EXPECT_EQ(r.complained, "");

    // A text that is not a plain integer is read all the same, and told.
    r = scan({"getdim", "2.5", "s.txt"});
    // The dot in "2.5" does not make it an input, because its place after getdim decides. The
    // value is what readdim gives, 2, and the original text is kept in dimtext for later use.
    EXPECT_EQ(r.settings.dimvalue, 2);
    EXPECT_EQ(r.settings.dimtext, "2.5");
    EXPECT_EQ(r.settings.firstinput, "s.txt");
    EXPECT_FALSE(r.settings.argerror);
    EXPECT_EQ(r.complained, "vormel: the dimension '2.5' is read as 2.\n");

    // The argument after the word is consumed whatever it looks like.
    r = scan({"getdim", "-g", "a.txt"});
    EXPECT_EQ(r.settings.dimtext, "-g");
    EXPECT_EQ(r.settings.dimvalue, 0);
    EXPECT_FALSE(r.settings.saveimage);
    EXPECT_EQ(r.settings.firstinput, "a.txt");
    EXPECT_EQ(r.complained, "vormel: the dimension '-g' is read as 0.\n");

    // Out of range: saturated, the run goes on.
    r = scan({"getdim", "99999999999999999999", "a.txt"});
    EXPECT_EQ(r.status, -1);
    // The message names the value that is used after clamping, so the user sees that 2147483647
    // stands in for the number typed.
    EXPECT_EQ(r.settings.dimvalue, INT_MAX);
    EXPECT_EQ(r.settings.dimtext, "99999999999999999999");
    EXPECT_EQ(r.complained,
              "vormel: the dimension '99999999999999999999' is read as 2147483647.\n");
    r = scan({"getdim", "-99999999999999999999", "a.txt"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.settings.dimvalue, INT_MIN);

    // The value -1 ends the scan at once with status 8, printing nothing.
    for (const char* minusone : {"-1", " -1", "-0001", "-1x", "-1.5"}) {
        // "-1x" and "-1.5" also read as -1, and no "is read as" message appears for them since the
        // scan has already ended. The inputs behind are never reached: firstinput stays unset, and
        // the surplus "b.txt" is not reported.
        r = scan({"getdim", minusone, "a.txt", "b.txt"});
        EXPECT_EQ(r.status, 8) << minusone;
        EXPECT_EQ(r.printed, "") << minusone;
        EXPECT_EQ(r.complained, "") << minusone;
        EXPECT_FALSE(r.settings.firstinput) << minusone;
    }

    // The word last: nothing consumed, dimvalue stays -1.
    r = scan({"a.txt", "getdim"});
    // dimvalue is -1 here too, but only as its start value. The scan ends early on a -1 that was
    // read from an argument, so it must not be made to test the field alone. The empty dimtext
    // shows that no dimension was given.
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.settings.command, 8);
    EXPECT_EQ(r.settings.dimvalue, -1);
    EXPECT_EQ(r.settings.dimtext, "");
}

// ---------------------------------------------------------------------------
// The scan and decision edge cases, run as a child process.

struct Row {
    // One call of the built program with everything it must leave behind. The texts are compared
    // in full, so a row also proves that nothing else was printed.
    std::vector<std::string> args;
    int status;
    std::string out;
    // True for a row that starts a run: the number of seconds on its time
    // line is compared as N.
    bool runs;
    // Has a default, so that rows that expect an empty error stream can leave it out.
    std::string err = {};
};

// The tests of this suite share one temporary directory, made before the first and removed after
// the last. They run the program in it, and two of them require it to be empty at the end, so a
// test that leaves a file there makes another one fail.
class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite() { workdir = vormeltest::make_temp_dir("vormel_cli"); }
    static void TearDownTestSuite() {
        // The name is empty when the directory could not be made, and then there is nothing to
        // remove. Each test checks the same condition first and stops.
        if (!workdir.empty()) std::filesystem::remove_all(workdir);
    }
    static std::string workdir;
};
std::string Program::workdir;

std::string notacommand(const std::string& word) {
    return "vormel: '" + word + "' is not a command.\n";
}
std::string notanoption(const std::string& option) {
    return "vormel: '" + option + "' is not an option.\n";
}

TEST_F(Program, EdgeCases) {
    ASSERT_FALSE(workdir.empty());
    const std::string h0 = golden(0), h1 = golden(1), h4 = golden(4), h7 = golden(7),
                      h8 = golden(8);
    // What the program prints on its standard output for an input it cannot open. The matching
    // line on the error stream comes from notfound below. A row with a missing input needs both,
    // one in out and one in err.
    const auto missing = [](const std::string& name) {
        return vormeltest::nosuchfile(name) + "Load " + name + "\n";
    };
    const auto notfound = [](const std::string& name) {
        return "vormel: cannot read " + name + ": No such file or directory.\n";
    };
    const std::string emptyresult =
        "\nType of set : R\nSpace Dimension : 0\n; Number of elementary cell : 0\n" +
        vormeltest::timeline;
    // The exit status goes with the page shown: the number of the command for its own page, and 1
    // for the general page. So {"union"} and {"union", "a.txt"} both end with 1 but show pages 1
    // and 0. A "too many" text stands before the banner because the scan prints it at once, while
    // the banner belongs to the decision that follows. For the same reason {"a.txt", "b.txt",
    // "getdim", "-1"} prints that text alone, as the scan ends before any banner.
    const std::vector<Row> rows = {
        // Help pages and argument errors.
        {{}, 1, banner + h0, false},
        {{"-c"}, 1, banner + h0, false},
        {{"-Bogus", "-output", "-Cube"}, 1, banner + h0, false},
        {{"-x", "-", "a.txt"}, 1, banner + h0, false, notanoption("-x") + notanoption("-")},
        {{"free", "-x"}, 4, banner + h4, false, notanoption("-x")},
        {{"xyz"}, 1, banner + h0, false, notacommand("xyz")},
        {{"uni"}, 1, banner + h0, false, notacommand("uni")},
        {{""}, 1, banner + h0, false, notacommand("")},
        // An unknown word is an error with inputs as well.
        {{"hmology", "l2.pbm", "-o"}, 1, banner + h0, false, notacommand("hmology")},
        {{"uNion", "a.txt"}, 1, banner + h0, false, notacommand("uNion")},
        {{"-g", "union"}, 1, banner + h0, false},
        {{"union"}, 1, banner + notenough + h1, false},
        {{"union", "-o"}, 1, banner + notenough + h1, false},
        {{"union", "b"}, 1, banner + h1, false},
        {{"union", "a.txt"}, 1, banner + notenough + h0, false},
        {{"free"}, 4, banner + h4, false},
        {{"free", "-g", "a.txt"}, 4, banner + h4, false},
        {{"topo", "x", "y"}, 7, toomany("x") + banner + h7, false},
        {{"uNion", "a.txt", "b.txt"},
         1,
         toomany("b.txt") + banner + h0,
         false,
         notacommand("uNion")},
        {{"free", "a.txt", "b.txt"}, 1, toomany("b.txt") + banner + h0, false},
        {{"free", "a.txt", "b.txt", "c.txt"}, 1, toomany("b.txt") + banner + h0, false},
        {{"free", "a.txt", "x y;$HOME 'q'"}, 1, toomany("x y;$HOME 'q'") + banner + h0, false},
        {{"a.txt", "b.txt"}, 1, toomany("b.txt") + banner + h0, false},
        {{"a.txt", "b.txt", "union", "c.txt"}, 1, toomany("b.txt") + banner + h0, false},
        {{"union", "x", "y.txt", "z.txt"}, 1, toomany("z.txt") + banner + h0, false},
        // The version and the help, as the only argument; anything else as before.
        {{"--version"}, 0, std::string("vormel ") + VORMEL_VERSION + "\n", false},
        {{"--version", "-b"}, 1, banner + h0, false, notanoption("--version")},
        {{"--help"}, 0, banner + h0, false},
        {{"--help", "a.txt"}, 1, banner + h0, false, notanoption("--help")},
        {{"--versions"}, 1, banner + h0, false, notanoption("--versions")},
        // Command 8.
        {{"getdim", "-1", "a.txt"}, 8, "", false},
        {{"getdim", "-1"}, 8, "", false},
        {{"GETDIM", " -1", "a.txt", "b.txt"}, 8, "", false},
        {{"Getdim", "-1.5", "a.txt"}, 8, "", false},
        {{"a.txt", "b.txt", "getdim", "-1"}, 8, toomany("b.txt"), false},
        {{"getdim"}, 8, banner + h8, false},
        {{"a.txt", "getdim"}, 8, banner + h8, false},
        {{"-c", "a.txt", "b.txt", "getdim"}, 8, toomany("b.txt") + banner + h8, false},
        // Runs, on files that do not exist: every input is the empty set of
        // embedding number 0, and so is every result; the status tells that
        // an input could not be read.
        {{"UNIONS", "a.txt", "b.txt"},
         status_inputfailed,
         banner + missing("a.txt") + missing("b.txt") + emptyresult,
         true,
         notfound("a.txt") + notfound("b.txt")},
        {{"a.txt", "union", "b"},
         status_inputfailed,
         banner + missing("a.txt") + missing("b") + emptyresult,
         true,
         notfound("a.txt") + notfound("b")},
        {{"getdim", "2", "a.txt"},
         status_inputfailed,
         banner + missing("a.txt") + emptyresult,
         true,
         notfound("a.txt")},
        {{"getdim", "99999999999999999999", "a.txt"},
         status_inputfailed,
         banner + missing("a.txt") + emptyresult,
         true,
         "vormel: the dimension '99999999999999999999' is read as 2147483647.\n" +
             notfound("a.txt")},
        {{"getdim", "-99999999999999999999", "a.txt"},
         status_inputfailed,
         banner + missing("a.txt") + emptyresult,
         true,
         "vormel: the dimension '-99999999999999999999' is read as -2147483648.\n" +
             notfound("a.txt")},
        {{"getdim", "x", "a.txt"},
         status_inputfailed,
         banner + missing("a.txt") + emptyresult,
         true,
         "vormel: the dimension 'x' is read as 0.\n" + notfound("a.txt")},
        // A negative number after -p is the field asked for, no option.
        {{"persistence", "a.txt", "-p", "-1"},
         12,
         banner + golden(12),
         false,
         "vormel: -p '-1': not a prime below 2^31.\n"},
        {{"-p", "-7", "persistence", "a.txt", "-b"},
         12,
         banner + golden(12),
         false,
         "vormel: -p '-7': not a prime below 2^31.\n"},
        {{"persistence", "a.txt", "-p", "-b"},
         12,
         banner + golden(12),
         false,
         "vormel: -p needs a prime.\n"},
        {{"persistence", "a.txt", "-p", "-x"},
         12,
         banner + golden(12),
         false,
         notanoption("-x") + "vormel: -p needs a prime.\n"},
        // A list of axes to wrap that is none.
        {{"persistence", "a.npy", "-w", "0,,1"},
         12,
         banner + golden(12),
         false,
         "vormel: -w '0,,1': not a list of axes such as 0,2.\n"},
        {{"-w", ",", "persistence", "a.npy", "-s"},
         12,
         banner + golden(12),
         false,
         "vormel: -w ',': not a list of axes such as 0,2.\n"},
        {{"a.npy", "-W", "2,"},
         1,
         banner + h0,
         false,
         "vormel: -w '2,': not a list of axes such as 0,2.\n"},
        // After -w, an input is no list of axes.
        {{"persistence", "-w", "a.npy"},
         status_inputfailed,
         banner + missing("a.npy") + vormeltest::timeline,
         true,
         notfound("a.npy")},
        // A number of threads from 1 to 1024, and nothing else.
        {{"persistence", "a.txt", "-j", "0"},
         12,
         banner + golden(12),
         false,
         "vormel: -j '0': not a number of threads from 1 to 1024.\n"},
        {{"closedhull", "a.txt", "-j", "-2"},
         10,
         banner + golden(10),
         false,
         "vormel: -j '-2': not a number of threads from 1 to 1024.\n"},
        {{"a.txt", "-Jobs", "x"},
         1,
         banner + h0,
         false,
         "vormel: -j 'x': not a number of threads from 1 to 1024.\n"},
        {{"union", "a.txt", "b.txt", "-j", "1025"},
         1,
         banner + golden(1),
         false,
         "vormel: -j '1025': not a number of threads from 1 to 1024.\n"},
        {{"union", "a.txt", "b.txt", "-j", "99999999999999999999999"},
         1,
         banner + golden(1),
         false,
         "vormel: -j '99999999999999999999999': not a number of threads from 1 to 1024.\n"},
        {{"free", "a.txt", "-j", "2.5"},
         4,
         banner + golden(4),
         false,
         "vormel: -j '2.5': not a number of threads from 1 to 1024.\n"},
        {{"free", "a.txt", "-j", "-b"},
         4,
         banner + golden(4),
         false,
         "vormel: -j needs a number of threads.\n"},
        {{"free", "a.txt", "-j"},
         4,
         banner + golden(4),
         false,
         "vormel: -j needs a number of threads.\n"},
        {{"getdim", "2", "a.txt", "-j", "1024"},
         status_inputfailed,
         banner + missing("a.txt") + emptyresult,
         true,
         notfound("a.txt")},
        // --help with anything but one command word is an argument error.
        {{"xyz", "--help"}, 1, banner + h0, false, notacommand("xyz") + notanoption("--help")},
        {{"free", "a.txt", "--help"}, 1, banner + h0, false, notanoption("--help")},
        {{"free", "--help", "-b"}, 4, banner + h4, false, notanoption("--help")},
    };
    for (const Row& row : rows) {
        const vormeltest::ProcessResult r = vormeltest::run_vormel(row.args, workdir);
        const std::string name = describe(row.args);
        // A program that does not start would fail every row in the same way, so the table stops
        // at the first one.
        ASSERT_EQ(r.starterror, "") << name;
        // A crash would show up here as the number of the signal, apart from a wrong exit status.
        EXPECT_EQ(r.termsignal, 0) << name;
        EXPECT_EQ(r.exitstatus, row.status) << name;
        // The time of a run differs from call to call, so its number is masked before comparing.
        // The rows that only show a page are compared as they are, which would also reveal a time
        // line that should not be there.
        EXPECT_EQ(row.runs ? masktime(r.out) : r.out, row.out) << name;
        EXPECT_EQ(r.err, row.err) << name;
    }
    // No row writes a file.
    EXPECT_TRUE(std::filesystem::is_empty(workdir));
}

// A command word with --help, in either order and in any of its forms, is
// a question: the page alone, with status 0.
TEST_F(Program, EveryCommandWordWithHelpShowsItsPage) {
    ASSERT_FALSE(workdir.empty());
    const char* const words[12] = {"union",       "intersection", "disjunion",  "freefaces",
                                   "properfaces", "maximalfaces", "topobounds", "getdim",
                                   "openhull",    "closedhull",   "homology",   "persistence"};
    for (int n = 1; n <= 12; ++n) {
        std::string capital = words[n - 1];
        // toupper is defined only for values of unsigned char and EOF, so a plain char, which may
        // be negative, has to be converted first.
        capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
        // For union these are {"union", "--help"}, {"--help", "union"} and {"Unio", "--help"}. The
        // last one shows that the bare four letters are enough here as well.
        const std::vector<std::vector<std::string>> asked = {
            {words[n - 1], "--help"}, {"--help", words[n - 1]}, {capital.substr(0, 4), "--help"}};
        for (const std::vector<std::string>& args : asked) {
            const vormeltest::ProcessResult r = vormeltest::run_vormel(args, workdir);
            // Asking for the page succeeds with status 0. The same page shown because the inputs
            // are missing ends with the number of the command, as the next test checks.
            EXPECT_EQ(r.exitstatus, 0) << describe(args);
            EXPECT_EQ(r.out, banner + golden(n)) << describe(args);
            EXPECT_EQ(r.err, "") << describe(args);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(workdir));
}

TEST_F(Program, EveryCommandPageWithItsStatus) {
    ASSERT_FALSE(workdir.empty());
    const char* const words[12] = {"union",       "intersection", "disjunion",  "freefaces",
                                   "properfaces", "maximalfaces", "topobounds", "getdim",
                                   "openhull",    "closedhull",   "homology",   "persistence"};
    for (int n = 1; n <= 12; ++n) {
        const vormeltest::ProcessResult r = vormeltest::run_vormel({words[n - 1]}, workdir);
        EXPECT_EQ(r.exitstatus, n) << words[n - 1];
        // The first three commands take two sets and complain about the missing inputs before
        // their page. The other nine show the page without a complaint.
        EXPECT_EQ(r.out, banner + (n <= 3 ? notenough : "") + golden(n)) << words[n - 1];
        EXPECT_EQ(r.err, "") << words[n - 1];
    }
}

// ---------------------------------------------------------------------------
// The process helper itself.

TEST(ProcessHelper, StatusOutputsAndWorkingDirectory) {
    const std::string dir = vormeltest::make_temp_dir("vormel_helper");
    ASSERT_FALSE(dir.empty());
    // A single child tells everything apart: its directory goes to the standard output, an "e" to
    // the error stream, and the status is 3. The doubled backslash lets printf in the shell, and
    // not the C++ compiler, turn \n into a line end.
    vormeltest::ProcessResult r =
        vormeltest::run_process("/bin/sh", {"-c", "pwd; printf 'e\\n' >&2; exit 3"}, dir);
    EXPECT_EQ(r.starterror, "");
    EXPECT_EQ(r.exitstatus, 3);
    EXPECT_EQ(r.termsignal, 0);
    // The line end printed by pwd is cut off first. The two paths are compared as files and not as
    // text, since a temporary directory may be reached through a symbolic link and pwd may then
    // spell it differently.
    EXPECT_EQ(std::filesystem::equivalent(r.out.substr(0, r.out.size() - 1), dir), true);
    EXPECT_EQ(r.err, "e\n");

    // $$ is the process number of the shell, so the child ends itself by a signal. Such an end has
    // no exit status, and the helper reports -1 together with the signal.
    r = vormeltest::run_process("/bin/sh", {"-c", "kill -TERM $$"});
    EXPECT_EQ(r.exitstatus, -1);
    EXPECT_EQ(r.termsignal, SIGTERM);

    r = vormeltest::run_process(dir + "/missing", {});
    // A program that could not be started is told by starterror, so that it is not mistaken for
    // one that ran and failed.
    EXPECT_NE(r.starterror, "");
    EXPECT_EQ(r.exitstatus, -1);

    // The shell itself exists here, so the error comes from the working directory that does not.
    // The helper must report it instead of running the command somewhere else.
    r = vormeltest::run_process("/bin/sh", {"-c", "true"}, dir + "/missing");
    EXPECT_NE(r.starterror, "");

    std::filesystem::remove_all(dir);
}

}  // namespace
