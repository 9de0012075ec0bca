// vormel-mpi over 1, 2, 3 and 5 ranks of this machine against vormel itself:
// the same console, files and status, byte for byte, on the random table of
// the persistence tests written as arrays, on arrays whose components,
// loops and cavities cross every slab, in both element orders and in every
// element type; and a rank that cannot read its slab ends the run with the
// status of an unread input and one line naming it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console_texts.h"
#include "grid_files.h"
#include "random_grids.h"
#include "run_fixture.h"
#include "vormel_process.h"

namespace {

namespace fs = std::filesystem;
using vormeltest::Files;
using vormeltest::masktime;
using vormeltest::ProcessResult;

// The launcher's arguments for `ranks` processes of this machine, as many
// as asked whatever its cores, and as root where the tests run so; -q keeps
// its own notes of a status other than 0 off the error stream.
std::vector<std::string> mpirun(int ranks) {
    std::vector<std::string> args = {"-q", "--oversubscribe"};
    if (::geteuid() == 0) args.push_back("--allow-run-as-root");
    args.insert(args.end(), {"-n", std::to_string(ranks)});
    return args;
}

// The error stream without the launcher's own warnings: the event library
// under mpirun at times warns, "[warn] Epoll ...", of a rank whose pipes
// closed as it was watching them. vormel writes no such line.
std::string without_launcher_warnings(const std::string& err) {
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[warn] ", 0) != 0) kept += line + "\n";
    return kept;
}

ProcessResult run_mpi(int ranks, const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> all = mpirun(ranks);
    all.push_back(VORMEL_MPI_EXE);
    all.insert(all.end(), args.begin(), args.end());
    return vormeltest::run_process(VORMEL_MPIEXEC, all, dir);
}

// Bytes of an element, least significant first or last.
template <class T>
std::string bytes_of(T v, bool big_endian = false) {
    std::string b(sizeof v, '\0');
    std::memcpy(&b[0], &v, sizeof v);
    if (big_endian) b.assign(b.rbegin(), b.rend());
    return b;
}

std::string shape_text(const std::vector<std::uint32_t>& shape) {
    std::string text = "(";
    for (std::size_t a = 0; a < shape.size(); ++a)
        text += (a > 0 ? ", " : "") + std::to_string(shape[a]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

// A grid of the table as the array whose elements have its values: reals
// in float64 (NaN for those that never enter), integers in int64 or uint64.
std::string npy_of(const vormel::value_grid& g) {
    std::string data;
    std::string descr = "<f8";
    for (std::uint64_t k : g.values) {
        if (g.format == vormel::value_format::unsigned_integer) {
            descr = "<u8";
            data += bytes_of(vormel::unsigned_of_key(k));
        } else if (g.format == vormel::value_format::integer) {
            descr = "<i8";
            data += bytes_of(vormel::signed_of_key(k));
        } else {
            data += bytes_of(vormel::real_of_key(k));
        }
    }
    return npy_array(descr, false, shape_text(g.shape), data);
}

// The C-order index of each element in the file's order.
std::vector<std::size_t> file_order(const std::vector<std::uint32_t>& shape, bool fortran) {
    std::size_t count = 1;
    for (std::uint32_t s : shape) count *= s;
    std::vector<std::size_t> order;
    for (std::size_t f = 0; f < count; ++f) {
        if (!fortran) {
            order.push_back(f);
            continue;
        }
        std::size_t rest = f, c = 0;
        std::vector<std::size_t> index(shape.size());
        for (std::size_t a = 0; a < shape.size(); ++a) {
            index[a] = rest % shape[a];
            rest /= shape[a];
        }
        for (std::size_t a = 0; a < shape.size(); ++a) c = c * shape[a] + index[a];
        order.push_back(c);
    }
    return order;
}

// An array of the values (in C order) as elements of type T in the file's
// order and byte order.
template <class T>
std::string array_of(const std::string& descr, const std::vector<std::uint32_t>& shape,
                     const std::vector<double>& values, bool fortran, bool big_endian = false) {
    std::string data;
    for (std::size_t c : file_order(shape, fortran))
        data += bytes_of(static_cast<T>(values[c]), big_endian);
    return npy_array(descr, fortran, shape_text(shape), data);
}

// Values on a volume: 0 but on `in`, where they are 1 to 3 at random.
template <class In>
std::vector<double> shape_values(const std::vector<std::uint32_t>& shape, In in,
                                 std::mt19937& random) {
    std::vector<double> values;
    for (std::uint32_t i = 0; i < shape[0]; ++i)
        for (std::uint32_t j = 0; j < shape[1]; ++j)
            for (std::uint32_t k = 0; k < shape[2]; ++k)
                values.push_back(in(i, j, k) ? 1 + static_cast<double>(random() % 3) : 0);
    return values;
}

// The arrays made for the split: what crosses every slab, the element types
// and orders a slab is read in, and inputs that are not arrays or not whole.
Files made_inputs() {
    std::mt19937 random(30);
    Files files;
    const auto between = [](std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
        return v >= lo && v <= hi;
    };
    // A loop in the plane of axes 0 and 1, around every slab's faces.
    const std::vector<std::uint32_t> loop_shape = {11, 5, 3};
    const std::vector<double> loop = shape_values(
        loop_shape,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
            return k == 1 && between(i, 1, 9) && between(j, 1, 3) &&
                   (i == 1 || i == 9 || j == 1 || j == 3);
        },
        random);
    files["loop.npy"] = array_of<std::uint8_t>("|u1", loop_shape, loop, false);
    files["loop_fortran.npy"] = array_of<std::int32_t>(">i4", loop_shape, loop, true, true);
    // A hollow box, its cavity across the slabs.
    const std::vector<std::uint32_t> box_shape = {9, 5, 5};
    const std::vector<double> box = shape_values(
        box_shape,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
            const bool inside = between(i, 1, 7) && between(j, 1, 3) && between(k, 1, 3);
            return inside && !(between(i, 2, 6) && j == 2 && k == 2);
        },
        random);
    files["box.npy"] = array_of<float>("<f4", box_shape, box, false);
    files["box_fortran.npy"] = array_of<double>("<f8", box_shape, box, true);
    // Diagonal bars, each a component through several slabs, meeting others.
    const std::vector<std::uint32_t> bars_shape = {12, 4, 4};
    const std::vector<double> bars = shape_values(
        bars_shape,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
            return (i + j) % 4 == 0 || (i + 2 * k) % 7 == 0;
        },
        random);
    files["bars.npy"] = array_of<std::int16_t>("<i2", bars_shape, bars, false);
    files["bars_half.npy"] = array_of<std::uint16_t>("<u2", bars_shape, bars, true);
    std::vector<double> reals(8 * 6 * 5);
    for (double& v : reals) v = std::uniform_real_distribution<double>(-2, 2)(random);
    files["reals.npy"] = array_of<float>("<f4", {8, 6, 5}, reals, false);
    std::vector<double> flags(6 * 7);
    for (double& v : flags) v = random() % 2;
    files["flags.npy"] = array_of<bool>("|b1", {6, 7}, flags, false);
    // Large enough for the threads of a rank to split the work.
    std::vector<double> large(40 * 30 * 20);
    for (double& v : large) v = random() % 9;
    files["large.npy"] = array_of<std::int32_t>("<i4", {40, 30, 20}, large, false);
    files["empty.npy"] = npy_array("<f8", false, "(0, 4)", "");
    files["cut.npy"] = files["box.npy"].substr(0, files["box.npy"].size() - 3);
    files["bad.npy"] = npy_array("<c16", false, "(3,)", std::string(48, '\0'));
    files["picture.pgm"] = "P2\n4 3\n9\n0 3 9 1\n4 4 2 0\n9 0 5 7\n";
    files["set.txt"] = vormeltest::rep(2, {"(0,1) (0)", "(0) (0)", "(1) (0)"});
    return files;
}

