// The text scanner JXtextfile and the blank test space.

#include <gtest/gtest.h>

#include "console.h"
#include "jxtextfile.h"

#include <unistd.h>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The explicit length keeps NUL bytes in the string. A plain conversion from const char* would
// stop at the first one, so bytes("\0a\0", 3) has three characters where the literal alone would
// give an empty string.
std::string bytes(const char* s, std::size_t n) { return std::string(s, n); }

// A file in the temporary directory, removed at the end of the test.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        // mkstemp replaces the trailing X characters in place, so the template has to be a
        // writable array and not a pointer to a literal.
        char name[] = "/tmp/vormel_scanner_XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        // EXPECT_GE lets the constructor go on after a failure, hence the second check. The
        // descriptor is closed at once because the content is written through the path.
        if (fd >= 0) ::close(fd);
        path_ = name;
        // Binary mode writes "\r\n" and "\n" exactly as given, which the line counts depend on.
        // The stream is closed at the end of the constructor, so the content is in the file before
        // a test opens it.
        std::ofstream out(path_, std::ios::binary);
        out << content;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The directory itself does not exist, so opening this path fails.
const char* kMissing = "/nonexistent-dir-vormel/surely/missing.txt";

}  // namespace

// ---------------------------------------------------------------- space

TEST(Space, ExactlyTheFourBlanks) {
    // The range covers the end-of-input value -1 and each unsigned byte value. Only tab, line
    // feed, carriage return and space count as blank.
    for (int c = -1; c <= 255; ++c) {
        int expected = (c == 9 || c == 10 || c == 13 || c == 32) ? 1 : 0;
        EXPECT_EQ(space(c), expected) << "c = " << c;
    }
    EXPECT_EQ(space(11), 0);  // vertical tab
    EXPECT_EQ(space(12), 0);  // form feed
    // Arguments outside the byte range must give 0 as well, so an implementation that looks c up
    // in a table has to check the range first.
    EXPECT_EQ(space(1000), 0);
    EXPECT_EQ(space(INT_MIN), 0);
}

// ---------------------------------------------------------------- class shape

TEST(Shape, FieldsAndNonCopyable) {
    // These checks fail at compile time. A memberwise copy would hold the same stream pointers but
    // its own lookahead and line count, and the two scanners would take characters away from each
    // other.
    static_assert(!std::is_copy_constructible<JXtextfile>::value, "not copyable");
    static_assert(!std::is_copy_assignable<JXtextfile>::value, "not assignable");
    static_assert(!std::is_move_constructible<JXtextfile>::value, "not movable");
    static_assert(std::is_same<decltype(JXtextfile::curchar), int>::value, "curchar");
    static_assert(std::is_same<decltype(JXtextfile::curline), int>::value, "curline");
    static_assert(std::is_same<decltype(JXtextfile::ownstream), std::ifstream*>::value,
                  "ownstream");
    static_assert(std::is_same<decltype(JXtextfile::stream), std::istream*>::value, "stream");
    static_assert(
        std::is_same<decltype(std::declval<JXtextfile&>().readnumber(0L, 1)), long>::value,
        "readnumber returns long");
    SUCCEED();
}

TEST(Shape, AttachResetsLookaheadAndLine) {
    std::istringstream in("abc");
    JXtextfile t(in);
    EXPECT_EQ(t.curchar, 10);
    EXPECT_EQ(t.curline, 0);
    EXPECT_EQ(t.ownstream, nullptr);
    EXPECT_EQ(t.stream, &in);
    EXPECT_EQ(t.linenumber(), 0);
}

// ---------------------------------------------------------------- readnumber table

struct NumberCase {
    std::string input;
    long def;
    int skipdelims;
    long value;     // returned
    int lookahead;  // curchar left
    int line;       // linenumber() afterwards
};

