// Hostile inputs end to end: files and command lines that a careless or
// malicious user can give. Every row must end without a signal, with nothing
// on the error stream but the line given (a sanitizer would report there),
// within a time bound, with the exact console output given, and with every
// input file byte for byte as it was.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "grid_files.h"
#include "run_fixture.h"
#include "vormel.h"
#include "vormel_process.h"

namespace {

using namespace vormeltest;

// Handed to timeout as its first argument, hence text and not a number.
constexpr const char* seconds_allowed = "60";

// One run of the program and what it has to leave behind. The rows are filled in member order, and
// written comes before err, so a row that expects an error line has to give {} for written first.
// Rows that leave both out expect no new files and an empty error stream.
struct HostileCase {
    const char* what;
    Files files;                    // the input files of the row
    std::vector<std::string> args;  // the command line
    int status;
    // A lone "*" stands for text that is not fixed beforehand: then just the banner at the start
    // and the time line at the end are checked.
    std::string out;       // the console after the banner, time masked
    Files written = {};    // files the run writes, with their bytes ("*" for any)
    std::string err = {};  // the error stream
};

const std::string errorF = " -!- The coordinate is not ok.\n";
const std::string errorD = " -!- The space dimension is not valid.\n";
std::string at(int line) { return " -!- Error in line " + std::to_string(line) + ".\n"; }

// The empty set of embedding number 0, which a file that could not be read gives.
const std::string nothing_read = rep(0, {});

std::string header(int n) {
    return "Type of set : R\nSpace Dimension : " + std::to_string(n) + "\n";
}

// Zero times gives the empty text, so the texts built from n - 1 repeats also hold for n = 1.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The closed unit cube of n axes, as a cube and as a cubical file.
std::string cube_text(int n) { return "[0,1]" + repeated(" x [0,1]", n - 1); }
// The single cell stands for all its faces when it is read, 3^n cells for n axes: 4782969 for 14
// axes, and more than a set may hold for 25.
std::string cube(int n) {
    return "Type of set : C\nSpace Dimension : " + std::to_string(n) + "\n" + cube_text(n);
}

// The seed is fixed and the raw output of mt19937 is used without a distribution, whose results
// may differ between libraries, so the bytes are the same on each machine.
std::string random_bytes(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(random() % 256);
    return bytes;
}

// The segment [0,1] x [0] x ... x [0] of n axes in the cubical form, and
// its cells as written.
std::string segment(int n) {
    return "Type of set : C\nSpace Dimension : " + std::to_string(n) + "\n[0,1]" +
           repeated(" x [0]", n - 1);
}
// The closure of the segment: its two end points and the open interval between them, three cells
// whatever n is, in the order in which the console is expected to list them.
Cells segment_cells(int n) {
    const std::string rest = repeated(" x (0)", n - 1);
    return {"(0)" + rest, "(1)" + rest, "(0,1)" + rest};
}

// Every command on one segment in a space of many axes: work and memory grow
// with the cells and the axes they use, not with the square of the axes.
std::vector<HostileCase> many_axes_cases() {
    // The square of 50000 is 2.5 * 10^9, so work or memory for each pair of axes would weigh
    // heavily against the time allowed, while the file itself has just 50000 short factors.
    const int n = 50000;
    const Files files = {{"seg.txt", segment(n)}};
    const std::string loaded = load("seg.txt");
    // The open hull is the one operation refused in this group. On an axis where a cell is a
    // point, the hull takes in the point and the two intervals beside it, so an end point of the
    // segment alone would bring 3^50000 cells.
    std::vector<HostileCase> rows = {
        {"a segment in 50000 axes, read and closed",
         files,
         {"seg.txt"},
         0,
         loaded + "\n" + rep(n, segment_cells(n)) + timeline},
        {"a segment in 50000 axes in the cubical form",
         files,
         {"seg.txt", "-c"},
         0,
         loaded + "\n" + cub(n, {"[0,1]" + repeated(" x [0]", n - 1)}) + timeline},
        {"the open hull of a segment in 50000 axes",
         files,
         {"openhull", "seg.txt", "-b"},
         status_refused,
         loaded +
             "Impossible to compute the open hull: it could hold more than 2147483647 cells.\n" +
             timeline},
    };
    // With -b the listing of the set is left out, so these rows do not compare the resulting
    // cells; they check that the run ends in time, with status 0 and without a message.
    for (const char* word :
         {"freefaces", "properfaces", "maximalfaces", "topobounds", "closedhull"})
        rows.push_back({"a segment in 50000 axes through each face operator and the closed hull",
                        files,
                        {word, "seg.txt", "-b"},
                        0,
                        loaded + timeline});
    // Every face of the closed 14-cube is in it: its closed hull is itself, all
    // 4,782,969 cells, although the sum of 3^d over its cells passes 2^31.
    rows.push_back({"the closed hull of the closed 14-cube",
                    {{"c14.txt", cube(14)}},
                    {"closedhull", "c14.txt", "-c"},
                    0,
                    load("c14.txt") + "\n" + cub(14, {cube_text(14)}) + timeline});
    rows.push_back({"the cells of one dimension of a segment in 50000 axes",
                    files,
                    {"getdim", "0", "seg.txt", "-b"},
                    0,
                    loaded + timeline});
    // The same file is named twice and loaded twice, hence the two load lines in the expected
    // console.
    for (const char* word : {"union", "intersection", "disjunion"})
        rows.push_back({"a segment in 50000 axes with itself",
                        files,
                        {word, "seg.txt", "seg.txt", "-b"},
                        0,
                        loaded + loaded + timeline});
    return rows;
}

// The console's form of a refused picture or array. The same two phrases come back on the error
// stream in one line, after the file name, which is why the rows repeat them in their last member.
std::string picture_report(const std::string& kind, const std::string& what) {
    return " -!- Error in the " + kind + ".\n -!- " + what + ".\n";
}

// The highest byte goes first, as PNG stores its numbers: 1000000000 is 3B9ACA00 in hexadecimal
// and becomes the bytes 3B, 9A, CA, 00. The cast keeps the low eight bits of each shifted value.
std::string big_endian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A PNG chunk: its length, type, data and check sum.
std::string png_chunk(const std::string& type, const std::string& data) {
    // The check sum covers the type and the data but not the length, and the length counts the
    // data alone. For the empty IEND chunk the length is 0 while the sum runs over four bytes.
    // With a wrong sum the file would be refused as damaged and not for what its row is about.
    const std::string body = type + data;
    const auto* bytes = reinterpret_cast<const Bytef*>(body.data());
    return big_endian(static_cast<std::uint32_t>(data.size())) + body +
           big_endian(static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(body.size()))));
}

