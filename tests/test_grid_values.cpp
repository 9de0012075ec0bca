// Pictures and arrays read as grids of values: what each kind of file gives
// every pixel or element, where it stands in the grid, and which never enter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "grid_file.h"
#include "grid_files.h"
#include "value_grid.h"

namespace {

using vormel::value_format;

// Copies the object bytes as they lie in memory, so the result has the byte order of the machine.
// The rows of the table that declare '<f4' and '<f8' rely on that order being little-endian.
template <class T>
std::string bytes_of(const std::vector<T>& values) {
    // The size is counted in bytes, not elements: four floats make a string of 16.
    std::string s(values.size() * sizeof(T), '\0');
    std::memcpy(&s[0], values.data(), s.size());
    return s;
}

// Outcome of one read: with ok set, grid holds the values and refused stays empty; otherwise grid
// keeps its default state and refused says why.
struct read_grid {
    bool ok = false;
    vormel::value_grid grid;
    std::string refused;  // the text of the refusal
};

// Goes the way of a caller that knows nothing of the file: the kind is told from at most the first
// 8 bytes, then handed to the reader with a stream. Sniffing works on the buffer, so the stream
// still stands at its first byte.
read_grid read_values(const std::string& file) {
    read_grid r;
    const vormel::grid_file::kind kind = vormel::grid_file::sniff(
        reinterpret_cast<const unsigned char*>(file.data()), std::min<std::size_t>(file.size(), 8));
    std::istringstream in(file);
    vormel::result<vormel::value_grid> read = vormel::grid_file::read_values(in, kind);
    r.ok = static_cast<bool>(read);
    if (read)
        r.grid = std::move(*read);
    else
        r.refused = read.why().text;
    return r;
}

// Checks shape, values, absent flags and format together. In the plain PGM, column 0 read from the
// bottom row up is 5, 3, 1 and column 1 is 300, 4, 2, which is the order expected of the grid.
TEST(GridValues, EachKindGivesItsValuesUpright) {
    const double nan = std::nan("");
    struct row {
        const char* name;
        std::string file;
        std::vector<std::uint32_t> shape;
        std::vector<double> values;  // in the grid's order: axis 0 slowest
        // Empty when no pixel is left out, else one flag per pixel: of the alphas 127 and 128, the
        // first is below half of 255 and gives true.
        std::vector<bool> absent;
        value_format format;
    };
    // A picture of 2 columns and 3 rows: the grid is (column, row from the bottom).
    const std::vector<row> table = {
        {"plain PGM",
         "P2\n2 3\n300\n1 2\n3 4\n5 300\n",
         {2, 3},
         {5, 3, 1, 300, 4, 2},
         {},
         value_format::integer},
        {"raw PGM of two bytes",
         std::string("P5 1 2 65535\n\x12\x34\xff\xfe", 17),
         {1, 2},
         {65534, 0x1234},
         {},
         value_format::integer},
        {"plain PBM: black 0, white 1",
         "P1\n2 1\n1 0\n",
         {2, 1},
         {0, 1},
         {},
         value_format::integer},
        {"raw PBM", std::string("P4\n3 1\n\xa0", 8), {3, 1}, {0, 1, 0}, {}, value_format::integer},
        {"grey PNG",
         png_file(PNG_FORMAT_GRAY, 2, 1, {7, 250}),
         {2, 1},
         {7, 250},
         {},
         value_format::integer},
        {"grey PNG with alpha: below half never enters",
         png_file(PNG_FORMAT_GA, 2, 1, {9, 127, 8, 128}),
         {2, 1},
         {9, 8},
         {true, false},
         value_format::integer},
        {"colour PNG: the luminance over 1000",
         png_file(PNG_FORMAT_RGB, 1, 2, {255, 0, 0, 10, 20, 30}),
         {1, 2},
         {299 * 10 + 587 * 20 + 114 * 30, 299 * 255},
         {},
         value_format::thousandths},
        {"float32 array",
         npy_array("<f4", false, "(2, 2)", bytes_of<float>({0.5f, -1.25f, NAN, INFINITY})),
         {2, 2},
         {0.5, -1.25, nan, HUGE_VAL},
         {},
         value_format::single},
        {"float64 array in Fortran order: axis 0 fastest in the file",
         npy_array("<f8", true, "(2, 3)", bytes_of<double>({1, 2, 3, 4, 5, 6})),
         {2, 3},
         {1, 3, 5, 2, 4, 6},
         {},
         value_format::real},
        {"big-endian int16 array",
         npy_array(">i2", false, "(3,)", std::string("\xff\xfe\x00\x05\x80\x00", 6)),
         {3},
         {-2, 5, -32768},
         {},
         value_format::integer},
        {"bool array",
         npy_array("|b1", false, "(1, 1, 2)", std::string("\x01\x00", 2)),
         {1, 1, 2},
         {1, 0},
         {},
         value_format::integer},
        {"float16 array",
         npy_array("<f2", false, "(2,)", std::string("\x00\x3c\x00\xc1", 4)),
         {2},
         {1, -2.5},
         {},
         value_format::half},
    };
    for (const row& r : table) {
        const read_grid got = read_values(r.file);
        // A fatal check, since a refused file leaves a default grid that the checks below would
        // misreport.
        ASSERT_TRUE(got.ok) << r.name << ": " << got.refused;
        EXPECT_EQ(got.grid.shape, r.shape) << r.name;
        // Equal sizes are required before the loop, which indexes both vectors by the same i.
        ASSERT_EQ(got.grid.values.size(), r.values.size()) << r.name;
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            const std::uint64_t k = got.grid.values[i];
            // NaN equals nothing, itself included, and a key is decoded further down just for
            // values that enter; for NaN and positive infinity the test is that the key does not
            // enter at all.
            if (std::isnan(r.values[i]) || r.values[i] == HUGE_VAL)
                EXPECT_FALSE(vormel::enters(k, got.grid.format)) << r.name << " element " << i;
            else
                // Thousandths are kept as the integer 1000 times the value.
                EXPECT_EQ(vormel::is_real(got.grid.format)
                              ? vormel::real_of_key(k)
                              : static_cast<double>(vormel::signed_of_key(k)),
                          r.values[i])
                    << r.name << " element " << i;
        }
        EXPECT_EQ(got.grid.absent, r.absent) << r.name;
        EXPECT_EQ(got.grid.format, r.format) << r.name;
    }
}

// The header promises 2 x 2 samples and three follow, so the reader must refuse the file with the
// report it gives when reading a set.
TEST(GridValues, ABrokenFileIsReportedAsForItsSet) {
    const read_grid got = read_values("P2\n2 2\n9\n1 2 3\n");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.refused,
              " -!- Error in the PGM picture.\n -!- The file ends before the last row of pixels.");
}

}  // namespace