// The accepted form is blanks and optional delimiters, then at most one plus, then at most one
// minus, then digits, with blanks and comments allowed between the pieces. So "+-5" gives -5,
// while "-+5" returns the default and leaves '+' as the lookahead. The default is returned as it
// is: a minus already read does not negate it, as "-" with default 9 shows.
TEST(ReadNumber, EdgeCaseTable) {
    // The rows around 1099511627776 (2^40) fix this constant: one less is returned exactly, while
    // the value itself and anything above give cap. The expected values need a long wider than 32
    // bits.
    const long cap = jxtextfile_numbercap;
    const std::vector<NumberCase> cases = {
        // Signs, delimiters and the lookahead left behind.
        {": = , - 12x", 0, 1, -12, 'x', 1},
        {"+-5", 0, 1, -5, -1, 1},
        {"- 5", 0, 1, -5, -1, 1},
        {"-x", 0, 1, 0, 'x', 1},
        {"12 34", 0, 1, 12, ' ', 1},
        {":5", 0, 0, 0, ':', 1},
        // Default value and end of input.
        {"", 7, 1, 7, -1, 1},
        {"   ", -3, 1, -3, -1, 1},
        {"x", 5, 1, 5, 'x', 1},
        {"-", 9, 1, 9, -1, 1},
        {"+", 9, 1, 9, -1, 1},
        {"+ +5", 4, 1, 4, '+', 1},
        {"-+5", 4, 1, 4, '+', 1},
        {"--5", 4, 1, 4, '-', 1},
        // Delimiters only with skipdelims.
        {",,:=3", 0, 1, 3, -1, 1},
        {",,:=3", 6, 0, 6, ',', 1},
        {"=-4", 0, 0, 0, '=', 1},
        {"-4", 0, 0, -4, -1, 1},
        {": , x", 2, 1, 2, 'x', 1},
        // Digits end the number; nothing is skipped between digits.
        {"007", 0, 1, 7, -1, 1},
        {"1 2", 0, 1, 1, ' ', 1},
        {"12\n", 0, 1, 12, 10, 1},  // the line end is not counted yet
        {"5;c\n6", 0, 1, 5, ';', 1},
        {"12)", 0, 1, 12, ')', 1},
        {"3,4", 0, 1, 3, ',', 1},
        // Blanks, line ends and comments between the pieces.
        {"   \n\n  42", 0, 1, 42, -1, 3},
        {"; comment\n  7;x", 0, 1, 7, ';', 2},
        {"\r\n\r\n5", 0, 1, 5, -1, 3},
        {":\n;c\n=\n-\n;c\n 9", 0, 1, -9, -1, 6},
        {"+\t-\r\n8", 0, 1, -8, -1, 2},
        // The 32-bit limits are exact; beyond them the value saturates.
        {"2147483647", 0, 1, 2147483647L, -1, 1},
        {"-2147483648", 0, 1, -2147483648L, -1, 1},
        {"2147483648", 0, 1, 2147483648L, -1, 1},
        {"-2147483649", 0, 1, -2147483649L, -1, 1},
        {"1099511627775", 0, 1, cap - 1, -1, 1},
        {"1099511627776", 0, 1, cap, -1, 1},
        {"1099511627777", 0, 1, cap, -1, 1},
        {"99999999999999999999999999999999x", 0, 1, cap, 'x', 1},
        {"-99999999999999999999999999999999 ", 0, 1, -cap, ' ', 1},
        {"000000000000000000000000000000001", 0, 1, 1, -1, 1},
    };
    for (const NumberCase& c : cases) {
        // Each row gets its own stream and scanner, so no lookahead or line count carries over
        // from the row before.
        std::istringstream in(c.input);
        JXtextfile t(in);
        long v = t.readnumber(c.def, c.skipdelims);
        EXPECT_EQ(v, c.value) << "input \"" << c.input << "\"";
        EXPECT_EQ(t.curchar, c.lookahead) << "input \"" << c.input << "\"";
        EXPECT_EQ(t.linenumber(), c.line) << "input \"" << c.input << "\"";
    }
}

// Mixed calls share one lookahead, so each must leave it where the next one expects it. The line
// end after the 2 is still uncounted until the following readchar passes it.
TEST(ReadNumber, SequenceOfNumbers) {
    std::istringstream in("Space Dimension : 2\n(3,4) x (-1)");
    JXtextfile t(in);
    EXPECT_EQ(t.readphrase("Space Dimension"), 0);
    // The phrase was matched without its colon; readnumber skips it as a delimiter because
    // skipdelims is 1.
    EXPECT_EQ(t.readnumber(0, 1), 2);
    EXPECT_EQ(t.readchar(), '(');
    EXPECT_EQ(t.readnumber(0, 1), 3);
    EXPECT_EQ(t.checkchar(), ',');
    // checkchar left the comma in place, and this call skips it as a delimiter before reading the
    // 4.
    EXPECT_EQ(t.readnumber(0, 1), 4);
    EXPECT_EQ(t.readchar(), ')');
    EXPECT_EQ(t.linenumber(), 2);
    EXPECT_EQ(t.readchar(), 'x');
    EXPECT_EQ(t.readchar(), '(');
    EXPECT_EQ(t.readnumber(0, 1), -1);
    EXPECT_EQ(t.readchar(), ')');
    EXPECT_EQ(t.readchar(), -1);
    // At the end of input the default comes back, here 11.
    EXPECT_EQ(t.readnumber(11, 1), 11);
}

// No overflow: every digit is consumed in one call, the value saturates.
TEST(ReadNumber, MegabyteOfDigitsSaturates) {
    const std::size_t n = 4u << 20;  // 4 MiB of digits
    // A long overflows after about 19 decimal digits, so the value has to be capped while the
    // digits are still being read.
    std::string s = "-" + std::string(n, '9') + "x 12";
    std::istringstream in(s);
    JXtextfile t(in);
    EXPECT_EQ(t.readnumber(0, 1), -jxtextfile_numbercap);
    EXPECT_EQ(t.curchar, 'x');
    // Getting 'x' here proves that the digits after the cap was reached were consumed too and are
    // not left over as a second number.
    EXPECT_EQ(t.readchar(), 'x');
    EXPECT_EQ(t.readnumber(0, 1), 12);
}