// A PNG of an IHDR chunk claiming width x height grey pixels, then IEND.
std::string huge_png(std::uint32_t width = 1000000000, std::uint32_t height = 1000000000) {
    // The length 5 has to be given, because the literal contains NUL bytes and would otherwise end
    // at the first one. The same holds for the other binary literals built with a count.
    const std::string ihdr =
        big_endian(width) + big_endian(height) + std::string("\x08\0\0\0\0", 5);
    // No IDAT chunk comes in between, so the row with the default size expects the complaint that
    // IEND is out of place.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IEND", "");
}

// A NumPy header of the given shape and no data.
std::string huge_npy(const std::string& shape = "(1000000000, 1000000000)") {
    // The shape goes into the header as text, so a row can claim a number that does not fit 64
    // bits. The data is left empty; a caller that wants some appends it.
    return npy_array("|u1", false, shape, "");
}

// Header numbers beyond what their field can hold, one decoder a row: each is
// refused, never taken modulo 2^64 or cut to a smaller one.
std::vector<HostileCase> header_number_cases() {
    // Taken modulo 2^64 this is 1. Each file that uses it also holds the data that a size or
    // maximum of 1 needs, so a reader that let the number wrap would find a complete file and
    // accept it. The refusal therefore shows that the number itself was checked.
    const std::string beyond = "18446744073709551617";  // 2^64 + 1
    const auto refused = [](const char* name, const std::string& kind, const std::string& what) {
        return picture_report(kind, what) + load(name) + timeline;
    };
    return {
        {"an array of 2^64 + 1 elements",
         {{"wrap.npy", huge_npy("(" + beyond + ",)") + "\1"}},
         {"wrap.npy", "-b"},
         status_inputfailed,
         refused("wrap.npy", "NumPy array", "A size of the shape does not fit 64 bits"),
         {},
         "vormel: cannot read wrap.npy: the NumPy array: A size of the shape does not fit 64 "
         "bits.\n"},
        {"a bitmap 2^64 + 1 pixels wide",
         {{"wrap.pbm", "P4\n" + beyond + " 1\n\x80"}},
         {"wrap.pbm", "-b"},
         status_inputfailed,
         refused("wrap.pbm", "PBM picture", "The width in the header does not fit 64 bits"),
         {},
         "vormel: cannot read wrap.pbm: the PBM picture: The width in the header does not fit 64 "
         "bits.\n"},
        {"a greymap whose maximum value is 2^64 + 1",
         {{"wrap.pgm", "P5\n1 1\n" + beyond + "\n\x01"}},
         {"wrap.pgm", "-b"},
         status_inputfailed,
         refused("wrap.pgm", "PGM picture", "The maximum value in the header does not fit 64 bits"),
         {},
         "vormel: cannot read wrap.pgm: the PGM picture: The maximum value in the header does not "
         "fit 64 bits.\n"},
        // PNG sizes are 4 bytes, of which the format allows 31 bits.
        {"a PNG 2^32 - 1 pixels wide",
         {{"wrap.png", huge_png(0xffffffffu, 1)}},
         {"wrap.png", "-b"},
         status_inputfailed,
         refused("wrap.png", "PNG picture",
                 "The PNG data is damaged: PNG unsigned integer out of range"),
         {},
         "vormel: cannot read wrap.png: the PNG picture: The PNG data is damaged: PNG unsigned "
         "integer out of range.\n"},
    };
}

