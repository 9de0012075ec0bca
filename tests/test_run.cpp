// End-to-end tests of the run of one command. The built program runs in a
// fresh directory holding a few small set files; every case checks the whole
// console output (with the number of seconds of the time line masked), the
// exit status and every file in the directory afterwards: text files byte for
// byte, images against the picture of the expected result.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "grid_files.h"
#include "operations.h"
#include "palette_picture.h"
#include "run_fixture.h"
#include "set_pictures.h"
#include "vormel.h"
#include "vormel_process.h"

// ---------------------------------------------------------------------------
// Allocation failures on demand, for the out-of-memory tests: once
// allocationsleft reaches 0, that allocation and every later one fail, or
// with failonce that one alone, as when one large block cannot be had.
// Negative: no failure.

namespace {
long long allocationsleft = -1;
bool failonce = false;
}  // namespace

// Kept out of line, so that the compiler pairs no malloc it can see with a
// delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (allocationsleft == 0) {
        if (failonce) allocationsleft = -1;
        throw std::bad_alloc();
    }
    if (allocationsleft > 0) --allocationsleft;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace vormeltest;
using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Expected texts.

// The input files of every case.
const std::string fileA = "Type of set : R\nSpace Dimension : 1\n(0)\n(0,1)\n";
const std::string fileB = "Type of set : R\nSpace Dimension : 1\n(1)\n(0,1)\n";
const std::string fileQ = "Type of set : R\nSpace Dimension : 2\n(0) x (0)\n";
const std::string fileL = "Type of set : C\nSpace Dimension : 1\n[0,1]\n";
const std::string fileS = "Type of set : C\nSpace Dimension : 2\n[0,1] x [0,1]\n";
const Files inputs = {
    {"a.txt", fileA}, {"b.txt", fileB}, {"q.txt", fileQ}, {"l.txt", fileL}, {"s.txt", fileS},
};

// The sets they hold and the results worked out from them, in cell order.
const Cells setA = {"(0)", "(0,1)"};             // a.txt, not closed
const Cells interval = {"(0)", "(1)", "(0,1)"};  // l.txt, the union of a.txt and b.txt
const Cells square = {"(0) x (0)",   "(0) x (1)",   "(1) x (0)",   "(1) x (1)",    "(0) x (0,1)",
                      "(1) x (0,1)", "(0,1) x (0)", "(0,1) x (1)", "(0,1) x (0,1)"};  // s.txt
const Cells squareboundary(square.begin(), square.end() - 1);
const Cells edges = {"(0) x (0,1)", "(1) x (0,1)", "(0,1) x (0)", "(0,1) x (1)"};
const Cells edgecubes = {"[0] x [0,1]", "[1] x [0,1]", "[0,1] x [0]", "[0,1] x [1]"};
const Cells opensquare = {"(0,1) x (0,1)"};

// A file not saved: the line on the console, and the system's reason on the
// error stream.
std::string notsaved(const std::string& name) {
    return "Impossible to save the file " + name + ".\n";
}
std::string cannotwrite(const std::string& name, const std::string& reason) {
    return "vormel: cannot write " + name + ": " + reason + ".\n";
}
const std::string nosuchdir = "No such file or directory";
// A text output refused because it names the set file read.
std::string inputsetfile(const std::string& name) {
    return "Impossible to save the file " + name + ": it is an input set file.\n";
}
// An input that could not be read: the line on the error stream.
std::string unread(const std::string& name, const std::string& reason) {
    return "vormel: cannot read " + name + ": " + reason + ".\n";
}

// ---------------------------------------------------------------------------
// Running a case.

// The BMP file of the picture of a set given in the representable form.
// A set or a picture that is refused gives the default bitmap, as in the
// program.
std::string picture(const std::string& settext) {
    std::istringstream in(settext);
    const vormel::result<vormel::cellset> set = vormel::read_set(in);
    std::ostringstream bytes;
    if (set) {
        const vormel::result<vormel::palette_picture> drawn = vormel::picture_of(*set);
        if (drawn) {
            bytes << *drawn;
            return bytes.str();
        }
    }
    bytes << vormel::palette_picture({{0, 0, 0}, {255, 255, 255}}, 1, 1);
    return bytes.str();
}

// In the arguments and the console of a case, {dir} stands for the absolute
// path of the directory the case runs in.
struct RunCase {
    std::vector<std::string> args;
    int status;
    std::string out;      // after the banner, time masked
    Files texts = {};     // text files written: name and bytes
    Files pictures = {};  // images written: name and the set drawn, in the representable form
    Files more = {};      // files besides the inputs before the run
    long long filesizelimit = -1;  // bytes a written file may hold; none when negative
    std::string cwd = {};          // the subdirectory the program starts in
    std::string err = {};          // the error stream
};

std::string with_dir(std::string text, const std::string& dir) {
    const std::string mark = "{dir}";
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), dir);
    return text;
}

// Runs the case and checks the output, the status and the files: the files
// there before the run, with those written by it in place of their former
// bytes, and nothing else.
void check(const RunCase& c) {
    Files before = inputs;
    for (const auto& [name, bytes] : c.more) before[name] = bytes;
    const Workdir dir(before);
    ASSERT_FALSE(dir.path.empty());
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(with_dir(a, dir.path));
    const std::string name = describe(c.args);

    const std::string start = c.cwd.empty() ? dir.path : dir.path + "/" + c.cwd;
    const vormeltest::ProcessResult r = vormeltest::run_vormel(args, start, c.filesizelimit);
    ASSERT_EQ(r.starterror, "") << name;
    EXPECT_EQ(r.termsignal, 0) << name;
    EXPECT_EQ(r.exitstatus, c.status) << name;
    EXPECT_EQ(masktime(r.out), banner + with_dir(c.out, dir.path)) << name;
    EXPECT_EQ(r.err, with_dir(c.err, dir.path)) << name;

    Files expected = before;
    for (const auto& [file, bytes] : c.texts) expected[file] = bytes;
    for (const auto& [file, set] : c.pictures) expected[file] = picture(set);
    const Files after = dir.files();
    std::vector<std::string> expectednames, names;
    for (const auto& entry : expected) expectednames.push_back(entry.first);
    for (const auto& entry : after) names.push_back(entry.first);
    EXPECT_EQ(names, expectednames) << name;
    for (const auto& [file, bytes] : after) {
        const auto wanted = expected.find(file);
        if (wanted == expected.end()) continue;
        if (c.pictures.count(file) != 0)
            EXPECT_TRUE(bytes == wanted->second) << name << ": the image " << file;
        else
            EXPECT_EQ(bytes, wanted->second) << name << ": the file " << file;
    }
}

void checkall(const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) check(c);
}

// ---------------------------------------------------------------------------
// The commands.

TEST(Run, EveryCommandComputesItsResult) {
    checkall({
        // Command 0: the set itself.
        {{"a.txt"}, 0, load("a.txt") + "\n" + rep(1, setA) + timeline},
        // Two sets.
        {{"union", "a.txt", "b.txt"},
         0,
         load("a.txt") + load("b.txt") + "\n" + rep(1, interval) + timeline},
        {{"intersection", "a.txt", "b.txt"},
         0,
         load("a.txt") + load("b.txt") + "\n" + rep(1, {"(0,1)"}) + timeline},
        {{"disjunion", "a.txt", "b.txt"},
         0,
         load("a.txt") + load("b.txt") + "\n" + rep(1, {"(0)", "(1)"}) + timeline},
        // One set. The face operators refuse a set that is not closed.
        {{"freefaces", "s.txt"}, 0, load("s.txt") + "\n" + rep(2, squareboundary) + timeline},
        {{"free", "a.txt"},
         status_refused,
         load("a.txt") + "Error\nThe operator freefaces is applied only for closed figures\n\n" +
             rep(1, {}) + timeline},
        {{"properfaces", "l.txt"}, 0, load("l.txt") + "\n" + rep(1, {"(0)", "(1)"}) + timeline},
        {{"maximalfaces", "s.txt"}, 0, load("s.txt") + "\n" + rep(2, opensquare) + timeline},
        {{"topobounds", "s.txt"}, 0, load("s.txt") + "\n" + rep(2, squareboundary) + timeline},
        {{"getdim", "1", "s.txt"}, 0, load("s.txt") + "\n" + rep(2, edges) + timeline},
        {{"getdim", "2.5", "s.txt"},
         0,
         load("s.txt") + "\n" + rep(2, opensquare) + timeline,
         {},
         {},
         {},
         -1,
         {},
         "vormel: the dimension '2.5' is read as 2.\n"},
        {{"openhull", "l.txt"},
         0,
         load("l.txt") + "\n" + rep(1, {"(0)", "(1)", "(-1,0)", "(0,1)", "(1,2)"}) + timeline},
        {{"closedhull", "a.txt"}, 0, load("a.txt") + "\n" + rep(1, interval) + timeline},
    });
}