// A caller that needs an int can detect a value that is too large by comparing the long with the
// int limits, because even a saturated result lies outside them.
TEST(ReadNumber, SaturatedValuesAreOutside32Bits) {
    EXPECT_GT(jxtextfile_numbercap, static_cast<long>(INT_MAX));
    EXPECT_LT(-jxtextfile_numbercap, static_cast<long>(INT_MIN));
    std::istringstream in("4294967296 4294967297 -4294967296 18446744073709551616");
    JXtextfile t(in);
    EXPECT_EQ(t.readnumber(0, 1), 4294967296L);  // 2^32 does not wrap to 0
    EXPECT_EQ(t.readnumber(0, 1), 4294967297L);  // does not wrap to 1
    EXPECT_EQ(t.readnumber(0, 1), -4294967296L);
    EXPECT_EQ(t.readnumber(0, 1), jxtextfile_numbercap);  // 2^64 does not wrap to 0
    // The input is used up, so this 0 is the default and not a wrapped number.
    EXPECT_EQ(t.readnumber(0, 1), 0);
}

// ---------------------------------------------------------------- checkchar / readchar

struct CharCase {
    std::string input;
    std::vector<int> chars;  // successive readchar() results up to -1
    std::vector<int> lines;  // linenumber() after each readchar()
};

TEST(ReadChar, EdgeCaseTable) {
    const std::vector<CharCase> cases = {
        {"", {-1}, {1}},
        {"a", {'a', -1}, {1, 1}},
        {" \t\r\n", {-1}, {2}},
        {"a b\r\nc;comment\n\td", {'a', 'b', 'c', 'd', -1}, {1, 1, 2, 3, 3}},
        {"a\rb", {'a', 'b', -1}, {1, 1, 1}},  // a lone CR is a blank, no line
        {"a\r\rb\r", {'a', 'b', -1}, {1, 1, 1}},
        {"a;no line end", {'a', -1}, {1, 1}},  // comment to end of input
        {";only", {-1}, {1}},
        {";", {-1}, {1}},
        {"a\n;\n;x\n\nb", {'a', 'b', -1}, {1, 5, 5}},
        {"a\r\n;x\r\n\r\nb", {'a', 'b', -1}, {1, 4, 4}},      // CRLF counts once
        {"\f\v", {12, 11, -1}, {1, 1, 1}},                    // not blanks
        {bytes("\0a\0", 3), {0, 'a', 0, -1}, {1, 1, 1, 1}},   // NUL bytes
        {"\x80\xff\xfe", {128, 255, 254, -1}, {1, 1, 1, 1}},  // high bytes, unsigned
        {";\xff\n\xff", {255, -1}, {2, 2}},
        {bytes(";\0\n\0", 4), {0, -1}, {2, 2}},
        {"a;b;c\nd", {'a', 'd', -1}, {1, 2, 2}},
    };
    // The loop variable must stay a reference: the failure messages compute the row number from
    // its address within the vector.
    for (const CharCase& c : cases) {
        std::istringstream in(c.input);
        JXtextfile t(in);
        // ASSERT stops the test here, since the loop below indexes both vectors with the same i.
        ASSERT_EQ(c.chars.size(), c.lines.size());
        for (std::size_t i = 0; i < c.chars.size(); ++i) {
            // checkchar runs first on purpose: it moves to the next character that is not blank
            // without taking it, so readchar must return the same value afterwards.
            EXPECT_EQ(t.checkchar(), c.chars[i]) << "input case " << &c - &cases[0] << " #" << i;
            EXPECT_EQ(t.readchar(), c.chars[i]) << "input case " << &c - &cases[0] << " #" << i;
            EXPECT_EQ(t.linenumber(), c.lines[i]) << "input case " << &c - &cases[0] << " #" << i;
        }
        // Past the end everything stays at the end.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(t.readchar(), -1);
            EXPECT_EQ(t.checkchar(), -1);
            EXPECT_EQ(t.curchar, -1);
        }
    }
}

TEST(ReadChar, CheckcharDoesNotConsume) {
    std::istringstream in("  xy");
    JXtextfile t(in);
    EXPECT_EQ(t.checkchar(), 'x');
    EXPECT_EQ(t.checkchar(), 'x');
    EXPECT_EQ(t.curchar, 'x');
    EXPECT_EQ(t.readchar(), 'x');
    // readchar hands out the lookahead and fetches its successor straight away, without skipping
    // blanks after it.
    EXPECT_EQ(t.curchar, 'y');
}

TEST(ReadChar, OneCharacterOfLookaheadOnly) {
    // The scanner keeps no buffer: the stream stands right after the lookahead.
    std::istringstream in("12 rest of it");
    {
        // The inner scope ends the scanner before the stream is used directly. The blank after 12
        // was already taken from the stream as the lookahead, so it is missing from the rest of
        // the line.
        JXtextfile t(in);
        EXPECT_EQ(t.readnumber(0, 1), 12);
        EXPECT_EQ(t.curchar, ' ');
    }
    std::string restline;
    std::getline(in, restline);
    EXPECT_EQ(restline, "rest of it");
}