// The lowest byte goes first: 258 in two bytes is 02, 01. The count may be 4 at most, since a
// shift by 32 or more is undefined for a 32-bit value; with 2, the upper half of v is dropped.
std::string little_endian(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// A TIFF of one page of width x height 8-bit grey pixels in one strip, of
// which the file holds the first `present` bytes.
std::string tiff_page(std::uint32_t width, std::uint32_t height, std::uint32_t present) {
    // data is the offset of the first pixel: 8 bytes of file header, 2 for the number of tags, 12
    // for each of the 9 tags and 4 for the offset of the next page, 122 in all. Adding a tag means
    // raising count, and the offset follows.
    const std::uint32_t count = 9, data = 8 + 2 + 12 * count + 4;
    // The product is taken in 64 bits, since 10^9 * 10^9 does not fit 32, and is then cut to the
    // largest 32-bit number. For 40000 x 40000 it is 1600000000 and stays exact. The length
    // claimed is that of the full strip, even when present is far less.
    const std::uint32_t bytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{width} * height, 0xFFFFFFFFu));
    // TIFF wants the tags in ascending order, so a new one belongs in its place and not at the
    // end. 273 is the offset of the strip, 278 its number of rows (the whole height, hence one
    // strip) and 279 its length.
    const std::pair<std::uint16_t, std::uint32_t> tags[count] = {
        {256, width}, {257, height}, {258, 8}, {259, 1}, {262, 1},
        {273, data},  {277, 1},      {278, height}, {279, bytes}};
    std::string file = std::string("II*\0", 4) + little_endian(8, 4) + little_endian(count, 2);
    // Twelve bytes for each tag: the tag, the type 4 (a 32-bit number), the count 1 and the value
    // itself.
    for (const auto& [tag, value] : tags)
        file += little_endian(tag, 2) + little_endian(4, 2) + little_endian(1, 4) +
                little_endian(value, 4);
    // The offset 0 means that no other page follows. After it come the pixel bytes that are really
    // there, all zero. Where the file has 1 of the 10^18 claimed, the refusal has to come from the
    // header.
    return file + little_endian(0, 4) + std::string(present, '\0');
}