TEST(Run, OperandsOfDifferentEmbeddingNumbersAndAMissingInputGoToTheOperation) {
    checkall({
        {{"union", "a.txt", "q.txt"},
         0,
         load("a.txt") + load("q.txt") + "\n" + rep(1, setA) + timeline},
        {{"inte", "a.txt", "q.txt"},
         0,
         load("a.txt") + load("q.txt") + "\n" + rep(1, {}) + timeline},
        {{"disj", "q.txt", "a.txt"},
         0,
         load("q.txt") + load("a.txt") + "\n" + rep(2, {"(0) x (0)"}) + timeline},
        // The missing set is empty, of embedding number 0.
        {{"union", "a.txt", "none.txt"},
         status_inputfailed,
         load("a.txt") + nosuchfile("none.txt") + load("none.txt") + "\n" + rep(1, setA) + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("none.txt", nosuchdir)},
        {{"none.txt"},
         status_inputfailed,
         nosuchfile("none.txt") + load("none.txt") + "\n" + rep(0, {}) + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("none.txt", nosuchdir)},
    });
}

// ---------------------------------------------------------------------------
// The outputs and their names.

TEST(Run, OutputFilesTakeTheirDefaultNames) {
    checkall({
        {{"union", "a.txt", "b.txt", "-o", "-g"},
         0,
         load("a.txt") + load("b.txt") + saved("unioa_b.bmp") +
             savedas("unioa_b.txt", "representable") + "\n" + rep(1, interval) + timeline,
         {{"unioa_b.txt", rep(1, interval)}},
         {{"unioa_b.bmp", rep(1, interval)}}},
        // The command word's four letters keep their case.
        {{"UNION", "a.txt", "b.txt", "-o", "-g"},
         0,
         load("a.txt") + load("b.txt") + saved("UNIOa_b.bmp") +
             savedas("UNIOa_b.txt", "representable") + "\n" + rep(1, interval) + timeline,
         {{"UNIOa_b.txt", rep(1, interval)}},
         {{"UNIOa_b.bmp", rep(1, interval)}}},
        {{"disjunion", "a.txt", "b.txt", "-o"},
         0,
         load("a.txt") + load("b.txt") + savedas("disja_b.txt", "representable") + "\n" +
             rep(1, {"(0)", "(1)"}) + timeline,
         {{"disja_b.txt", rep(1, {"(0)", "(1)"})}}},
        {{"freefaces", "s.txt", "-o"},
         0,
         load("s.txt") + savedas("frees.txt", "representable") + "\n" + rep(2, squareboundary) +
             timeline,
         {{"frees.txt", rep(2, squareboundary)}}},
        {{"maximalfaces", "s.txt", "-g"},
         0,
         load("s.txt") + saved("maxis.bmp") + "\n" + rep(2, opensquare) + timeline,
         {},
         {{"maxis.bmp", rep(2, opensquare)}}},
        // The #dim text as typed; the image name is cut at its first dot.
        {{"getdim", "1", "s.txt", "-o", "-g"},
         0,
         load("s.txt") + saved("getd1s.bmp") + savedas("getd1s.txt", "representable") + "\n" +
             rep(2, edges) + timeline,
         {{"getd1s.txt", rep(2, edges)}},
         {{"getd1s.bmp", rep(2, edges)}}},
        {{"getdim", "2.5", "s.txt", "-o", "-g"},
         0,
         load("s.txt") + saved("getd2.bmp") + savedas("getd2.5s.txt", "representable") + "\n" +
             rep(2, opensquare) + timeline,
         {{"getd2.5s.txt", rep(2, opensquare)}},
         {{"getd2.bmp", rep(2, opensquare)}},
         {},
         -1,
         {},
         "vormel: the dimension '2.5' is read as 2.\n"},
        // Command 0: the input's own name, so -o rewrites it.
        {{"a.txt", "-o", "-g"},
         0,
         load("a.txt") + saved("a.bmp") + savedas("a.txt", "representable") + "\n" + rep(1, setA) +
             timeline,
         {{"a.txt", rep(1, setA)}},
         {{"a.bmp", rep(1, setA)}}},
        // A picture that cannot be drawn is not saved: its line stands alone.
        {{"inte", "a.txt", "q.txt", "-g"},
         status_outputfailed,
         load("a.txt") + load("q.txt") +
             "Impossible to create an image of an empty representable set.\n\n" + rep(1, {}) +
             timeline},
        // ...and an old file of its name stays as it was, while the other
        // outputs are saved.
        {{"clos", "q3.txt", "-g", "-o", "-b"},
         status_outputfailed,
         load("q3.txt") +
             "Impossible to create an image of a representable set with an embedding number "
             "equal to 3.\n" +
             savedas("closq3.txt", "representable") + timeline,
         {{"closq3.txt", rep(3, {"(0) x (0) x (0)"})}},
         {},
         {{"q3.txt", "Type of set : R\nSpace Dimension : 3\n(0) x (0) x (0)"},
          {"closq3.bmp", "old\n"}}},
        {{"far.txt", "-g", "-b"},
         status_outputfailed,
         load("far.txt") +
             "Impossible to create an image of 20005 x 20005 pixels: the largest picture has "
             "200000000 pixels.\n" +
             timeline,
         {},
         {},
         {{"far.txt", "Type of set : R\nSpace Dimension : 2\n(0) x (0)\n(10000) x (10000)"},
          {"far.bmp", "old\n"}}},
    });
}

TEST(Run, OutputFilesTakeTheirGivenNames) {
    checkall({
        {{"openhull", "l.txt", "-o", "out.set"},
         0,
         load("l.txt") + savedas("out.set", "representable") + "\n" +
             rep(1, {"(0)", "(1)", "(-1,0)", "(0,1)", "(1,2)"}) + timeline,
         {{"out.set", rep(1, {"(0)", "(1)", "(-1,0)", "(0,1)", "(1,2)"})}}},
        {{"closedhull", "a.txt", "-g", "pic.png"},
         0,
         load("a.txt") + saved("pic.bmp") + "\n" + rep(1, interval) + timeline,
         {},
         {{"pic.bmp", rep(1, interval)}}},
        {{"clos", "a.txt", "-g", "pic"},
         0,
         load("a.txt") + saved("pic.bmp") + "\n" + rep(1, interval) + timeline,
         {},
         {{"pic.bmp", rep(1, interval)}}},
        // The cut at the first dot is made in the last component only.
        {{"clos", "a.txt", "-g", "./pic"},
         0,
         load("a.txt") + saved("./pic.bmp") + "\n" + rep(1, interval) + timeline,
         {},
         {{"pic.bmp", rep(1, interval)}}},
        {{"clos", "a.txt", "-o", "sub/c.txt"},
         0,
         load("a.txt") + savedas("sub/c.txt", "representable") + "\n" + rep(1, interval) + timeline,
         {{"sub/c.txt", rep(1, interval)}},
         {},
         {{"sub/old.txt", "old\n"}}},
    });
}

TEST(Run, OptionsAloneAndTogether) {
    checkall({
        {{"-b", "a.txt"}, 0, load("a.txt") + timeline},
        {{"UNION", "a.txt", "b.txt", "-o", "-g", "-b"},
         0,
         load("a.txt") + load("b.txt") + saved("UNIOa_b.bmp") +
             savedas("UNIOa_b.txt", "representable") + timeline,
         {{"UNIOa_b.txt", rep(1, interval)}},
         {{"UNIOa_b.bmp", rep(1, interval)}}},
        {{"-c", "union", "-b", "a.txt", "-g", "res", "b.txt", "-o", "res.txt"},
         0,
         load("a.txt") + load("b.txt") + saved("res.bmp") + savedas("res.txt", "cubical") +
             timeline,
         {{"res.txt", cub(1, {"[0,1]"})}},
         {{"res.bmp", rep(1, interval)}}},
    });
}