// The end is noticed when the lookahead is fetched, one call before -1 is returned. Code that
// tests eof() on the stream would therefore stop before handling 'b'.
TEST(ReadChar, EndOfInputSetsEof) {
    std::istringstream in("ab");
    JXtextfile t(in);
    EXPECT_EQ(t.readchar(), 'a');  // the lookahead is now 'b'
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(t.readchar(), 'b');  // the lookahead has reached the end
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(t.readchar(), -1);
    EXPECT_TRUE(in.eof());
}

TEST(ReadChar, StreamWithoutBufferOrInFailState) {
    // A stream without a buffer starts in a bad state, so each attempt to read fails at once. The
    // line is still 1 because the initial line end is passed.
    std::istream nobuf(nullptr);
    JXtextfile t(nobuf);
    EXPECT_EQ(t.readchar(), -1);
    EXPECT_EQ(t.linenumber(), 1);

    std::istringstream failed("abc");
    // The characters are there, but the fail state keeps them from being read. The scanner treats
    // this as the end of input and does not clear the state.
    failed.setstate(std::ios::failbit);
    JXtextfile u(failed);
    EXPECT_EQ(u.checkchar(), -1);
    EXPECT_EQ(u.readchar(), -1);
}

TEST(ReadChar, FileThatFailedToOpen) {
    std::ifstream in(kMissing);
    ASSERT_FALSE(in.is_open());
    JXtextfile t(in);
    // The value 13 says that an outside stream is attached, not that it can be read. Reading then
    // behaves as at the end of input, so readnumber returns its default.
    EXPECT_EQ(int(t), 13);
    EXPECT_EQ(t.readchar(), -1);
    EXPECT_EQ(t.readnumber(3, 1), 3);
}

// ---------------------------------------------------------------- line counting

TEST(Lines, CrlfAndComments) {
    std::istringstream in(
        "; header comment\r\n"
        "Type of set : R\r\n"
        "\r\n"
        "; another ; comment\r\n"
        "Space Dimension : 2 ; trailing\r\n"
        "(1)\r\n");
    JXtextfile t(in);
    EXPECT_EQ(t.readphrase("Type of set :"), 0);
    EXPECT_EQ(t.linenumber(), 2);
    EXPECT_EQ(t.readchar(), 'R');
    EXPECT_EQ(t.readphrase("Space Dimension"), 0);
    EXPECT_EQ(t.linenumber(), 5);
    EXPECT_EQ(t.readnumber(0, 1), 2);
    // The blank and the trailing comment after the 2 are skipped here, and the line end behind
    // them moves the count to 6.
    EXPECT_EQ(t.readchar(), '(');
    EXPECT_EQ(t.linenumber(), 6);
    EXPECT_EQ(t.readnumber(0, 1), 1);
    EXPECT_EQ(t.readchar(), ')');
    EXPECT_EQ(t.readchar(), -1);
    EXPECT_EQ(t.linenumber(), 7);  // the last line end has been skipped
}

TEST(Lines, IgnoreLine) {
    {
        std::istringstream in("abc def\nxyz\n");
        JXtextfile t(in);
        EXPECT_EQ(t.readchar(), 'a');
        // The lookahead is 'b' at this point. The rest of the line is dropped up to its line end,
        // and the scanner goes on to 'x'.
        t.ignoreline();
        EXPECT_EQ(t.linenumber(), 2);
        EXPECT_EQ(t.readchar(), 'x');
    }
    {
        // The lookahead is the line end of the current line: it is counted
        // and the whole following line is dropped as well.
        std::istringstream in("ab\ncd\nef");
        JXtextfile t(in);
        char w[8];
        EXPECT_EQ(t.readword(w, 8), 3);
        EXPECT_EQ(t.curchar, 10);
        EXPECT_EQ(t.linenumber(), 1);
        // The first line end takes the count to 2; dropping "cd" with its own line end makes it 3.
        // Calling ignoreline after a readword that stopped at a line end therefore loses a
        // complete line.
        t.ignoreline();
        EXPECT_EQ(t.linenumber(), 3);
        EXPECT_EQ(t.readchar(), 'e');
    }
    {
        // On a fresh scanner the lookahead is a line end: line 1 is dropped.
        std::istringstream in("first\nsecond");
        JXtextfile t(in);
        t.ignoreline();
        EXPECT_EQ(t.linenumber(), 2);
        EXPECT_EQ(t.readchar(), 's');
    }
    {
        // At the end of input nothing happens; a last line without a line end.
        std::istringstream in("a rest");
        JXtextfile t(in);
        EXPECT_EQ(t.readchar(), 'a');
        t.ignoreline();
        EXPECT_EQ(t.curchar, -1);
        t.ignoreline();
        EXPECT_EQ(t.curchar, -1);
        EXPECT_EQ(t.linenumber(), 1);
    }
    {
        // The blanks and comments after the dropped line are skipped too.
        std::istringstream in("a b\n ; c\n\r\n z");
        JXtextfile t(in);
        EXPECT_EQ(t.readchar(), 'a');
        t.ignoreline();
        EXPECT_EQ(t.curchar, 'z');
        EXPECT_EQ(t.linenumber(), 4);
    }
}

// ---------------------------------------------------------------- readphrase