// Each case a line of arguments apart by tabs.
std::string case_line(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : "\t") + a;
    return line + "\n";
}

// The regular files below a directory, by relative name, links left out.
Files files_below(const fs::path& dir) {
    Files found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        found[fs::relative(entry.path(), dir).generic_string()] = masktime(bytes.str());
    }
    return found;
}

class Ranks : public ::testing::Test {
protected:
    void SetUp() override {
        dir = vormeltest::make_temp_dir("vormel_mpi");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    void put(const std::string& where, const std::string& name, const std::string& bytes) const {
        fs::create_directories(fs::path(dir) / where);
        std::ofstream(fs::path(dir) / where / name, std::ios::binary) << bytes;
    }

    std::string dir;
};

TEST_F(Ranks, GiveTheOneProcessAnswerOnEveryArray) {
    Files inputs = made_inputs();
    std::string cases;
    std::vector<std::vector<std::string>> listed;
    const auto add = [&](std::vector<std::string> args) {
        cases += case_line(args);
        listed.push_back(args);
    };
    const std::vector<reference::random_grid> table = reference::random_grids();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string name = "g" + std::to_string(i) + ".npy";
        inputs[name] = npy_of(table[i].grid);
        add({"persistence", name});
        add({"persistence", name, "-V", "-p", "3"});
        add({"persistence", name, "-p", "3"});
        add({"persistence", name, "-V"});
        add({"homology", name});
    }
    for (const std::string name : {"loop.npy", "loop_fortran.npy", "box.npy", "box_fortran.npy",
                                   "bars.npy", "bars_half.npy", "reals.npy", "flags.npy"}) {
        add({"persistence", name, "-o"});
        add({"persistence", name, "-V", "-p", "3", "-b", "-o", "pairs_" + name + ".txt"});
        add({"homology", name, "-o"});
    }
    add({"persistence", "flags.npy", "-g", "-o"});
    add({"homology", "flags.npy", "-g"});
    add({"persistence", "large.npy", "-j", "3", "-b", "-o", "large.txt"});
    add({"persistence", "large.npy", "-V", "-j", "2", "-p", "5", "-b", "-o", "large_points.txt"});
    add({"homology", "large.npy"});
    add({"homology", "large.npy", "-j", "4"});
    add({"homology", "box.npy", "-j", "3"});
    for (const std::string name : {"empty.npy", "cut.npy", "bad.npy", "missing.npy"}) {
        add({"persistence", name});
        add({"homology", name, "-o"});
    }
    add({"persistence", "picture.pgm", "-p", "3"});
    add({"homology", "picture.pgm"});
    add({"persistence", "set.txt"});
    add({"homology", "set.txt", "-o", "groups.txt"});
    add({"closedhull", "bars.npy", "-b", "-o"});
    add({"persistence"});
    add({"--version"});