// The cubical form ends without a line end, so the time line follows on the
// line of the last cube.
TEST(Run, CubicalFormOfClosedAndNonClosedResults) {
    checkall({
        {{"topobounds", "s.txt", "-c"}, 0, load("s.txt") + "\n" + cub(2, edgecubes) + timeline},
        {{"topo", "l.txt", "-o", "-c"},
         0,
         load("l.txt") + savedas("topol.txt", "cubical") + "\n" + cub(1, {"[0]", "[1]"}) + timeline,
         {{"topol.txt", cub(1, {"[0]", "[1]"})}}},
        // Command 0 rewrites a closed input in the cubical form.
        {{"s.txt", "-c", "-o"},
         0,
         load("s.txt") + savedas("s.txt", "cubical") + "\n" + cub(2, {"[0,1] x [0,1]"}) + timeline,
         {{"s.txt", cub(2, {"[0,1] x [0,1]"})}}},
        // Not closed: "ERROR" in place of the result, and no text file.
        {{"maxi", "s.txt", "-c", "-o"},
         status_outputfailed,
         load("s.txt") + "ERROR\n" + notclosed("maxis.txt") + "\nERROR\n" + timeline},
        // The image is drawn whatever the form.
        {{"maxi", "s.txt", "-c", "-g"},
         status_outputfailed,
         load("s.txt") + saved("maxis.bmp") + "\nERROR\n" + timeline,
         {},
         {{"maxis.bmp", rep(2, opensquare)}}},
        // Command 8 closes the cells of one dimension of a closed set...
        {{"getdim", "1", "s.txt", "-c", "-o"},
         0,
         load("s.txt") + savedas("getd1s.txt", "cubical") + "\n" + cub(2, edgecubes) + timeline,
         {{"getd1s.txt", cub(2, edgecubes)}}},
        {{"getdim", "2", "s.txt", "-c"},
         0,
         load("s.txt") + "\n" + cub(2, {"[0,1] x [0,1]"}) + timeline},
        // ...and not those of a set that is not closed.
        {{"getdim", "1", "a.txt", "-c"},
         status_outputfailed,
         load("a.txt") + "\nERROR\n" + timeline},
        {{"getdim", "1", "a.txt", "-c", "-g"},
         status_outputfailed,
         load("a.txt") + saved("getd1a.bmp") + "\nERROR\n" + timeline,
         {},
         {{"getd1a.bmp", rep(1, {"(0,1)"})}}},
    });
}

// ---------------------------------------------------------------------------
// Outputs that must not be written, or could not be.

const std::string notaset = "not a set\n";

TEST(Run, NeverWritesOverAnInputThatCouldNotBeRead) {
    const std::string refused =
        "Impossible to save the file bad.txt: an input could not be read.\n";
    checkall({
        {{"bad.txt", "-o"},
         status_inputfailed,
         unreadable + load("bad.txt") + refused + "\n" + rep(0, {}) + timeline,
         {},
         {},
         {{"bad.txt", notaset}},
         -1,
         {},
         unread("bad.txt", "line 1: \"Type of set :\" expected")},
        {{"free", "bad.txt", "-o", "bad.txt", "-b"},
         status_inputfailed,
         unreadable + load("bad.txt") + refused + timeline,
         {},
         {},
         {{"bad.txt", notaset}},
         -1,
         {},
         unread("bad.txt", "line 1: \"Type of set :\" expected")},
        {{"union", "a.txt", "bad.txt", "-o", "./bad.txt", "-b"},
         status_inputfailed,
         load("a.txt") + unreadable + load("bad.txt") +
             "Impossible to save the file ./bad.txt: an input could not be read.\n" + timeline,
         {},
         {},
         {{"bad.txt", notaset}},
         -1,
         {},
         unread("bad.txt", "line 1: \"Type of set :\" expected")},
    });
}

TEST(Run, CubicalFormOfANonClosedResultLeavesTheTextFileAsItWas) {
    checkall({
        {{"maxi", "s.txt", "-c", "-o"},
         status_outputfailed,
         load("s.txt") + "ERROR\n" + notclosed("maxis.txt") + "\nERROR\n" + timeline,
         {},
         {},
         {{"maxis.txt", "keep me\n"}}},
        {{"a.txt", "-c", "-o", "-b"},
         status_outputfailed,
         load("a.txt") + "ERROR\n" + notclosed("a.txt") + timeline},
    });
}

// A file that cannot be written in full is left as it was, with nothing
// beside it; the reason is told on the error stream.
TEST(Run, AnOutputFileThatCannotBeSavedIsReportedAndLeftAsItWas) {
    const long long limit = 64;  // bytes; every output here is longer
    const std::string old = "the old file\n";
    const std::string toolarge = "File too large";
    const std::string longname = std::string(250, 'n') + ".txt";  // 254 of at most 255 bytes
    checkall({
        // Cannot be created.
        {{"free", "s.txt", "-o", "out/x.txt", "-g", "nodir/pic"},
         status_outputfailed,
         load("s.txt") + notsaved("nodir/pic.bmp") + notsaved("out/x.txt") + "\n" +
             rep(2, squareboundary) + timeline,
         {},
         {},
         {},
         -1,
         {},
         cannotwrite("nodir/pic.bmp", nosuchdir) + cannotwrite("out/x.txt", nosuchdir)},
        {{"free", "s.txt", "-o", "frees.txt", "-g", "nodir/pic", "-b"},
         status_outputfailed,
         load("s.txt") + notsaved("nodir/pic.bmp") + savedas("frees.txt", "representable") +
             timeline,
         {{"frees.txt", rep(2, squareboundary)}},
         {},
         {},
         -1,
         {},
         cannotwrite("nodir/pic.bmp", nosuchdir)},
        {{"free", "s.txt", "-o", "sub", "-b"},
         status_outputfailed,
         load("s.txt") + notsaved("sub") + timeline,
         {},
         {},
         {{"sub/keep", old}},
         -1,
         {},
         cannotwrite("sub", "Is a directory")},
        // Cannot be written in full: the files are absent, or as they were.
        {{"free", "s.txt", "-o", "-g"},
         status_outputfailed,
         load("s.txt") + notsaved("frees.bmp") + notsaved("frees.txt") + "\n" +
             rep(2, squareboundary) + timeline,
         {},
         {},
         {},
         limit,
         {},
         cannotwrite("frees.bmp", toolarge) + cannotwrite("frees.txt", toolarge)},
        {{"free", "s.txt", "-o", "-g", "-b"},
         status_outputfailed,
         load("s.txt") + notsaved("frees.bmp") + notsaved("frees.txt") + timeline,
         {},
         {},
         {{"frees.txt", old}, {"frees.bmp", old}},
         limit,
         {},
         cannotwrite("frees.bmp", toolarge) + cannotwrite("frees.txt", toolarge)},
        // A name too long to take the spare file's ending beside it.
        {{"free", "s.txt", "-o", longname, "-b"},
         0,
         load("s.txt") + savedas(longname, "representable") + timeline,
         {{longname, rep(2, squareboundary)}}},
        // A device is written in place, never replaced.
        {{"free", "s.txt", "-o", "/dev/null", "-b"},
         0,
         load("s.txt") + savedas("/dev/null", "representable") + timeline},
        {{"free", "s.txt", "-o", "/dev/full", "-b"},
         status_outputfailed,
         load("s.txt") + notsaved("/dev/full") + timeline,
         {},
         {},
         {},
         -1,
         {},
         cannotwrite("/dev/full", "No space left on device")},
    });
}