TEST(ReadPhrase, MatchesIgnoringBlanksAndCase) {
    // Blanks are ignored in the phrase and in the input alike, so "typeofset:" matches too. In the
    // input, comments and line ends may even fall inside a word.
    for (const char* input :
         {"Type  of   SET:", "typeofset:", "TYPE OF SET : R", " t y p e\no;c\nf\tset\r\n:"}) {
        CoutCapture cap;
        std::istringstream in(input);
        JXtextfile t(in);
        EXPECT_EQ(t.readphrase("Type of set :"), 0) << input;
        EXPECT_EQ(cap.str(), "") << input;
    }
}

TEST(ReadPhrase, CharPointerOverload) {
    // A writable array is passed as char* rather than const char*; the call has to compile and
    // match just as it does with a literal.
    char phrase[] = "Space Dimension";
    std::istringstream in("spacedimension");
    JXtextfile t(in);
    EXPECT_EQ(t.readphrase(phrase), 0);
}

TEST(ReadPhrase, MismatchMessage) {
    CoutCapture cap;
    std::istringstream in("Type of sex : R");
    JXtextfile t(in);
    // Matching stops at the 'x' that stands where 't' is expected. There is no way back to the
    // start of the phrase, so a caller can't simply try another phrase after a failure.
    EXPECT_EQ(t.readphrase("Type of set :"), -1);
    EXPECT_EQ(cap.str(), "Error (line 1): \"Type of set :\" expected.\n");
    // The mismatching character has been consumed.
    EXPECT_EQ(t.readchar(), ':');
}

TEST(ReadPhrase, MismatchAfterCommentLineIsOnLine2) {
    CoutCapture cap;
    std::istringstream in("; just a comment line\nType of sit");
    JXtextfile t(in);
    // The message repeats the phrase exactly as passed, including the blanks that matching
    // ignores.
    EXPECT_EQ(t.readphrase("  Type of set :  "), -1);
    EXPECT_EQ(cap.str(), "Error (line 2): \"  Type of set :  \" expected.\n");
}

TEST(ReadPhrase, MismatchLineOfOffendingCharacter) {
    CoutCapture cap;
    std::istringstream in("Type of set : R\n\n\nSpace Dim\n\nX");
    JXtextfile t(in);
    EXPECT_EQ(t.readphrase("Type of set :"), 0);
    EXPECT_EQ(t.readchar(), 'R');
    EXPECT_EQ(t.readphrase("Space Dimension"), -1);
    EXPECT_EQ(cap.str(), "Error (line 6): \"Space Dimension\" expected.\n");
}

TEST(ReadPhrase, EmptyStreamsFailOnLine1) {
    {
        CoutCapture cap;
        std::istringstream in("");
        JXtextfile t(in);
        EXPECT_EQ(t.readphrase("Type of set :"), -1);
        EXPECT_EQ(cap.str(), "Error (line 1): \"Type of set :\" expected.\n");
    }
    {
        CoutCapture cap;
        std::ifstream in(kMissing);
        JXtextfile t(in);
        EXPECT_EQ(t.readphrase("Type of set :"), -1);
        EXPECT_EQ(cap.str(), "Error (line 1): \"Type of set :\" expected.\n");
    }
    {
        // End of input in the middle of the phrase.
        CoutCapture cap;
        std::istringstream in("Type of");
        JXtextfile t(in);
        EXPECT_EQ(t.readphrase("Type of set :"), -1);
        EXPECT_EQ(cap.str(), "Error (line 1): \"Type of set :\" expected.\n");
    }
}

// With no character to match, not even the initial line end is passed: the lookahead is still 10
// and the line still 0.
TEST(ReadPhrase, BlankPhraseReadsNothing) {
    CoutCapture cap;
    std::istringstream in("");
    JXtextfile t(in);
    EXPECT_EQ(t.readphrase(""), 0);
    EXPECT_EQ(t.readphrase(" \t\r\n "), 0);
    EXPECT_EQ(t.curchar, 10);
    EXPECT_EQ(t.linenumber(), 0);
    EXPECT_EQ(cap.str(), "");
}

TEST(ReadPhrase, OnlyAsciiLettersFoldCase) {
    // Apart from "A" and "b", the two characters of each pair differ by 32, just as upper and
    // lower case letters do. Folding by that bit without checking for a letter would make them
    // equal: '[' is 91 and '{' is 123.
    const std::vector<std::pair<std::string, std::string>> mismatches = {
        {"[", "{"}, {"@", "`"}, {"]", "}"}, {"A", "b"}, {"\xc9", "\xe9"}};
    for (const auto& m : mismatches) {
        CoutCapture cap;
        std::istringstream in(m.second);
        JXtextfile t(in);
        EXPECT_EQ(t.readphrase(m.first.c_str()), -1) << m.first;
        EXPECT_EQ(cap.str(), "Error (line 1): \"" + m.first + "\" expected.\n");
    }
    CoutCapture cap;
    // The letter after the escape must not be a hexadecimal digit, or it would become part of the
    // escape.
    std::istringstream in("z\xe9Q");
    JXtextfile t(in);
    EXPECT_EQ(t.readphrase("Z\xe9q"), 0);  // high bytes compare as unsigned
    EXPECT_EQ(cap.str(), "");
}