    for (const auto& [name, bytes] : inputs) put("inputs", name, bytes);
    put("", "cases", cases);
    // Each run in a directory of its own, beside links to the inputs.
    const auto run_directory = [&](const std::string& run) {
        const fs::path where = fs::path(dir) / run;
        fs::create_directories(where / "out");
        for (const auto& input : inputs)
            fs::create_symlink(fs::path(dir) / "inputs" / input.first, where / input.first);
        return where.string();
    };
    const ProcessResult alone = vormeltest::run_process(
        VORMEL_MPI_CASES, {"--alone", dir + "/cases", "out"}, run_directory("alone"));
    ASSERT_EQ(alone.exitstatus, 0) << alone.err;
    const Files expected = files_below(fs::path(dir) / "alone");
    ASSERT_GT(expected.size(), 3 * listed.size());

    for (int ranks : {1, 2, 3, 5}) {
        const std::string run = "ranks" + std::to_string(ranks);
        std::vector<std::string> args = mpirun(ranks);
        args.insert(args.end(), {VORMEL_MPI_CASES, dir + "/cases", "out"});
        const ProcessResult r = vormeltest::run_process(VORMEL_MPIEXEC, args, run_directory(run));
        ASSERT_EQ(r.exitstatus, 0) << r.err;
        const Files got = files_below(fs::path(dir) / run);
        for (const auto& [name, bytes] : expected) {
            const auto found = got.find(name);
            // out/7.err names case 7.
            std::string what = name;
            if (name.rfind("out/", 0) == 0) {
                const std::size_t i = std::stoul(name.substr(4));
                what += " of " + case_line(listed[i]);
            }
            ASSERT_NE(found, got.end()) << ranks << " ranks: no " << what;
            EXPECT_EQ(found->second, bytes) << ranks << " ranks: " << what;
        }
        EXPECT_EQ(got.size(), expected.size()) << ranks << " ranks";
    }
}

// The program itself under the launcher: console, error stream, files and
// status are vormel's.
TEST_F(Ranks, TheProgramIsVormelUnderTheLauncher) {
    const Files inputs = made_inputs();
    for (const auto& [name, bytes] : inputs) {
        put("alone", name, bytes);
        put("ranks", name, bytes);
    }
    const std::vector<std::vector<std::string>> table = {
        {"persistence", "box_fortran.npy", "-V", "-p", "3", "-o", "pairs.txt", "-g", "diagram"},
        {"homology", "loop.npy", "-o"},
        {"persistence", "cut.npy", "-o"},
        {"persistence", "missing.npy"},
        {"persistence", "bars.npy", "-p", "4"},
        {"--version"},
    };
    for (const std::vector<std::string>& args : table) {
        const ProcessResult expected =
            vormeltest::run_vormel(args, (fs::path(dir) / "alone").string());
        const ProcessResult got = run_mpi(3, args, (fs::path(dir) / "ranks").string());
        const std::string what = case_line(args);
        EXPECT_EQ(got.exitstatus, expected.exitstatus) << what << got.err;
        EXPECT_EQ(masktime(got.out), masktime(expected.out)) << what;
        EXPECT_EQ(without_launcher_warnings(got.err), expected.err) << what;
    }
    const Files expected = files_below(fs::path(dir) / "alone");
    const Files got = files_below(fs::path(dir) / "ranks");
    EXPECT_EQ(got, expected);
}