// A grey JPEG whose frame header claims width x height pixels, and whose
// data is that of one block of 8 x 8, then the end.
std::string jpeg_frame(std::uint16_t width, std::uint16_t height) {
    const auto be16 = [](std::uint16_t v) {
        return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const std::string one_code = "\x01" + std::string(15, '\0');  // a table of one code
    // Width and height go into the frame header alone, height first, and the other bytes are the
    // same for each size. So the frames of 65500 x 65500 and 40000 x 40000 differ in their claim
    // and not in their data, and either file is 142 bytes long.
    return std::string("\xFF\xD8\xFF\xDB\0\x43\0", 7) + std::string(64, '\xFF') +
           std::string("\xFF\xC0\0\x0B\x08", 5) + be16(height) + be16(width) +
           std::string("\x01\x01\x11\0", 4) + std::string("\xFF\xC4\0\x14\0", 5) + one_code +
           "\x03" + std::string("\xFF\xC4\0\x14\x10", 5) + one_code + std::string(1, '\0') +
           std::string("\xFF\xDA\0\x08\x01\x01\0\0\x3F\0\x37\xFF\xD9", 14);
}

// A 1-bit PNG of width x height black pixels, deflated as libpng would: a
// file of a thousandth of the rows it holds.
std::string black_png(std::uint32_t width, std::uint32_t height) {
    const std::string ihdr =
        big_endian(width) + big_endian(height) + std::string("\x01\0\0\0\0", 5);
    // Eight pixels share a byte and the division rounds up: 60000000 pixels take 7500000 bytes,
    // plus one for the filter. All rows are equal, so this one buffer serves as the input for each
    // of them.
    std::string row(1 + (width + 7) / 8, '\0');  // filter 0, then black pixels
    std::string deflated;
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    // The output is taken in pieces of 65536 bytes and the input row by row, so the uncompressed
    // picture, about 750 MB for 60000000 x 100, is never held as a whole.
    std::vector<Bytef> out(1 << 16);
    // One pass more than there are rows: the last has no input and asks with Z_FINISH for what
    // zlib still holds back. Without it the compressed stream would have no proper end.
    for (std::uint32_t r = 0; r <= height; ++r) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = r < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = r < height ? Z_NO_FLUSH : Z_FINISH;
        // A full output buffer means that more may be waiting, so deflate is called again with
        // fresh room until it leaves some of it unused. Just the part filled in this call, the
        // size less avail_out, is appended.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            deflated.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", deflated) + png_chunk("IEND", "");
}

// One element in n axes: the shape (1, ..., 1).
std::string unit_npy(int n) {
    // The shape is written with a trailing comma, as in "(1,1,1,)" for n = 3, so that n = 1 gives
    // "(1,)" and needs no case of its own. The product of the lengths is 1 for each n, hence a
    // single value of eight bytes.
    return npy_array("<f8", false, "(" + repeated("1,", n) + ")",
                     std::string("\0\0\0\0\0\0\xf0\x3f", 8));
}

// A header is believed only as far as the file goes, and the cost of a grid
// is that of its cells: axes of length 1 cost nothing, and what cannot be
// numbered or held is refused from the header, before any work.
std::vector<HostileCase> header_size_cases() {
    // Built once and used by three rows, since the compression has to go through some 750 MB.
    const std::string tall = black_png(60000000, 100);
    const auto refused = [](const char* name, const std::string& kind, const std::string& what) {
        return picture_report(kind, what) + load(name) + timeline;
    };
    // The one class of a grid with a single point: dimension 0, present from the value 1 on and
    // never ending, at a cell of n factors (0). The line is the same for 13, 14 and 26 axes but
    // for the number of factors.
    const auto one_class = [](const char* name, int n) {
        return load(name) + "\n0 1 inf (0)" + repeated(" x (0)", n - 1) + " -\n" + timeline;
    };
    // For the pictures the expected number of cells is (2w - 1)(2h - 1), a point for each pixel
    // and the cells between neighbours: 65500 x 65500 gives 130999^2 = 17160738001. Reading a
    // picture as a set compares the pixels themselves with 2147483647. So 40000 x 40000, with
    // 1600000000 pixels, passes that test and is refused later, when the data runs out.
    std::vector<HostileCase> rows = {
        // TIFF and JPEG sizes are checked before a row is decoded, and rows
        // are decoded only as far as the file holds them.
        {"a TIFF page of 10^9 x 10^9 pixels and one byte of them, the set read",
         {{"huge.tif", tiff_page(1000000000, 1000000000, 1)}},
         {"closedhull", "huge.tif", "-b"},
         status_inputfailed,
         refused("huge.tif", "TIFF picture",
                 "Its 1000000000000000000 pixels could make more than the 2147483647 cells a "
                 "set holds"),
         {},
         "vormel: cannot read huge.tif: the TIFF picture: Its 1000000000000000000 pixels could "
         "make more than the 2147483647 cells a set holds.\n"},
        {"a TIFF page of 10^9 x 10^9 pixels, its persistence",
         {{"huge.tif", tiff_page(1000000000, 1000000000, 1)}},
         {"persistence", "huge.tif", "-b"},
         status_inputfailed,
         refused("huge.tif", "TIFF picture",
                 "The grid has 3999999996000000001 cells on 1000000000000000000 vertices, "
                 "too many to number"),
         {},
         "vormel: cannot read huge.tif: the TIFF picture: The grid has 3999999996000000001 "
         "cells on 1000000000000000000 vertices, too many to number.\n"},
        {"a TIFF page of 40000 x 40000 pixels and 1000 bytes of them",
         {{"cut.tif", tiff_page(40000, 40000, 1000)}},
         {"closedhull", "cut.tif", "-b"},
         status_inputfailed,
         refused("cut.tif", "TIFF picture", "The file ends before the last row of pixels"),
         {},
         "vormel: cannot read cut.tif: the TIFF picture: The file ends before the last row of "
         "pixels.\n"},
        {"a TIFF file of no page",
         {{"none.tif", std::string("II*\0\0\0\0\0", 8)}},
         {"persistence", "none.tif", "-b"},
         status_inputfailed,
         refused("none.tif", "TIFF picture", "The file holds no page"),
         {},
         "vormel: cannot read none.tif: the TIFF picture: The file holds no page.\n"},
        {"a JPEG frame of 65500 x 65500 pixels (libjpeg's largest), the set read",
         {{"huge.jpg", jpeg_frame(65500, 65500)}},
         {"closedhull", "huge.jpg", "-b"},
         status_inputfailed,
         refused("huge.jpg", "JPEG picture",
                 "Its 4290250000 pixels could make more than the 2147483647 cells a set holds"),
         {},
         "vormel: cannot read huge.jpg: the JPEG picture: Its 4290250000 pixels could make more "
         "than the 2147483647 cells a set holds.\n"},
        {"a JPEG frame of 65500 x 65500 pixels (libjpeg's largest), its persistence",
         {{"huge.jpg", jpeg_frame(65500, 65500)}},
         {"persistence", "huge.jpg", "-b"},
         status_inputfailed,
         refused("huge.jpg", "JPEG picture",
                 "The grid has 17160738001 cells on 4290250000 vertices, too many to "
                 "number"),
         {},
         "vormel: cannot read huge.jpg: the JPEG picture: The grid has 17160738001 cells on "
         "4290250000 vertices, too many to number.\n"},
        // libjpeg would make up the rest of the rows.
        {"a JPEG frame of 40000 x 40000 pixels with the data of one block",
         {{"cut.jpg", jpeg_frame(40000, 40000)}},
         {"closedhull", "cut.jpg", "-b"},
         status_inputfailed,
         refused("cut.jpg", "JPEG picture", "The data of the pixels ends before the last row"),
         {},
         "vormel: cannot read cut.jpg: the JPEG picture: The data of the pixels ends before the "
         "last row.\n"},
        // The room a greymap's rows take follows the pixels read; which of the
        // refusals comes first depends on the machine's memory.
        {"a greymap row of 2^31 - 1 pixels and one pixel in the file",
         {{"w.pgm", std::string("P5\n2147483647 1\n255\n\0", 21)}},
         {"persistence", "w.pgm", "-b"},
         status_inputfailed,
         "*",
         {},
         "vormel: cannot read w.pgm: the PGM picture: *"},
        {"a bitmap of 26 bytes whose grid of values has no numbers",
         {{"w.pbm", std::string("P4\n2147483647 2147483\n\0\0\0\0", 26)}},
         {"persistence", "w.pbm", "-b"},
         status_inputfailed,
         refused("w.pbm", "PBM picture",
                 "The grid has 18446734199579745 cells on 4611684624710501 vertices, too "
                 "many to number"),
         {},
         "vormel: cannot read w.pbm: the PBM picture: The grid has 18446734199579745 cells on "
         "4611684624710501 vertices, too many to number.\n"},
        {"a PNG of 60000000 x 100 black pixels, the set read",
         {{"tall.png", tall}},
         {"closedhull", "tall.png", "-b"},
         status_inputfailed,
         refused("tall.png", "PNG picture",
                 "Its 6000000000 pixels could make more than the 2147483647 cells a set holds"),
         {},
         "vormel: cannot read tall.png: the PNG picture: Its 6000000000 pixels could make more "
         "than the 2147483647 cells a set holds.\n"},
        {"the array (1, ..., 1) of 26 axes, the set read",
         {{"u.npy", unit_npy(26)}},
         {"closedhull", "u.npy", "-b"},
         status_inputfailed,
         "Impossible to read the array with all its faces: it could hold more than 2147483647 "
         "cells.\n" +
             load("u.npy") + timeline,
         {},
         "vormel: cannot read u.npy: it could hold more than 2147483647 cells.\n"},
        {"the array (2, ..., 2) of 13 axes, its persistence",
         {{"two.npy",
           npy_array("|u1", false, "(" + repeated("2,", 13) + ")", std::string(8192, '\1'))}},
         {"persistence", "two.npy", "-b"},
         status_refused,
         load("two.npy") +
             "Impossible to compute the persistence: the grid has 1220703125 cells, too many to "
             "number in 32 bits.\n" +
             timeline},
    };
    // The empty text stands for a run without -V. It is taken out of the command lines after the
    // loops, so that the program is not handed an empty argument.
    for (const char* values : {"", "-V"}) {
        rows.push_back({"a PNG of 60000000 x 100 black pixels, its persistence",
                        {{"tall.png", tall}},
                        {"persistence", "tall.png", "-b", values},
                        status_inputfailed,
                        refused("tall.png", "PNG picture",
                                "The grid has 23879999801 cells on 6000000000 vertices, "
                                "too many to number"),
                        {},
                        "vormel: cannot read tall.png: the PNG picture: The grid has "
                        "23879999801 cells on 6000000000 vertices, too many to number.\n"});
        // With all its faces the array would have 3^n cells, and closedhull is refused for 26 axes
        // above. Axes of length 1 add no cells to the grid of the persistence, so the same file is
        // accepted here and gives one line.
        for (int n : {13, 14, 26})
            rows.push_back({"the array (1, ..., 1), its persistence",
                            {{"u.npy", unit_npy(n)}},
                            {"persistence", "u.npy", values},
                            0,
                            one_class("u.npy", n)});
    }
    // "" is no argument.
    for (HostileCase& c : rows)
        c.args.erase(std::remove(c.args.begin(), c.args.end(), ""), c.args.end());
    return rows;
}

std::vector<HostileCase> cases() {
    const std::string binary = random_bytes(4096, 1);
    // This and the next text are 2^20 characters long. The expected messages do not quote them, so
    // their length must not show in the output.
    const std::string megabyte_digits = std::string(1 << 20, '7');
    const std::string megabyte_word = std::string(1 << 20, 'q');
    const std::string long_argument = std::string(100000, 'q');  // near the limit of one argument
    // The console keeps one order: a report if the reading failed, the load line, the set unless
    // -b is given, and the time at the end. Two rows meet at the top of the range: the interval
    // starting at 2147483647 is refused, as its upper end does not fit, while the one starting at
    // 2147483646 is read, and its closed hull needs no coordinate beyond the largest.
    return {
        {"an empty file",
         {{"e.txt", ""}},
         {"e.txt"},
         status_inputfailed,
         unreadable + load("e.txt") + "\n" + nothing_read + timeline,
         {},
         "vormel: cannot read e.txt: line 1: \"Type of set :\" expected.\n"},
        {"binary bytes",
         {{"bin.txt", binary}},
         {"bin.txt", "-b"},
         status_inputfailed,
         "*" /* the report depends on the first byte */,
         {},
         "vormel: cannot read bin.txt: line 1: \"Type of set :\" expected.\n"},
        {"NUL bytes inside a cell",
         {{"z.txt", header(1) + std::string("(0", 2) + '\0' + ")"}},
         {"z.txt", "-b"},
         status_inputfailed,
         at(3) + errorF + load("z.txt") + timeline,
         {},
         "vormel: cannot read z.txt: line 3: The coordinate is not ok.\n"},
        {"a NUL byte in the header",
         {{"z.txt", std::string("Type of\0 set : R\n", 17)}},
         {"z.txt", "-b"},
         status_inputfailed,
         unreadable + load("z.txt") + timeline,
         {},
         "vormel: cannot read z.txt: line 1: \"Type of set :\" expected.\n"},
        {"line ends of a lone CR",
         {{"cr.txt", "Type of set : R\rSpace Dimension : 1\r(0)\r(0,1)\r"}},
         {"cr.txt"},
         0,
         load("cr.txt") + "\n" + rep(1, {"(0)", "(0,1)"}) + timeline},
        {"a coordinate beyond 32 bits",
         {{"big.txt", header(1) + "(4294967296)"}},
         {"big.txt", "-b"},
         status_inputfailed,
         at(3) + errorF + load("big.txt") + timeline,
         {},
         "vormel: cannot read big.txt: line 3: The coordinate is not ok.\n"},
        {"an interval whose upper end leaves 32 bits",
         {{"top.txt", header(1) + "(2147483647,2147483648)"}},
         {"top.txt", "-b"},
         status_inputfailed,
         at(3) + errorF + load("top.txt") + timeline,
         {},
         "vormel: cannot read top.txt: line 3: The coordinate is not ok.\n"},
        {"an embedding number beyond 32 bits",
         {{"n.txt", "Type of set : R\nSpace Dimension : 99999999999999999999\n(0)"}},
         {"n.txt", "-b"},
         status_inputfailed,
         at(2) + errorD + load("n.txt") + timeline,
         {},
         "vormel: cannot read n.txt: line 2: The space dimension is not valid.\n"},
        {"a huge embedding number in a tiny file",
         {{"huge.txt", "Type of set : R\nSpace Dimension : 2000000000\n"}},
         {"huge.txt"},
         0,
         load("huge.txt") + "\n" + rep(2000000000, {}) + timeline},
        {"a cell cut short in a huge space",
         {{"huge.txt", "Type of set : R\nSpace Dimension : 2000000000\n(0) x (1)"}},
         {"closedhull", "huge.txt", "-b"},
         status_inputfailed,
         at(3) + errorF + load("huge.txt") + timeline,
         {},
         "vormel: cannot read huge.txt: line 3: The coordinate is not ok.\n"},
        {"a megabyte-long number",
         {{"mb.txt", header(1) + "(" + megabyte_digits + ")"}},
         {"mb.txt", "-b"},
         status_inputfailed,
         at(3) + errorF + load("mb.txt") + timeline,
         {},
         "vormel: cannot read mb.txt: line 3: The coordinate is not ok.\n"},
        {"a megabyte-long word",
         {{"mb.txt", megabyte_word}},
         {"mb.txt", "-b"},
         status_inputfailed,
         unreadable + load("mb.txt") + timeline,
         {},
         "vormel: cannot read mb.txt: line 1: \"Type of set :\" expected.\n"},
        {"the open hull of a point at the top of the range",
         {{"p.txt", header(1) + "(2147483647)"}},
         {"openhull", "p.txt"},
         status_refused,
         load("p.txt") +
             "Impossible to compute the open hull: a cell would need a coordinate outside "
             "-2147483648..2147483647.\n\n" +
             rep(1, {}) + timeline},
        {"the open hull of a point at the bottom of the range",
         {{"p.txt", header(2) + "(-2147483648) x (0)"}},
         {"openhull", "p.txt", "-b"},
         status_refused,
         load("p.txt") +
             "Impossible to compute the open hull: a cell would need a coordinate outside "
             "-2147483648..2147483647.\n" +
             timeline},
        {"the closed hull at the top of the range",
         {{"e.txt", header(1) + "(2147483646,2147483647)"}},
         {"closedhull", "e.txt"},
         0,
         load("e.txt") + "\n" +
             rep(1, {"(2147483646)", "(2147483647)", "(2147483646,2147483647)"}) + timeline},
        {"a cubical cube of dimension 25",
         {{"c.txt", cube(25)}},
         {"c.txt", "-b"},
         status_inputfailed,
         "Impossible to read the cubical set with all its faces: it could hold more than "
         "2147483647 cells.\n" +
             load("c.txt") + timeline,
         {},
         "vormel: cannot read c.txt: it could hold more than 2147483647 cells.\n"},
        {"the open hull of a point of dimension 25",
         {{"p.txt", header(25) + "()" + repeated(" x ()", 24)}},
         {"openhull", "p.txt", "-b"},
         status_refused,
         load("p.txt") +
             "Impossible to compute the open hull: it could hold more than 2147483647 cells.\n" +
             timeline},
        {"the empty set of the largest space in the cubical form",
         {{"e.txt", "Type of set : R\nSpace Dimension : 2147483647\n"}},
         {"e.txt", "-c"},
         0,
         load("e.txt") +
             "\nType of set : C\nSpace Dimension : 2147483647\n; Number of elements : 0" +
             timeline},
        {"the face operators on a point of 256000 axes",
         {{"p.txt", header(256000) + "()" + repeated(" x ()", 255999)}},
         {"topobounds", "p.txt", "-c", "-b"},
         0,
         load("p.txt") + timeline},
        // Not drawn, so not saved: an old file of its name stays as it was.
        {"a set far too large to draw",
         {{"far.txt", header(2) + "(0) x (0)\n(100000000) x (0)"}, {"far.bmp", "old\n"}},
         {"far.txt", "-g", "-b"},
         status_outputfailed,
         load("far.txt") +
             "Impossible to create an image of 200000005 x 5 pixels: the largest picture has "
             "200000000 pixels.\n" +
             timeline},
        {"an input that is a directory",
         {{"dir.d/keep", "x"}},
         {"dir.d", "-b"},
         status_inputfailed,
         cannotread("dir.d", "Is a directory") + load("dir.d") + timeline,
         {},
         "vormel: cannot read dir.d: Is a directory.\n"},
        {"an input that does not exist",
         {},
         {"missing.txt", "-b"},
         status_inputfailed,
         nosuchfile("missing.txt") + load("missing.txt") + timeline,
         {},
         "vormel: cannot read missing.txt: No such file or directory.\n"},
        {"a text output in a directory that does not exist",
         {{"a.txt", header(1) + "(0)"}},
         {"a.txt", "-o", "nodir/out.txt", "-b"},
         status_outputfailed,
         load("a.txt") + "Impossible to save the file nodir/out.txt.\n" + timeline,
         {},
         "vormel: cannot write nodir/out.txt: No such file or directory.\n"},
        {"an image in a directory that does not exist",
         {{"a.txt", header(1) + "(0)"}},
         {"a.txt", "-g", "nodir/pic", "-b"},
         status_outputfailed,
         load("a.txt") + "Impossible to save the file nodir/pic.bmp.\n" + timeline,
         {},
         "vormel: cannot write nodir/pic.bmp: No such file or directory.\n"},
        {"a bitmap whose header claims 10^9 x 10^9 pixels",
         {{"huge.pbm", "P4\n1000000000 1000000000\n"}},
         {"huge.pbm", "-b"},
         status_inputfailed,
         picture_report("PBM picture", "The file ends before the last row of pixels") +
             load("huge.pbm") + timeline,
         {},
         "vormel: cannot read huge.pbm: the PBM picture: The file ends before the last row of "
         "pixels.\n"},
        {"a bitmap whose pixels cannot be counted",
         {{"over.pbm", "P1\n4294967296 4294967296\n"}},
         {"over.pbm", "-b"},
         status_inputfailed,
         picture_report("PBM picture", "The picture is too large") + load("over.pbm") + timeline,
         {},
         "vormel: cannot read over.pbm: the PBM picture: The picture is too large.\n"},
        {"a PNG header of 10^9 x 10^9 pixels and no data",
         {{"huge.png", huge_png()}},
         {"huge.png", "-b"},
         status_inputfailed,
         picture_report("PNG picture", "The PNG data is damaged: IEND: out of place") +
             load("huge.png") + timeline,
         {},
         "vormel: cannot read huge.png: the PNG picture: The PNG data is damaged: IEND: out of "
         "place.\n"},
        {"an array whose header claims 10^18 elements",
         {{"huge.npy", huge_npy()}},
         {"huge.npy", "-b"},
         status_inputfailed,
         picture_report("NumPy array", "The file ends before the last element of the array") +
             load("huge.npy") + timeline,
         {},
         "vormel: cannot read huge.npy: the NumPy array: The file ends before the last element of "
         "the array.\n"},
        {"a dimension beyond 32 bits",
         {{"a.txt", header(1) + "(0)\n(0,1)"}},
         {"getdim", "99999999999999999999", "a.txt"},
         0,
         load("a.txt") + "\n" + rep(1, {}) + timeline,
         {},
         "vormel: the dimension '99999999999999999999' is read as 2147483647.\n"},
        {"a command word of 100000 letters",
         {{"a.txt", header(1) + "(0)"}},
         {"clos" + long_argument, "a.txt", "-b"},
         0,
         load("a.txt") + timeline},
    };
}

}  // namespace

