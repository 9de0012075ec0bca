// TIFF and JPEG files read against Pillow's decoding of the same files: every
// variant tests/picture_fixtures.py writes gives exactly the values, absent
// pixels and set that its decoding (or the array written) gives by the
// readers' rules, as a set and as values, through the decoder and through
// the program; the files it breaks are refused with their report.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cellset.h"
#include "grid_file.h"
#include "grid_reading.h"
#include "value_grid.h"
#include "vormel_process.h"

namespace {

using kind = vormel::grid_file::kind;

// One accepted picture as the fixture script lists it. make_fixtures fills it from a header line
// and the three lines after it; values, absent and in_set are indexed by the same element order,
// which the tests compare position by position.
struct expected_file {
    std::string name, format;
    std::vector<std::uint32_t> shape;
    std::vector<std::string> values;  // as printed: integers, or reals in hexadecimal
    std::string absent, in_set;       // a 0 or 1 per element
};

// One picture that must be rejected. what_file and what are kept apart because the decoder's
// report and the program's error line put the same two texts into different sentences.
struct refused_file {
    std::string name, what_file, what;
};

struct fixtures {
    std::string dir;
    std::vector<expected_file> files;
    std::vector<refused_file> refused;
};

// Runs the script and parses its standard output. The checks on the run are non-fatal, so after a
// failed run the lists may be empty and the loops over them would pass without testing anything;
// the minimum counts in the first test catch that.
fixtures make_fixtures() {
    fixtures f;
    f.dir = vormeltest::make_temp_dir("vormel_tiffjpeg");
    const vormeltest::ProcessResult r = vormeltest::run_process(
        vormeltest::test_python, {VORMEL_SOURCE_DIR "/tests/picture_fixtures.py", f.dir});
    // When the interpreter cannot be started, run_process sets starterror and leaves exitstatus at
    // -1, so both checks fail and both hints are printed.
    EXPECT_EQ(r.starterror, "") << "install python3, python3-numpy and python3-pil";
    EXPECT_EQ(r.exitstatus, 0) << "the fixtures need python3-numpy and python3-pil:\n" << r.err;
    std::istringstream listing(r.out);
    for (std::string line; std::getline(listing, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "refused") {
            refused_file x;
            std::string kind_word;
            words >> x.name >> kind_word;
            x.what_file = kind_word + " picture";
            // Skipping the blanks first makes the reason begin at its first word; the rest of the
            // line is then taken whole, with its inner blanks.
            std::getline(words >> std::ws, x.what);
            f.refused.push_back(x);
            continue;
        }
        expected_file e;
        e.name = first;
        std::uint32_t w = 0, h = 0, p = 0;
        words >> e.format >> w >> h >> p;
        e.shape = {w, h};
        // A single plane adds no axis: "5 3 1" gives the shape {5, 3}, while "5 3 3" gives {5, 3,
        // 3}.
        if (p > 1) e.shape.push_back(p);
        // These three reads advance the same stream as the loop, so the loop's next line is again
        // a header or a refusal. The script must therefore write all three lines for each accepted
        // file, even when one is blank.
        std::getline(listing, line);
        std::istringstream values(line);
        for (std::string v; values >> v;) e.values.push_back(v);
        std::getline(listing, e.absent);
        std::getline(listing, e.in_set);
        f.files.push_back(e);
    }
    return f;
}

// Written once for all the tests, and removed at the end of the run.
const fixtures& all_fixtures() {
    // Built on the first call, so any test can run alone. It must be declared before at_exit:
    // statics are destroyed in reverse order, and the remover still needs f.dir.
    static const fixtures f = make_fixtures();
    static const struct remover {
        ~remover() { std::filesystem::remove_all(f.dir); }
    } at_exit;
    return f;
}

// Gives an empty string when the file cannot be opened.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Passes at most the first 8 bytes to the sniffer, and the true length when the file is shorter,
// so nothing past the end is read.
kind kind_of(const std::string& bytes) {
    return vormel::grid_file::sniff(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    std::min<std::size_t>(bytes.size(), 8));
}

// These words must match the format word in the script's header lines, since the values test
// compares the two as text.
const char* format_name(vormel::value_format f) {
    switch (f) {
    case vormel::value_format::integer: return "integer";
    case vormel::value_format::thousandths: return "thousandths";
    case vormel::value_format::real: return "real";
    case vormel::value_format::single: return "single";
    case vormel::value_format::unsigned_integer: return "unsigned";
    case vormel::value_format::half: return "half";
    }
    return "?";
}

TEST(TiffJpeg, TheFixturesCoverEveryVariant) {
    const fixtures& f = all_fixtures();
    EXPECT_GE(f.files.size(), 42u);
    EXPECT_GE(f.refused.size(), 14u);
}

TEST(TiffJpeg, ValuesAreThoseOfPillowsDecoding) {
    for (const expected_file& e : all_fixtures().files) {
        SCOPED_TRACE(e.name);
        const std::string bytes = bytes_of(all_fixtures().dir + "/" + e.name);
        const kind k = kind_of(bytes);
        // A failed ASSERT leaves the whole test, so the files after this one go unchecked.
        ASSERT_TRUE(k == kind::tiff || k == kind::jpeg);
        std::istringstream in(bytes);
        const caught_read<vormel::value_grid> r =
            read_caught<vormel::value_grid>([&] { return vormel::grid_file::read_values(in, k); });
        ASSERT_TRUE(r.ok) << r.printed;
        EXPECT_EQ(r.printed, "");
        const vormel::value_grid& g = r.made;
        EXPECT_EQ(g.shape, e.shape);
        EXPECT_STREQ(format_name(g.format), e.format.c_str());
        ASSERT_EQ(g.values.size(), e.values.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < g.values.size(); ++i) {
            const std::uint64_t key = g.values[i];
            bool same;
            if (vormel::is_real(g.format)) {
                const double v = std::strtod(e.values[i].c_str(), nullptr);
                // An expected NaN or positive infinity must have a key that does not enter; every
                // other real, negative infinity included, must be equal exactly, which the
                // hexadecimal notation allows without rounding.
                same = std::isnan(v) || v == HUGE_VAL ? !vormel::enters(key, g.format)
                                                      : vormel::real_of_key(key) == v;
            } else {
                same = std::to_string(vormel::signed_of_key(key)) == e.values[i];
            }
            // Counts every mismatch but reports only the first five of each file.
            if (!same && wrong++ < 5) ADD_FAILURE() << "element " << i << " is not " << e.values[i];
        }
        // Starts with no pixel absent, so an empty g.absent compares as all zeros.
        std::string absent(g.values.size(), '0');
        for (std::size_t i = 0; i < g.absent.size(); ++i)
            if (g.absent[i]) absent[i] = '1';
        EXPECT_EQ(absent, e.absent);
    }
}

TEST(TiffJpeg, SetsAreTheDarkPixelsOfPillowsDecoding) {
    for (const expected_file& e : all_fixtures().files) {
        SCOPED_TRACE(e.name);
        const std::string bytes = bytes_of(all_fixtures().dir + "/" + e.name);
        std::istringstream in(bytes);
        const caught_read<vormel::cellset> r = read_cubes(in, kind_of(bytes));
        ASSERT_TRUE(r.ok) << r.printed;
        const vormel::cellset& x = r.made;
        const int n = static_cast<int>(e.shape.size());
        ASSERT_EQ(x.embedding, n);
        // The pixels must appear as cubes of full dimension only, so every lower layer is empty.
        for (int d = 0; d < n; ++d) EXPECT_EQ(x.count(d), 0u) << "layer " << d;
        // The cubes in cell order are the pixels in the set in the grid's order.
        std::string in_set(e.in_set.size(), '0');
        // A flat list with n keys per cube, hence the step of n below.
        const std::vector<vormel::key> layer = x.rows(n);
        std::uint64_t last = 0;
        for (std::size_t j = 0; j + n <= layer.size(); j += n) {
            std::uint64_t at = 0;
            for (int a = 0; a < n; ++a) {
                ASSERT_TRUE(vormel::cellset::is_open(layer[j + a]));
                const int c = vormel::cellset::coordinate_of(layer[j + a]);
                ASSERT_TRUE(c >= 0 && static_cast<std::uint32_t>(c) < e.shape[a]);
                // Row-major position, last axis fastest: with shape {4, 3}, coordinates (2, 1)
                // give 0 * 4 + 2 = 2, then 2 * 3 + 1 = 7. The range check above keeps each
                // coordinate inside its axis.
                at = at * e.shape[a] + static_cast<std::uint64_t>(c);
            }
            // The strict comparison also rejects a repeated cube; the first is exempt because last
            // has no earlier position yet.
            EXPECT_TRUE(j == 0 || at > last) << "cubes out of order";
            last = at;
            in_set[at] = '1';
        }
        EXPECT_EQ(in_set, e.in_set);
    }
}

TEST(TiffJpeg, BrokenAndUnreadFilesAreRefusedWithTheirReport) {
    for (const refused_file& x : all_fixtures().refused) {
        SCOPED_TRACE(x.name);
        const std::string bytes = bytes_of(all_fixtures().dir + "/" + x.name);
        const std::string report = " -!- Error in the " + x.what_file + ".\n -!- " + x.what + ".\n";
        // Each reading consumes its stream, so the two get their own over the same bytes.
        std::istringstream as_set(bytes), as_values(bytes);
        const caught_read<vormel::cellset> set = read_cubes(as_set, kind_of(bytes));
        EXPECT_FALSE(set.ok);
        EXPECT_EQ(set.printed, report);
        const caught_read<vormel::value_grid> values = read_caught<vormel::value_grid>(
            [&] { return vormel::grid_file::read_values(as_values, kind_of(bytes)); });
        EXPECT_FALSE(values.ok);
        EXPECT_EQ(values.printed, report);
    }
}

// The program reads every file as the decoder does, with nothing on the
// error stream but the one line of a refusal.
TEST(TiffJpeg, TheProgramReadsThemSilently) {
    // Running inside the fixture directory lets the files be named without a path, which the
    // expected error line relies on, and puts the .pairs outputs where the remover deletes them.
    const fixtures& f = all_fixtures();
    for (const expected_file& e : f.files) {
        const vormeltest::ProcessResult r =
            vormeltest::run_vormel({"persistence", e.name, "-o", e.name + ".pairs", "-b"}, f.dir);
        EXPECT_EQ(r.exitstatus, 0) << e.name << r.out;
        EXPECT_EQ(r.err, "") << e.name;
    }
    // Both commands must end a refusal the same way, with status 20 and the identical line.
    for (const refused_file& x : f.refused)
        for (const char* command : {"persistence", "closedhull"}) {
            const vormeltest::ProcessResult r =
                vormeltest::run_vormel({command, x.name, "-b"}, f.dir);
            EXPECT_EQ(r.exitstatus, 20) << x.name;
            EXPECT_EQ(r.err, "vormel: cannot read " + x.name + ": the " + x.what_file + ": " +
                                 x.what + ".\n");
        }
}

}  // namespace