// The homology: the groups on the console and in the text file, the picture
// of the set itself, the refusal of a set that is not closed.
TEST(Run, HomologyGroupsOfAClosedSet) {
    const std::string disk = "H0 = Z\nH1 = 0\nH2 = 0\n";
    const std::string notclosed =
        "Error\nThe homology is computed only for closed sets: take the closed hull first.\n";
    const std::string circle =
        "Type of set : C\nSpace Dimension : 2\n[0,1] x [0]\n[0,1] x [1]\n"
        "[0] x [0,1]\n[1] x [0,1]\n";
    checkall({
        {{"homology", "s.txt"}, 0, load("s.txt") + "\n" + disk + timeline},
        {{"HOMO", "l.txt"}, 0, load("l.txt") + "\nH0 = Z\nH1 = 0\n" + timeline},
        {{"homology", "c.txt", "-b"}, 0, load("c.txt") + timeline, {}, {}, {{"c.txt", circle}}},
        {{"Homology", "c.txt"},
         0,
         load("c.txt") + "\nH0 = Z\nH1 = Z\nH2 = 0\n" + timeline,
         {},
         {},
         {{"c.txt", circle}}},
        // -c is passed over; -g draws the set itself.
        {{"homology", "s.txt", "-o", "-g", "-c"},
         0,
         load("s.txt") + saved("homos.bmp") + saved("homos.txt") + "\n" + disk + timeline,
         {{"homos.txt", disk}},
         {{"homos.bmp", rep(2, square)}}},
        {{"homology", "d/s.txt", "-o", "groups", "-b"},
         0,
         load("d/s.txt") + saved("groups") + timeline,
         {{"groups", disk}},
         {},
         {{"d/s.txt", fileS}}},
        {{"homology", "d/s.txt", "-o", "-b"},
         0,
         load("d/s.txt") + saved("d/homos.txt") + timeline,
         {{"d/homos.txt", disk}},
         {},
         {{"d/s.txt", fileS}}},
        // The set file read is never replaced by its groups or its pairs,
        // however its name is spelt; the answer is shown all the same.
        {{"homology", "s.txt", "-o", "s.txt"},
         status_outputfailed,
         load("s.txt") + inputsetfile("s.txt") + "\n" + disk + timeline},
        {{"homology", "d/s.txt", "-o", "d/../d/s.txt", "-g", "-b"},
         status_outputfailed,
         load("d/s.txt") + saved("d/homos.bmp") + inputsetfile("d/../d/s.txt") + timeline,
         {},
         {{"d/homos.bmp", rep(2, square)}},
         {{"d/s.txt", fileS}}},
        {{"persistence", "s.txt", "-o", "{dir}/s.txt", "-b"},
         status_outputfailed,
         load("s.txt") + inputsetfile("{dir}/s.txt") + timeline},
        // The set commands rewrite theirs, as command 0 does.
        {{"clos", "s.txt", "-o", "./s.txt", "-b"},
         0,
         load("s.txt") + savedas("./s.txt", "representable") + timeline,
         {{"s.txt", rep(2, square)}}},
        // Not closed: no groups at all.
        {{"homology", "a.txt", "-o", "-g"}, status_refused, load("a.txt") + notclosed + timeline},
        // An input that could not be read gives no groups at all.
        {{"homology", "none.txt"},
         status_inputfailed,
         nosuchfile("none.txt") + load("none.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("none.txt", nosuchdir)},
    });
}

// One row for each way a run can fail, and the status it ends with: that of
// its first failure, in the order inputs, operation, outputs.
TEST(Run, TheStatusTellsTheFirstFailureOfTheRun) {
    std::string point20 = "Type of set : R\nSpace Dimension : 20\n(0)";
    for (int i = 1; i < 20; ++i) point20 += " x (0)";
    std::string cube25text = "Type of set : C\nSpace Dimension : 25\n[0,1]";
    for (int i = 1; i < 25; ++i) cube25text += " x [0,1]";
    const Files more = {{"bad.txt", notaset},
                        {"c25.txt", cube25text},
                        {"p20.txt", point20},
                        {"top.txt", "Type of set : R\nSpace Dimension : 1\n(2147483647)"},
                        {"q3.txt", "Type of set : R\nSpace Dimension : 3\n(0) x (0) x (0)"}};
    const std::string freerefused =
        "Error\nThe operator freefaces is applied only for closed figures\n";
    checkall({
        {{"l.txt", "-o", "out.txt", "-g", "-b"},
         0,
         load("l.txt") + saved("l.bmp") + savedas("out.txt", "representable") + timeline,
         {{"out.txt", rep(1, interval)}},
         {{"l.bmp", rep(1, interval)}},
         more},
        // An input that could not be read.
        {{"missing.txt", "-b"},
         status_inputfailed,
         nosuchfile("missing.txt") + load("missing.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("missing.txt", nosuchdir)},
        {{"bad.txt", "-b"},
         status_inputfailed,
         unreadable + load("bad.txt") + timeline,
         {},
         {},
         more,
         -1,
         {},
         unread("bad.txt", "line 1: \"Type of set :\" expected")},
        {{"c25.txt", "-b"},
         status_inputfailed,
         "Impossible to read the cubical set with all its faces: it could hold more than "
         "2147483647 cells.\n" +
             load("c25.txt") + timeline,
         {},
         {},
         more,
         -1,
         {},
         unread("c25.txt", "it could hold more than 2147483647 cells")},
        // The operation refused its operand.
        {{"free", "a.txt", "-b"}, status_refused, load("a.txt") + freerefused + timeline},
        {{"openhull", "top.txt", "-b"},
         status_refused,
         load("top.txt") +
             "Impossible to compute the open hull: a cell would need a coordinate outside "
             "-2147483648..2147483647.\n" +
             timeline,
         {},
         {},
         more},
        {{"openhull", "p20.txt", "-b"},
         status_refused,
         load("p20.txt") +
             "Impossible to compute the open hull: it could hold more than 2147483647 cells.\n" +
             timeline,
         {},
         {},
         more},
        // An output asked for was not delivered.
        {{"l.txt", "-o", "nodir/x.txt", "-b"},
         status_outputfailed,
         load("l.txt") + notsaved("nodir/x.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         cannotwrite("nodir/x.txt", nosuchdir)},
        {{"a.txt", "-c", "-o", "out.txt", "-b"},
         status_outputfailed,
         load("a.txt") + "ERROR\n" + notclosed("out.txt") + timeline},
        {{"a.txt", "-c"}, status_outputfailed, load("a.txt") + "\nERROR\n" + timeline},
        {{"q3.txt", "-g", "-b"},
         status_outputfailed,
         load("q3.txt") +
             "Impossible to create an image of a representable set with an embedding number "
             "equal to 3.\n" +
             timeline,
         {},
         {},
         more},
        // Several failures: the first one counts.
        {{"free", "missing.txt", "-o", "nodir/x.txt", "-b"},
         status_inputfailed,
         nosuchfile("missing.txt") + load("missing.txt") +
             "Impossible to save the file nodir/x.txt: an input could not be read.\n" + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("missing.txt", nosuchdir)},
        {{"free", "a.txt", "-o", "nodir/x.txt", "-b"},
         status_refused,
         load("a.txt") + freerefused + notsaved("nodir/x.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         cannotwrite("nodir/x.txt", nosuchdir)},
        {{"free", "s.txt", "-c", "-o", "nodir/x.txt", "-g", "nodir/p"},
         status_outputfailed,
         load("s.txt") + notsaved("nodir/p.bmp") + notsaved("nodir/x.txt") + "\n" +
             cub(2, edgecubes) + timeline,
         {},
         {},
         {},
         -1,
         {},
         cannotwrite("nodir/p.bmp", nosuchdir) + cannotwrite("nodir/x.txt", nosuchdir)},
    });
}

// Every rule of the names applies to the last component of a path; the
// directory part stays as typed, and nothing is written anywhere else.
TEST(Run, OutputNamesKeepTheirDirectory) {
    const std::string keep = "kept\n";
    const Cells hull = {"(0)", "(1)", "(0,1)"};
    checkall({
        // Given names.
        {{"clos", "a.txt", "-g", "sub.d/pic", "-b"},
         0,
         load("a.txt") + saved("sub.d/pic.bmp") + timeline,
         {},
         {{"sub.d/pic.bmp", rep(1, hull)}},
         {{"sub.d/keep", keep}}},
        {{"clos", "a.txt", "-g", "{dir}/proj.v2/pic.png", "-b"},
         0,
         load("a.txt") + saved("{dir}/proj.v2/pic.bmp") + timeline,
         {},
         {{"proj.v2/pic.bmp", rep(1, hull)}},
         {{"proj.v2/keep", keep}}},
        {{"clos", "a.txt", "-o", "out.d/r.v1", "-b"},
         0,
         load("a.txt") + savedas("out.d/r.v1", "representable") + timeline,
         {{"out.d/r.v1", rep(1, hull)}},
         {},
         {{"out.d/keep", keep}}},
        // Default names stand beside the first input.
        {{"topobounds", "ex/ring.txt", "-o", "-g", "-b"},
         0,
         load("ex/ring.txt") + saved("ex/toporing.bmp") +
             savedas("ex/toporing.txt", "representable") + timeline,
         {{"ex/toporing.txt", rep(2, squareboundary)}},
         {{"ex/toporing.bmp", rep(2, squareboundary)}},
         {{"ex/ring.txt", fileS}}},
        {{"union", "d1/a.txt", "d2/b.txt", "-o", "-g", "-b"},
         0,
         load("d1/a.txt") + load("d2/b.txt") + saved("d1/unioa_b.bmp") +
             savedas("d1/unioa_b.txt", "representable") + timeline,
         {{"d1/unioa_b.txt", rep(1, interval)}},
         {{"d1/unioa_b.bmp", rep(1, interval)}},
         {{"d1/a.txt", fileA}, {"d2/b.txt", fileB}}},
        {{"getdim", "2.5", "d/s.txt", "-o", "-g", "-b"},
         0,
         load("d/s.txt") + saved("d/getd2.bmp") + savedas("d/getd2.5s.txt", "representable") +
             timeline,
         {{"d/getd2.5s.txt", rep(2, opensquare)}},
         {{"d/getd2.bmp", rep(2, opensquare)}},
         {{"d/s.txt", fileS}},
         -1,
         {},
         "vormel: the dimension '2.5' is read as 2.\n"},
        {{"d.v1/s.txt", "-g", "-b"},
         0,
         load("d.v1/s.txt") + saved("d.v1/s.bmp") + timeline,
         {},
         {{"d.v1/s.bmp", rep(2, square)}},
         {{"d.v1/s.txt", fileS}}},
        {{"free", "{dir}/s.txt", "-o", "-b"},
         0,
         load("{dir}/s.txt") + savedas("{dir}/frees.txt", "representable") + timeline,
         {{"frees.txt", rep(2, squareboundary)}}},
        {{"closedhull", "../data/x.txt", "-o", "-g", "-b"},
         0,
         load("../data/x.txt") + saved("../data/closx.bmp") +
             savedas("../data/closx.txt", "representable") + timeline,
         {{"data/closx.txt", rep(1, hull)}},
         {{"data/closx.bmp", rep(1, hull)}},
         {{"data/x.txt", fileA}, {"work/keep", keep}},
         -1,
         "work"},
        {{"clos", "./a.txt", "-o", "-g", "-b"},
         0,
         load("./a.txt") + saved("./closa.bmp") + savedas("./closa.txt", "representable") +
             timeline,
         {{"closa.txt", rep(1, hull)}},
         {{"closa.bmp", rep(1, hull)}}},
    });
}

TEST(Run, AnImageNeverReplacesAnInput) {
    const std::string refusal = ": it would replace an input file.\n";
    checkall({
        {{"set.bmp", "-g"},
         status_outputfailed,
         load("set.bmp") + "Impossible to save the file set.bmp" + refusal + "\n" + rep(1, setA) +
             timeline,
         {},
         {},
         {{"set.bmp", fileA}}},
        {{"union", "set.bmp", "b.txt", "-g", "set", "-b"},
         status_outputfailed,
         load("set.bmp") + load("b.txt") + "Impossible to save the file set.bmp" + refusal +
             timeline,
         {},
         {},
         {{"set.bmp", fileA}}},
        // Another name of the same file.
        {{"d/set.bmp", "-g", "d//set", "-b"},
         status_outputfailed,
         load("d/set.bmp") + "Impossible to save the file d//set.bmp" + refusal + timeline,
         {},
         {},
         {{"d/set.bmp", fileA}}},
    });
}

// A picture of one dark pixel, as libpng writes it.
std::string onepixel_png() { return png_file(PNG_FORMAT_GRAY, 1, 1, {0}); }

// An array of one element that is not zero, of shape (1, 1).
std::string oneelement_npy() { return npy_array("|u1", false, "(1, 1)", "\x01"); }

// Pictures and arrays as inputs, and inputs that could not be read, with the
// outputs asked for: a picture or an array is never replaced by text, and
// nothing at all is written from an input that could not be read.
TEST(Run, PicturesArraysAndInputsThatCouldNotBeRead) {
    const std::string png = onepixel_png(), npy = oneelement_npy();
    const Files more = {
        {"photo.png", png},
        {"a.png", png},
        {"odd/h.png", png},
        {"coins.npy", npy},
        {"b.npy", npy},
        {"rawpic", "P1\n1 1\n1\n"},    // a picture whose name has no dot
        {"scan.txt", "P1\n1 1\n1\n"},  // a picture named like a set file
        {"cut.png", png.substr(0, 40)},
        {"pic.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s},  // cut in its header
        {"anim.gif", "GIF89a\x01\0\x01\0"s},
        {"empty.txt", ""},
        {"bad.txt", notaset},
        {"dir.d/keep", "kept\n"},
    };
    const std::string cubes = cub(2, {"[0,1] x [0,1]"});
    const std::string disk = "H0 = Z\nH1 = 0\nH2 = 0\n";
    const auto refused = [](const std::string& name) {
        return "Impossible to save the file " + name + ": an input could not be read.\n";
    };
    const auto notread = [](const std::string& name, const std::string& kind) {
        return cannotread(name, "It is a " + kind +
                                    ", which is not read: pictures are read as PNG, TIFF, JPEG, "
                                    "PBM or PGM, arrays as NumPy .npy");
    };
    const auto input = [](const std::string& name) {
        return "Impossible to save the file " + name + ": it is an input picture or array.\n";
    };
    std::vector<RunCase> cases = {
        // Default text names: the picture's or array's extension becomes .txt.
        {{"photo.png", "-c", "-o"},
         0,
         load("photo.png") + savedas("photo.txt", "cubical") + "\n" + cubes + timeline,
         {{"photo.txt", cubes}}},
        {{"photo.png", "-o", "-g", "-b"},
         0,
         load("photo.png") + saved("photo.bmp") + savedas("photo.txt", "representable") + timeline,
         {{"photo.txt", rep(2, square)}},
         {{"photo.bmp", rep(2, square)}}},
        {{"topobounds", "odd/h.png", "-o", "-b"},
         0,
         load("odd/h.png") + savedas("odd/topoh.txt", "representable") + timeline,
         {{"odd/topoh.txt", rep(2, squareboundary)}}},
        {{"homology", "coins.npy", "-o", "-b"},
         0,
         load("coins.npy") + saved("homocoins.txt") + timeline,
         {{"homocoins.txt", disk}}},
        // Two sets: the second input's name counts.
        {{"union", "a.png", "b.npy", "-o", "-g", "-b"},
         0,
         load("a.png") + load("b.npy") + saved("unioa_b.bmp") +
             savedas("unioa_b.txt", "representable") + timeline,
         {{"unioa_b.txt", rep(2, square)}},
         {{"unioa_b.bmp", rep(2, square)}}},
        {{"union", "b.npy", "s.txt", "-o", "-b"},
         0,
         load("b.npy") + load("s.txt") + savedas("uniob_s.txt", "representable") + timeline,
         {{"uniob_s.txt", rep(2, square)}}},
        {{"union", "s.txt", "rawpic", "-o", "-b"},
         0,
         load("s.txt") + load("rawpic") + savedas("unios_rawpic.txt", "representable") + timeline,
         {{"unios_rawpic.txt", rep(2, square)}}},
        // A text file never replaces an input picture or array, however named.
        {{"photo.png", "-o", "photo.png", "-b"},
         status_outputfailed,
         load("photo.png") + input("photo.png") + timeline},
        {{"union", "s.txt", "b.npy", "-o", "./b.npy", "-b"},
         status_outputfailed,
         load("s.txt") + load("b.npy") + input("./b.npy") + timeline},
        {{"scan.txt", "-o", "-b"},
         status_outputfailed,
         load("scan.txt") + input("scan.txt") + timeline},
        // Inputs that could not be read: the console as ever, no file at all.
        {{"persistence", "cut.png", "-o", "-g"},
         status_inputfailed,
         " -!- Error in the PNG picture.\n -!- The file ends before the first row of "
         "pixels.\n" +
             load("cut.png") + refused("perscut.bmp") + refused("perscut.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("cut.png", "the PNG picture: The file ends before the first row of pixels")},
        {{"persistence", "bad.txt"},
         status_inputfailed,
         unreadable + load("bad.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("bad.txt", "line 1: \"Type of set :\" expected")},
        {{"homology", "nosuch.png", "-o", "out.txt"},
         status_inputfailed,
         nosuchfile("nosuch.png") + load("nosuch.png") + refused("out.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("nosuch.png", nosuchdir)},
        {{"union", "a.png", "nosuch.txt", "-o", "u.txt", "-g"},
         status_inputfailed,
         load("a.png") + nosuchfile("nosuch.txt") + load("nosuch.txt") +
             refused("unioa_nosuch.bmp") + refused("u.txt") + "\n" + rep(2, square) + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("nosuch.txt", nosuchdir)},
        {{"dir.d", "-o", "-g", "-b"},
         status_inputfailed,
         cannotread("dir.d", "Is a directory") + load("dir.d") + refused("dir.bmp") +
             refused("dir.d") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("dir.d", "Is a directory")},
        {{"/proc/self/./mem", "-b"},
         status_inputfailed,
         cannotread("/proc/self/./mem", "Input/output error") + load("/proc/self/./mem") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("/proc/self/./mem", "Input/output error")},
        {{"free", "pic.jpg", "-o", "-b"},
         status_inputfailed,
         " -!- Error in the JPEG picture.\n -!- The file ends before the first row of "
         "pixels.\n" +
             load("pic.jpg") + refused("freepic.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("pic.jpg", "the JPEG picture: The file ends before the first row of pixels")},
        {{"anim.gif", "-g", "-b"},
         status_inputfailed,
         notread("anim.gif", "GIF picture") + load("anim.gif") + refused("anim.bmp") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("anim.gif",
                "It is a GIF picture, which is not read: pictures are read as PNG, TIFF, JPEG, PBM "
                "or PGM, arrays as NumPy .npy")},
        {{"empty.txt", "-o", "-b"},
         status_inputfailed,
         unreadable + load("empty.txt") + refused("empty.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("empty.txt", "line 1: \"Type of set :\" expected")},
        {{"bad.txt", "-g", "-c"},
         status_inputfailed,
         unreadable + load("bad.txt") + refused("bad.bmp") + "\n" +
             "Type of set : C\nSpace Dimension : 0\n; Number of elements : 0" + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("bad.txt", "line 1: \"Type of set :\" expected")},
        {{"union", "s.txt", "cut.png", "-o", "-g", "-b"},
         status_inputfailed,
         load("s.txt") +
             " -!- Error in the PNG picture.\n -!- The file ends before the first row of "
             "pixels.\n" +
             load("cut.png") + refused("unios_cut.bmp") + refused("unios_cut.txt") + timeline,
         {},
         {},
         {},
         -1,
         {},
         unread("cut.png", "the PNG picture: The file ends before the first row of pixels")},
    };
    for (RunCase& c : cases) c.more = more;
    checkall(cases);
}

// As root every file may be read, so the case needs another user.
TEST(Run, AFileThatMayNotBeReadIsToldSo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may read every file";
    const Workdir dir({{"locked.txt", fileA}});
    ASSERT_FALSE(dir.path.empty());
    fs::permissions(fs::path(dir.path) / "locked.txt", fs::perms::none);
    const ProcessResult r = run_vormel({"locked.txt", "-o", "-b"}, dir.path);
    EXPECT_EQ(r.exitstatus, status_inputfailed);
    EXPECT_EQ(r.err, unread("locked.txt", "Permission denied"));
    EXPECT_EQ(masktime(r.out), banner + cannotread("locked.txt", "Permission denied") +
                                   load("locked.txt") +
                                   "Impossible to save the file locked.txt: an input could "
                                   "not be read.\n" +
                                   timeline);
    fs::permissions(fs::path(dir.path) / "locked.txt", fs::perms::owner_all);
}

TEST(Run, ReplacingAnInputNeverLeavesItHalfWritten) {
    const long long limit = 64;  // bytes; every result here is longer
    checkall({
        {{"s.txt", "-o"},
         status_outputfailed,
         load("s.txt") + "Impossible to save the file s.txt.\n\n" + rep(2, square) + timeline,
         {},
         {},
         {},
         limit,
         {},
         cannotwrite("s.txt", "File too large")},
        {{"clos", "a.txt", "-o", "a.txt", "-b"},
         status_outputfailed,
         load("a.txt") + "Impossible to save the file a.txt.\n" + timeline,
         {},
         {},
         {},
         limit,
         {},
         cannotwrite("a.txt", "File too large")},
        {{"clos", "a.txt", "-o", "./a.txt", "-b"},
         status_outputfailed,
         load("a.txt") + "Impossible to save the file ./a.txt.\n" + timeline,
         {},
         {},
         {},
         limit,
         {},
         cannotwrite("./a.txt", "File too large")},
        {{"union", "a.txt", "b.txt", "-o", "b.txt", "-b"},
         status_outputfailed,
         load("a.txt") + load("b.txt") + "Impossible to save the file b.txt.\n" + timeline,
         {},
         {},
         {},
         limit,
         {},
         cannotwrite("b.txt", "File too large")},
        // Without the limit the whole result replaces the input.
        {{"clos", "a.txt", "-o", "./a.txt", "-b"},
         0,
         load("a.txt") + savedas("./a.txt", "representable") + timeline,
         {{"a.txt", rep(1, interval)}}},
    });
}

// A closed square of n x n unit squares as a cubical file, whose closed hull
// written out is some fifteen bytes per cell.
std::string grid(int n) {
    std::string text = "Type of set : C\nSpace Dimension : 2\n";
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            text += "[" + std::to_string(i) + "," + std::to_string(i + 1) + "] x [" +
                    std::to_string(j) + "," + std::to_string(j + 1) + "]\n";
    return text;
}

// A small file system of its own, mounted for the test where that may be
// done (as root), and taken down afterwards.
class SmallFilesystem {
public:
    SmallFilesystem(const std::string& at, const char* size) : path(at) {
        fs::create_directories(at);
        const ProcessResult r = run_process(
            "/bin/mount", {"-t", "tmpfs", "-o", std::string("size=") + size, "vormeltest", at});
        mounted = r.starterror.empty() && r.exitstatus == 0;
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    ~SmallFilesystem() {
        if (mounted) run_process("/bin/umount", {path});
    }
    const std::string path;
    bool mounted = false;
};

// A full file system, a file-size limit the program meets unprepared, and
// a console that cannot be written: the old file stays as it was, nothing
// is left beside it, and the run ends with status 22.
TEST(Run, WritesThatFailLeaveTheOldFileAndNothingBesideIt) {
    const std::string old = "the old file\n";
    const Workdir dir({{"g.txt", grid(40)}, {"a.txt", fileA}});
    ASSERT_FALSE(dir.path.empty());
    const std::string big = dir.path + "/g.txt";

    {
        SmallFilesystem full(dir.path + "/full", "16k");
        if (full.mounted) {
            dir.put("full/out.txt", old);
            const ProcessResult r =
                run_vormel({"closedhull", big, "-o", "full/out.txt", "-b"}, dir.path);
            EXPECT_EQ(r.termsignal, 0);
            EXPECT_EQ(r.exitstatus, status_outputfailed);
            EXPECT_EQ(masktime(r.out), banner + load(big) + notsaved("full/out.txt") + timeline);
            EXPECT_EQ(r.err, cannotwrite("full/out.txt", "No space left on device"));
            EXPECT_EQ(dir.files()["full/out.txt"], old);
            EXPECT_EQ(std::distance(fs::directory_iterator(full.path), fs::directory_iterator()),
                      1);
        } else {
            std::cout
                << "no tmpfs could be mounted: the full file system is left to the size limit\n";
        }
    }

    // The program ignores SIGXFSZ itself: prlimit leaves it as it finds it.
    dir.put("out.txt", old);
    ProcessResult r = run_process(
        "/usr/bin/prlimit",
        {"--fsize=4096", VORMEL_EXE, "closedhull", "g.txt", "-o", "out.txt", "-b"}, dir.path);
    EXPECT_EQ(r.termsignal, 0);
    EXPECT_EQ(r.exitstatus, status_outputfailed);
    EXPECT_EQ(masktime(r.out), banner + load("g.txt") + notsaved("out.txt") + timeline);
    EXPECT_EQ(r.err, cannotwrite("out.txt", "File too large"));
    Files files = dir.files();
    EXPECT_EQ(files["out.txt"], old);
    EXPECT_EQ(files.size(), 3u);

    // The console, on a device that is always full: the status of the first
    // failure of the run, 22 when there was none before.
    const std::string consolefull =
        "vormel: cannot write the standard output: No space left on device.\n";
    struct Full {
        std::vector<std::string> args;
        int status;
        std::string err = {};  // before the console's line
    };
    const Full cases[] = {
        {{"a.txt"}, status_outputfailed},
        {{"clos", "a.txt", "-o", "h.txt", "-b"}, status_outputfailed},
        {{"--help"}, status_outputfailed},
        {{"free", "a.txt"}, status_refused},
        {{"missing.txt"}, status_inputfailed, unread("missing.txt", nosuchdir)},
        {{}, 1},
    };
    for (const Full& c : cases) {
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", VORMEL_EXE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = run_process("/bin/sh", args, dir.path);
        EXPECT_EQ(r.exitstatus, c.status) << describe(c.args);
        EXPECT_EQ(r.err, c.err + consolefull) << describe(c.args);
    }
    // The file was written all the same.
    EXPECT_EQ(dir.files()["h.txt"], rep(1, interval));
}

// Runs writing one file at once: whichever renames last, the file holds its
// whole result, never a mixture, and nothing is left beside it.
TEST(Run, RunsWritingOneFileAtOnceLeaveOneWholeResult) {
    const Workdir dir({{"g.txt", grid(60)}, {"h.txt", grid(59)}});
    ASSERT_FALSE(dir.path.empty());
    const std::string logs = make_temp_dir("vormel_logs");
    ASSERT_FALSE(logs.empty());
    ASSERT_EQ(run_vormel({"clos", "g.txt", "-o", "g.ref", "-b"}, dir.path).exitstatus, 0);
    ASSERT_EQ(run_vormel({"clos", "h.txt", "-o", "h.ref", "-b"}, dir.path).exitstatus, 0);
    Files files = dir.files();
    const std::string g = files["g.ref"], h = files["h.ref"];
    ASSERT_GT(g.size(), 200000u);
    ASSERT_NE(g, h);

    const std::string both =
        "(\"$0\" clos g.txt -o out.txt -b > \"$1/g.out\"; echo $? > \"$1/g.status\") & "
        "(\"$0\" clos h.txt -o out.txt -b > \"$1/h.out\"; echo $? > \"$1/h.status\") & wait";
    for (int round = 0; round < 20; ++round) {
        const ProcessResult r = run_process("/bin/sh", {"-c", both, VORMEL_EXE, logs}, dir.path);
        ASSERT_EQ(r.exitstatus, 0);
        for (const char* name : {"g", "h"}) {
            std::ifstream status(logs + "/" + name + ".status");
            int code = -1;
            status >> code;
            EXPECT_EQ(code, 0) << name << ", round " << round;
            std::ifstream out(logs + "/" + name + ".out");
            std::ostringstream text;
            text << out.rdbuf();
            EXPECT_EQ(masktime(text.str()), banner + load(std::string(name) + ".txt") +
                                                savedas("out.txt", "representable") + timeline);
        }
        files = dir.files();
        EXPECT_TRUE(files["out.txt"] == g || files["out.txt"] == h) << "round " << round;
        EXPECT_EQ(files.size(), 5u) << "round " << round;
        fs::remove(fs::path(dir.path) / "out.txt");
    }
    fs::remove_all(logs);
}

TEST(Run, AReplacedInputKeepsItsPermissions) {
    const Workdir dir(inputs);
    ASSERT_FALSE(dir.path.empty());
    const fs::path file = fs::path(dir.path) / "a.txt";
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::permissions(file, mode);
    const vormeltest::ProcessResult r = vormeltest::run_vormel({"a.txt", "-o", "-b"}, dir.path);
    EXPECT_EQ(r.exitstatus, 0);
    EXPECT_EQ(dir.files()["a.txt"], rep(1, setA));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, mode);
}

TEST(Run, AReplacedInputReachedThroughALinkStaysLinked) {
    const Workdir dir(inputs);
    ASSERT_FALSE(dir.path.empty());
    fs::create_symlink("a.txt", fs::path(dir.path) / "link.txt");
    const vormeltest::ProcessResult r =
        vormeltest::run_vormel({"clos", "link.txt", "-o", "link.txt", "-b"}, dir.path);
    EXPECT_EQ(r.exitstatus, 0);
    EXPECT_EQ(masktime(r.out),
              banner + load("link.txt") + savedas("link.txt", "representable") + timeline);
    EXPECT_TRUE(fs::is_symlink(fs::path(dir.path) / "link.txt"));
    EXPECT_EQ(dir.files()["a.txt"], rep(1, interval));
}

// A hard link is the same file under another name: the groups and the pairs
// never replace the set file read through either name.
TEST(Run, AnInputSetFileReachedThroughAHardLinkIsNotReplaced) {
    const Workdir dir(inputs);
    ASSERT_FALSE(dir.path.empty());
    fs::create_hard_link(fs::path(dir.path) / "s.txt", fs::path(dir.path) / "h.txt");
    for (const char* command : {"homology", "persistence"}) {
        const ProcessResult r = run_vormel({command, "s.txt", "-o", "h.txt", "-b"}, dir.path);
        EXPECT_EQ(r.exitstatus, status_outputfailed) << command;
        EXPECT_EQ(masktime(r.out), banner + load("s.txt") + inputsetfile("h.txt") + timeline)
            << command;
        EXPECT_EQ(r.err, "") << command;
        const Files files = dir.files();
        EXPECT_EQ(files.at("s.txt"), fileS) << command;
        EXPECT_EQ(files.at("h.txt"), fileS) << command;
        EXPECT_EQ(fs::hard_link_count(fs::path(dir.path) / "s.txt"), 2u) << command;
    }
}

// --- runs ended by a signal --------------------------------------------------

// The open hull of a point of 10 axes: 59049 cells, some 4.4 MB written.
std::string point10() {
    std::string text = "Type of set : R\nSpace Dimension : 10\n(0)";
    for (int i = 1; i < 10; ++i) text += " x (0)";
    return text;
}

// Starts the program in dir with its outputs thrown away; the child's number.
pid_t start_vormel(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> store = {VORMEL_EXE};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0 && ::dup2(devnull, 0) >= 0 && ::dup2(devnull, 1) >= 0 &&
            ::dup2(devnull, 2) >= 0 && ::chdir(dir.c_str()) == 0)
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The names in dir that a spare file could have.
std::vector<std::string> spares_in(const std::string& dir) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
    }
    return found;
}

// Waits until a spare file is there or the child has ended (then with its
// status), for at most ten seconds; true when one is there.
bool spare_appears(const std::string& dir, pid_t pid, std::optional<int>& ended) {
    for (int i = 0; i < 100000; ++i) {
        if (!spares_in(dir).empty()) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = status;
            return false;
        }
        ::usleep(100);
    }
    return false;
}

// SIGINT, SIGTERM and SIGHUP at random moments of a run replacing a file,
// half of them while the spare file is being written: the file is the old or
// the new one in full, no spare file is left, and the run ends by the signal.
TEST(Run, ASignalLeavesNoSpareFileBehind) {
    const Workdir dir({{"p.txt", point10()}});
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(run_vormel({"openhull", "p.txt", "-o", "whole.txt", "-b"}, dir.path).exitstatus, 0);
    const std::string whole = dir.files()["whole.txt"];
    const std::string old = "the old file\n";
    std::mt19937 random(20240611);
    int ended_by_signal = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (int round = 0; round < 12; ++round) {
            const std::string name =
                std::string(strsignal(signal)) + ", round " + std::to_string(round);
            dir.put("out.txt", old);
            const pid_t pid = start_vormel({"openhull", "p.txt", "-o", "out.txt", "-b"}, dir.path);
            ASSERT_GT(pid, 0);
            std::optional<int> ended;
            if (round % 2 == 0) {
                ::usleep(static_cast<useconds_t>(random() % 40000));
            } else if (spare_appears(dir.path, pid, ended)) {
                ::usleep(static_cast<useconds_t>(random() % 3000));
            }
            int status = ended.value_or(0);
            if (!ended) {
                ::kill(pid, signal);
                ASSERT_EQ(::waitpid(pid, &status, 0), pid) << name;
            }
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), signal) << name;
                ++ended_by_signal;
            } else {
                EXPECT_TRUE(WIFEXITED(status)) << name;
                EXPECT_EQ(WEXITSTATUS(status), 0) << name;  // done before the signal came
            }
            EXPECT_EQ(spares_in(dir.path), std::vector<std::string>()) << name;
            const std::string now = dir.files()["out.txt"];
            EXPECT_TRUE(now == old || now == whole) << name;
        }
    }
    // Most runs are still going when their signal comes.
    EXPECT_GT(ended_by_signal, 12);
}

// A run killed outright leaves its spare file; the next run writing the same
// file removes it, and every spare file of a process that no longer exists,
// but none of a living process nor anything else.
TEST(Run, SpareFilesOfKilledRunsAreRemovedByTheNextRun) {
    const Workdir dir({{"p.txt", point10()}, {"a.txt", fileA}});
    ASSERT_FALSE(dir.path.empty());
    pid_t pid = start_vormel({"openhull", "p.txt", "-o", "out.txt", "-b"}, dir.path);
    ASSERT_GT(pid, 0);
    std::optional<int> ended;
    const bool caught = spare_appears(dir.path, pid, ended);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (caught) {
        EXPECT_EQ(spares_in(dir.path).size(), 1u);
    }

    // A process number that is free again: that of a child already ended.
    pid = ::fork();
    if (pid == 0) ::_exit(0);
    ASSERT_GT(pid, 0);
    ::waitpid(pid, nullptr, 0);
    const std::string dead = std::to_string(pid), alive = std::to_string(::getpid());
    const Files others = {{"out.txt." + alive + "-0.tmp", "alive\n"},
                          {"out.txt.x" + dead + "-0.tmp", "not a spare\n"},
                          {"out.txt." + dead + "-0.tmpx", "not a spare\n"},
                          {"other.txt." + dead + "-0.tmp", "another file's\n"}};
    for (const auto& [name, bytes] : others) dir.put(name, bytes);
    dir.put("out.txt." + dead + "-0.tmp", "dead\n");
    dir.put("out.txt." + dead + "-17.tmp", "dead\n");

    const ProcessResult r = run_vormel({"clos", "a.txt", "-o", "out.txt", "-b"}, dir.path);
    EXPECT_EQ(r.exitstatus, 0);
    Files expected = others;
    expected["p.txt"] = point10();
    expected["a.txt"] = fileA;
    expected["out.txt"] = rep(1, interval);
    EXPECT_EQ(dir.files(), expected);
}

// Every allocation of a run is made to fail in turn, here with command 0
// rewriting its input: the run ends with one line and status 23, and the
// input holds either its old or its new text in full, with nothing beside it.
TEST(Run, RunningOutOfMemoryEndsWithOneLineAndItsStatus) {
    const Workdir dir({{"s.txt", fileS}});
    ASSERT_FALSE(dir.path.empty());
    std::vector<std::string> store = {"vormel", dir.path + "/s.txt", "-o"};
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const std::string rewritten = rep(2, square);
    const std::string last = "Impossible to finish: not enough memory.\n";
    const std::string told = "vormel: not enough memory to finish the run.\n";

    bool finished = false;
    for (long long k = 0; k < 100000 && !finished; ++k) {
        const vormeltest::ProcessResult r = vormeltest::run_in_child([&]() {
            allocationsleft = k;
            return vormel_main(static_cast<int>(store.size()), argv.data());
        });
        ASSERT_EQ(r.starterror, "");
        ASSERT_EQ(r.termsignal, 0) << "allocation " << k << "\n" << r.out << r.err;
        const Files after = dir.files();
        ASSERT_EQ(after.size(), 1u) << "allocation " << k;
        const std::string& now = after.begin()->second;
        EXPECT_TRUE(now == fileS || now == rewritten) << "allocation " << k << ":\n" << now;
        finished = r.exitstatus == 0;
        if (!finished) {
            ASSERT_EQ(r.exitstatus, status_nomemory) << "allocation " << k << "\n" << r.out;
            EXPECT_GE(r.out.size(), last.size());
            EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), last.size())), last)
                << "allocation " << k;
            EXPECT_EQ(r.err, told) << "allocation " << k;
            dir.put("s.txt", fileS);
        }
    }
    EXPECT_TRUE(finished);
}

// One allocation of a run fails, each in turn, with a picture and a text file
// asked for: a run that stops for lack of memory says so on both streams,
// and gives each output one line, its save line or "Impossible to save the
// file NAME.", with the file saved exactly when its save line says so.
TEST(Run, RunningOutOfMemoryTellsEachOutputAskedFor) {
    const Workdir dir({{"s.txt", fileS}});
    ASSERT_FALSE(dir.path.empty());
    std::vector<std::string> store = {"vormel",        "clos", dir.path + "/s.txt",   "-g",
                                      dir.path + "/p", "-o",   dir.path + "/out.txt", "-b"};
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const std::string picture = dir.path + "/p.bmp", text = dir.path + "/out.txt";
    const auto count = [](const std::string& text, const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + 1))
            ++n;
        return n;
    };

    bool finished = false;
    int stopped = 0;
    for (long long k = 0; k < 100000 && !finished; ++k) {
        const vormeltest::ProcessResult r = vormeltest::run_in_child([&]() {
            allocationsleft = k;
            failonce = true;
            return vormel_main(static_cast<int>(store.size()), argv.data());
        });
        ASSERT_EQ(r.starterror, "");
        ASSERT_EQ(r.termsignal, 0) << "allocation " << k << "\n" << r.out << r.err;
        finished = r.exitstatus == 0;
        if (finished) break;
        ASSERT_EQ(r.exitstatus, status_nomemory) << "allocation " << k << "\n" << r.out;
        ++stopped;
        const std::string out = masktime(r.out);
        EXPECT_EQ(r.err, "vormel: not enough memory to finish the run.\n") << "allocation " << k;
        const std::string last = "Impossible to finish: not enough memory.\n";
        ASSERT_GE(out.size(), last.size());
        EXPECT_EQ(out.substr(out.size() - last.size()), last) << "allocation " << k;
        // Told once the scan is over, when the names of the outputs are known.
        if (out.find(banner) != 0) continue;
        const Files files = dir.files();
        const struct {
            std::string name, saved;
        } outputs[] = {{picture, saved(picture)}, {text, savedas(text, "representable")}};
        for (const auto& output : outputs) {
            const std::size_t saves = count(out, output.saved);
            const std::size_t refusals = count(out, notsaved(output.name));
            EXPECT_EQ(saves + refusals, 1u) << "allocation " << k << ": " << output.name << "\n"
                                            << out;
            EXPECT_EQ(files.count(fs::path(output.name).filename().string()), saves)
                << "allocation " << k << ": " << output.name;
        }
        for (const char* name : {"p.bmp", "out.txt"}) fs::remove(fs::path(dir.path) / name);
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(stopped, 10);
}

}  // namespace