// A rank whose file is missing, cut short or another ends the run: rank 0
// tells the input as not read, naming the first rank that failed and why,
// and every rank ends with the status of an unread input. The file differs
// between ranks through their working directories.
TEST_F(Ranks, ARankThatCannotReadItsSlabEndsTheRun) {
    const Files inputs = made_inputs();
    const std::string box = inputs.at("box.npy");
    struct row {
        const char* what;
        std::optional<std::string> other;  // the file the ranks but rank 0 see; none: no file
        std::string reason;
    };
    const std::vector<row> table = {
        {"missing", std::nullopt, "Rank 1 of 4 cannot open the file: No such file or directory"},
        {"cut short", box.substr(0, box.size() - 100),
         "Rank 3 of 4 finds the file ending before the last element of its slab"},
        {"of another header", inputs.at("bars.npy"),
         "Rank 1 of 4 finds another header in its file"},
    };
    put("first", "box.npy", box);
    for (const row& r : table) {
        fs::remove_all(fs::path(dir) / "others");
        fs::create_directories(fs::path(dir) / "others");
        if (r.other) put("others", "box.npy", *r.other);
        for (const char* command : {"persistence", "homology"}) {
            // Rank 0 in one directory, ranks 1 to 3 in the other.
            std::vector<std::string> args = mpirun(1);
            const std::vector<std::string> run = {VORMEL_MPI_EXE, command, "box.npy", "-o"};
            args.insert(args.end(), {"-wdir", dir + "/first"});
            args.insert(args.end(), run.begin(), run.end());
            args.insert(args.end(), {":", "-n", "3", "-wdir", dir + "/others"});
            args.insert(args.end(), run.begin(), run.end());
            const ProcessResult got = vormeltest::run_process(VORMEL_MPIEXEC, args);
            EXPECT_EQ(got.exitstatus, 20) << r.what << " " << command << got.err;
            EXPECT_EQ(masktime(got.out),
                      vormeltest::banner + " -!- Error in the NumPy array.\n -!- " + r.reason +
                          ".\nLoad box.npy\nImpossible to save the file " +
                          std::string(command).substr(0, 4) +
                          "box.txt: an input could not be read.\n" + vormeltest::timeline)
                << r.what << " " << command;
            EXPECT_EQ(without_launcher_warnings(got.err),
                      "vormel: cannot read box.npy: the NumPy array: " + r.reason + ".\n")
                << r.what << " " << command;
        }
    }
    EXPECT_EQ(files_below(fs::path(dir) / "first").size(), 1u);
}

// A rank without the memory for its slab ends the run as lack of memory
// does, naming the rank: the other ranks of this job may hold no more than
// 400 MB, and a slab is 512 MB of a sparse file that takes no disk.
TEST_F(Ranks, ARankShortOfMemoryEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#endif
    put("first", "big.npy", npy_array("<f8", false, "(3, 8192, 8192)", ""));
    const fs::path big = fs::path(dir) / "first" / "big.npy";
    fs::resize_file(big, fs::file_size(big) + std::uint64_t{3} * 8192 * 8192 * 8);
    std::vector<std::string> args = mpirun(1);
    const std::vector<std::string> run = {VORMEL_MPI_EXE, "homology", "big.npy", "-o"};
    args.insert(args.end(), run.begin(), run.end());
    args.insert(args.end(), {":", "-n", "2", "prlimit", "--as=400000000"});
    args.insert(args.end(), run.begin(), run.end());
    const ProcessResult got = vormeltest::run_process(VORMEL_MPIEXEC, args, dir + "/first");
    EXPECT_EQ(got.exitstatus, 23) << got.err;
    EXPECT_EQ(got.out, vormeltest::banner +
                           "Impossible to save the file homobig.txt.\n"
                           "Impossible to finish: not enough memory.\n");
    EXPECT_EQ(without_launcher_warnings(got.err),
              "vormel: not enough memory to finish the run: rank 1 of 3 could not hold its slab "
              "of 536870912 bytes.\n");
}

}  // namespace