TEST(ReadPhrase, MessageIsFlushed) {
    // The line end flushes std::cout: the text reaches the buffer at once.
    std::stringbuf sb;
    std::streambuf* old = std::cout.rdbuf(&sb);
    std::istringstream in("b");
    JXtextfile t(in);
    int r = t.readphrase("a");
    std::string got = sb.str();
    // The old buffer goes back before sb is destroyed, because std::cout outlives this test and
    // would otherwise point to a dead buffer. The text is copied before that.
    std::cout.rdbuf(old);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(got, "Error (line 1): \"a\" expected.\n");
}

// ---------------------------------------------------------------- readword

TEST(ReadWord, Cases) {
    {
        std::istringstream in("abc;def ghi");
        JXtextfile t(in);
        char w[100];
        EXPECT_EQ(t.readword(w, 100), 8);
        EXPECT_STREQ(w, "abc;def");
        EXPECT_EQ(t.readword(w, 100), 4);
        EXPECT_STREQ(w, "ghi");
        EXPECT_EQ(t.readword(w, 100), 1);
        EXPECT_STREQ(w, "");
    }
    {
        // A long word is cut; the rest stays in the input.
        std::istringstream in("abcdefg");
        JXtextfile t(in);
        char w[4];
        // Four bytes hold three characters and the terminator. The result 4 comes from a cut word
        // as well as from one that just fits, so the return value alone does not tell them apart.
        EXPECT_EQ(t.readword(w, 4), 4);
        EXPECT_STREQ(w, "abc");
        EXPECT_EQ(t.readword(w, 4), 4);
        EXPECT_STREQ(w, "def");
        EXPECT_EQ(t.readword(w, 4), 2);
        EXPECT_STREQ(w, "g");
        EXPECT_EQ(t.readword(w, 4), 1);
    }
    {
        // Comments and blanks before the word are skipped and counted.
        std::istringstream in(";c\r\n\t word\nnext");
        JXtextfile t(in);
        char w[16];
        EXPECT_EQ(t.readword(w, 16), 5);
        EXPECT_STREQ(w, "word");
        EXPECT_EQ(t.linenumber(), 2);
        EXPECT_EQ(t.curchar, 10);
        EXPECT_EQ(t.readword(w, 16), 5);
        EXPECT_STREQ(w, "next");
        EXPECT_EQ(t.linenumber(), 3);
    }
    {
        // A null buffer skips the word and counts it.
        std::istringstream in("skipped kept");
        JXtextfile t(in);
        EXPECT_EQ(t.readword(nullptr, 100), 8);
        char w[16];
        EXPECT_EQ(t.readword(w, 16), 5);
        EXPECT_STREQ(w, "kept");
    }
    {
        // max 1 takes nothing.
        std::istringstream in("abc");
        JXtextfile t(in);
        char w[1] = {'x'};
        // The buffer has room for the terminator alone, which replaces the 'x'. Leading blanks are
        // skipped all the same, so 'a' is now the lookahead.
        EXPECT_EQ(t.readword(w, 1), 1);
        EXPECT_EQ(w[0], '\0');
        EXPECT_EQ(t.curchar, 'a');
    }
    {
        // Form feed and high bytes belong to a word; CR ends it.
        std::istringstream in("a\fb\xff\rc");
        JXtextfile t(in);
        char w[16];
        EXPECT_EQ(t.readword(w, 16), 5);
        EXPECT_EQ(std::string(w), "a\fb\xff");
        EXPECT_EQ(t.readword(w, 16), 2);
        EXPECT_STREQ(w, "c");
    }
}

// ---------------------------------------------------------------- attachment

TEST(Attach, OperatorIntValues) {
    TempFile f("Type of set : R\n");
    {
        JXtextfile t;
        EXPECT_EQ(int(t), 0);
        EXPECT_EQ(t.open(f.path().c_str()), 0);
        EXPECT_EQ(int(t), 1);
        EXPECT_NE(t.ownstream, nullptr);
        EXPECT_EQ(static_cast<std::istream*>(t.ownstream), t.stream);
        t.close();
        EXPECT_EQ(int(t), 0);
        EXPECT_EQ(t.ownstream, nullptr);
        EXPECT_EQ(t.stream, nullptr);
    }
    {
        std::istringstream in("x");
        JXtextfile t(in);
        EXPECT_EQ(int(t), 13);
        // The truth test goes through the int conversion, so both attached states count as true.
        EXPECT_TRUE(t);
        t.close();
        EXPECT_EQ(int(t), 0);
        EXPECT_FALSE(t);
    }
}