// Runs each row in a directory of its own and compares status, error stream, console and files.
// Most checks are EXPECT, so a failing row shows all its differences and the later rows still run;
// the two ASSERT lines end the test where there would be nothing to compare.
TEST(HostileInput, EveryRowEndsCleanlyAndLeavesTheInputsIntact) {
    std::vector<HostileCase> rows = cases();
    // The temporary list lives until its loop ends, so its rows can be moved out instead of
    // copied; some of them hold long texts.
    for (HostileCase& c : many_axes_cases()) rows.push_back(std::move(c));
    for (HostileCase& c : header_number_cases()) rows.push_back(std::move(c));
    for (HostileCase& c : header_size_cases()) rows.push_back(std::move(c));
    for (const HostileCase& c : rows) {
        // A fresh directory for each row keeps the files of one run from changing the next; names
        // such as huge.txt and p.txt are used by several rows with different contents.
        const Workdir dir(c.files);
        ASSERT_FALSE(dir.path.empty());
        std::vector<std::string> args = {seconds_allowed, VORMEL_EXE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Started in the row's directory, which is why the rows name their files without a path.
        // The status is that of timeout, which passes on the program's own unless the limit runs
        // out.
        const ProcessResult r = run_process("/usr/bin/timeout", args, dir.path);
        ASSERT_EQ(r.starterror, "") << c.what;
        EXPECT_EQ(r.termsignal, 0) << c.what;
        // 124 is what timeout returns when the limit has run out. The check of the status would
        // fail as well, but this one says why.
        EXPECT_NE(r.exitstatus, 124)
            << c.what << ": still running after " << seconds_allowed << " s";
        EXPECT_EQ(r.exitstatus, c.status) << c.what;
        // An error stream ending in '*' is one line that begins as given.
        if (!c.err.empty() && c.err.back() == '*') {
            // Used where the reason depends on the machine: just the part before the '*' is
            // compared. The count of newlines then makes sure that nothing more was written, since
            // an added report would bring further lines.
            const std::string begins = c.err.substr(0, c.err.size() - 1);
            EXPECT_EQ(r.err.rfind(begins, 0), 0u) << c.what << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
        } else {
            EXPECT_EQ(r.err, c.err) << c.what;
        }
        const std::string out = masktime(r.out);
        if (c.out == "*") {
            EXPECT_EQ(out.rfind(banner, 0), 0u) << c.what;
            EXPECT_EQ(out.substr(out.size() - timeline.size()), timeline) << c.what;
        } else {
            EXPECT_EQ(out, banner + c.out) << c.what;
        }
        // Starts from the inputs as they were given and adds what the run is expected to write.
        // Comparing the whole directory catches a changed input, a missing output and a file that
        // should not be there, such as a picture saved in spite of a refusal.
        Files expected = c.files;
        for (const auto& [name, bytes] : c.written) expected[name] = bytes;
        EXPECT_EQ(dir.files(), expected) << c.what;
    }
}