TEST(Attach, OpenByNameReads) {
    TempFile f("; comment\nType of set : C\nSpace Dimension = 3\n");
    std::string path = f.path();
    // The constructor under test takes char*, so the path is copied into a writable buffer and
    // terminated by hand.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    JXtextfile t(name.data());  // char* constructor
    EXPECT_EQ(int(t), 1);
    EXPECT_EQ(t.curchar, 10);
    EXPECT_EQ(t.linenumber(), 0);
    EXPECT_EQ(t.readphrase("Type of set :"), 0);
    EXPECT_EQ(t.readchar(), 'C');
    EXPECT_EQ(t.readphrase("Space Dimension"), 0);
    EXPECT_EQ(t.readnumber(0, 1), 3);
    EXPECT_EQ(t.readchar(), -1);
    // Three line ends in the file and the initial one give 4.
    EXPECT_EQ(t.linenumber(), 4);
    // Already attached: 1, nothing changes.
    EXPECT_EQ(t.open(name.data()), 1);
    EXPECT_EQ(t.curchar, -1);
    EXPECT_EQ(t.linenumber(), 4);
    // Reopen after close resets lookahead and line.
    t.close();
    EXPECT_EQ(t.open(path.c_str()), 0);
    EXPECT_EQ(t.curchar, 10);
    EXPECT_EQ(t.linenumber(), 0);
    EXPECT_EQ(t.readphrase("Type of set :"), 0);
    EXPECT_EQ(t.linenumber(), 2);
}

TEST(Attach, OpenOnOutsideStreamReturns1) {
    std::istringstream in("abc");
    JXtextfile t(in);
    // An attached scanner returns 1 whatever the name is. The path does not exist, so actually
    // trying it would have given -1.
    EXPECT_EQ(t.open(kMissing), 1);
    EXPECT_EQ(t.stream, &in);
    EXPECT_EQ(t.ownstream, nullptr);
    EXPECT_EQ(int(t), 13);
}

TEST(Attach, OpenMissingFile) {
    CoutCapture cap;
    JXtextfile t;
    EXPECT_EQ(t.open(kMissing), -1);
    EXPECT_EQ(t.stream, nullptr);
    EXPECT_EQ(t.ownstream, nullptr);
    EXPECT_EQ(int(t), 0);
    // Neutral values, nothing read, nothing printed.
    EXPECT_EQ(t.linenumber(), 0);
    EXPECT_EQ(t.checkchar(), -1);
    EXPECT_EQ(t.readchar(), -1);
    // A detached scanner returns 0 here, not the default 5, and readphrase below reports 0 as for
    // a match. Callers therefore have to check the attachment first, as these results do not show
    // that nothing was read.
    EXPECT_EQ(t.readnumber(5, 1), 0);
    EXPECT_EQ(t.readphrase("Type of set :"), 0);
    char w[4] = {'q', 'q', 'q', 'q'};
    // Detached gives 0 and leaves the buffer untouched, without a terminator. An attached scanner
    // at the end of input gives 1 and an empty string instead.
    EXPECT_EQ(t.readword(w, 4), 0);
    EXPECT_EQ(w[0], 'q');
    t.ignorespaces();
    t.ignoreline();
    EXPECT_EQ(cap.str(), "");

    JXtextfile u(kMissing);  // constructor by name: result not reported
    EXPECT_EQ(int(u), 0);
    EXPECT_EQ(u.readchar(), -1);
    EXPECT_EQ(u.linenumber(), 0);

    JXtextfile v;
    // A null name fails like a file that can't be opened and leaves the scanner detached.
    EXPECT_EQ(v.open(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(int(v), 0);
}

TEST(Attach, CloseLeavesOutsideStreamOpen) {
    TempFile f("abc");
    std::ifstream in(f.path());
    ASSERT_TRUE(in.is_open());
    {
        JXtextfile t(in);
        EXPECT_EQ(t.readchar(), 'a');  // 'b' is held as the lookahead
        // Closing only detaches an outside stream. The lookahead 'b' is not put back, so the next
        // direct read from the stream gives 'c'.
        t.close();
        EXPECT_EQ(t.readchar(), -1);
        EXPECT_EQ(t.linenumber(), 0);
    }
    EXPECT_TRUE(in.is_open());
    EXPECT_EQ(in.get(), 'c');
}

// ---------------------------------------------------------------- fuzz

namespace {

// Reference for the readchar sequence: the non-blank characters outside
// comments, with the line number counted up to and including each one.
struct RefToken {
    int c;
    int line;
};

std::vector<RefToken> reference_tokens(const std::string& s) {
    std::vector<RefToken> out;
    int line = 1;  // the initial line end
    std::size_t i = 0;
    while (i < s.size()) {
        // Without the cast a byte such as 0xff could become negative and be confused with the end
        // value -1.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ';') {
            while (i < s.size() && s[i] != '\n') ++i;
            // The line feed that ends the comment is left for the next round, where it is counted
            // and skipped as a blank.
            continue;
        }
        if (c == '\n') ++line;
        if (space(c)) {
            ++i;
            continue;
        }
        out.push_back({c, line});
        ++i;
    }
    return out;
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
    // Biased towards the characters the scanner treats specially.
    static const char special[] = {';', '\n', '\r', ' ', '\t', ':', '=',  ',',    '+',
                                   '-', '0',  '5',  '9', 'a',  'Z', '\0', '\x80', '\xff'};
    // One character in four is a random byte; the others come from the list above.
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> anybyte(0, 255);
    // Both bounds are inclusive, so this is the last index. The array is built from single
    // characters and has no hidden terminator; its '\0' is a real entry.
    std::uniform_int_distribution<int> sp(0, sizeof(special) - 1);
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(pick(rng) == 0 ? static_cast<char>(anybyte(rng)) : special[sp(rng)]);
    return s;
}

}  // namespace

TEST(Fuzz, ReadcharMatchesReference) {
    // A fixed seed repeats the same inputs on each run, so the round number in a failure message
    // is enough to find the input again.
    std::mt19937 rng(20240611u);
    std::uniform_int_distribution<int> len(0, 300);
    for (int round = 0; round < 2000; ++round) {
        std::string s = random_bytes(rng, len(rng));
        std::vector<RefToken> ref = reference_tokens(s);
        std::istringstream in(s);
        JXtextfile t(in);
        std::size_t k = 0;
        for (;;) {
            int c = t.readchar();
            if (c == -1) break;
            // This has to come before the comparisons: it reports an extra token and keeps ref[k]
            // within bounds.
            ASSERT_LT(k, ref.size()) << "round " << round;
            ASSERT_EQ(c, ref[k].c) << "round " << round << " token " << k;
            ASSERT_EQ(t.linenumber(), ref[k].line) << "round " << round << " token " << k;
            ++k;
        }
        // The loop also ends when the scanner stops too early; comparing the counts catches that.
        ASSERT_EQ(k, ref.size()) << "round " << round;
    }
}

TEST(Fuzz, RandomOperationsTerminate) {
    std::mt19937 rng(977u);
    std::uniform_int_distribution<int> len(0, 400);
    std::uniform_int_distribution<int> op(0, 7);
    for (int round = 0; round < 3000; ++round) {
        std::string s = random_bytes(rng, len(rng));
        int linefeeds = 0;
        // Counted in advance as an upper limit for the line number checked at the end.
        for (char ch : s) linefeeds += ch == '\n';
        std::istringstream in(s);
        JXtextfile t(in);
        // Collects the error messages of failed readphrase calls, which would otherwise flood the
        // test output.
        CoutCapture cap;
        // Every step ends with a readchar, which consumes at least one
        // character until the end: the loop is bounded by the length.
        std::size_t steps = 0;
        while (t.checkchar() != -1) {
            ASSERT_LE(steps, s.size() + 1) << "round " << round;
            ++steps;
            switch (op(rng)) {
            case 0: {
                long v = t.readnumber(17, 1);
                ASSERT_LE(v, jxtextfile_numbercap);
                ASSERT_GE(v, -jxtextfile_numbercap);
                break;
            }
            case 1: t.readnumber(0, 0); break;
            case 2: {
                // Eight bytes are shorter than many of the random words, so cut words occur as
                // well and the next operation starts in the middle of one.
                char w[8];
                int n = t.readword(w, 8);
                ASSERT_GE(n, 1);
                ASSERT_LE(n, 8);
                break;
            }
            // The limit is far above the longest input of 400 characters, so the word is dropped
            // without being cut.
            case 3: t.readword(nullptr, 1 << 20); break;
            case 4: t.ignoreline(); break;
            case 5: {
                // Either result is accepted; what matters is that the call returns and leaves a
                // usable lookahead.
                int r = t.readphrase("a ; b");
                ASSERT_TRUE(r == 0 || r == -1);
                break;
            }
            case 6: t.ignorespaces(); break;
            // Value 7 does nothing, so in that step the readchar below works on the lookahead as
            // checkchar left it.
            default: break;
            }
            ASSERT_GE(t.curchar, -1);
            ASSERT_LE(t.curchar, 255);
            int c = t.readchar();
            ASSERT_GE(c, -1);
            ASSERT_LE(c, 255);
            // The operation may have reached the end, where c is -1; space(-1) is 0, so the check
            // holds there too.
            ASSERT_FALSE(space(c));
        }
        ASSERT_EQ(t.readchar(), -1);
        ASSERT_EQ(t.readnumber(3, 1), 3);
        ASSERT_EQ(t.readword(nullptr, 8), 1);
        // Each line feed may be counted once at most, plus the initial line end, whatever mix of
        // operations came before.
        ASSERT_LE(t.linenumber(), linefeeds + 1);
        ASSERT_TRUE(in.eof());
    }
}

// Skipping must work in a loop. One nested call for each skipped character could exhaust the stack
// on runs of several million characters.
TEST(Fuzz, LongCommentAndLongBlankRunToEnd) {
    std::string s = "x;" + std::string(3u << 20, 'c');
    std::istringstream in(s);
    JXtextfile t(in);
    EXPECT_EQ(t.readchar(), 'x');
    EXPECT_EQ(t.readchar(), -1);

    std::string b(3u << 20, ' ');
    b += std::string(1000, '\n');
    std::istringstream in2(b);
    JXtextfile u(in2);
    EXPECT_EQ(u.checkchar(), -1);
    // The 1000 line feeds and the initial one; the spaces before them add nothing.
    EXPECT_EQ(u.linenumber(), 1001);
}
