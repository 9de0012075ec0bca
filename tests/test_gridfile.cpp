// Pictures and arrays read as sets of unit cubes: the exact cubes of small
// files of every kind and variant, the reports of broken ones, and the same
// drawing in PNG, PGM and PBM.

#include "grid_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cellset.h"
#include "console.h"
#include "grid_reading.h"
#include "vormel_process.h"

// Allocations above a limit fail while a test arms it, so that the way out of
// a decoder by std::bad_alloc can be taken on purpose.
namespace {
// The largest size_t stands for no limit, as no request can exceed it. A test that lowers the
// value must put it back before other code allocates.
std::size_t allocation_limit = static_cast<std::size_t>(-1);
}

// g++ takes the malloc and free of the replacements for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Replaces the global operator new of the whole test program, so containers and strings of the
// code under test obey the limit too. The limit applies to a single request, not to the sum of
// them, and direct calls of malloc are not touched by it. A request of 0 bytes is turned into 1,
// because malloc(0) may return null while operator new must return a pointer or throw.
void* operator new(std::size_t size) {
    if (size > allocation_limit) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so it has to go back through free.
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call this sized form instead of the plain one; without it, the pairing with
// malloc would hang on the library's default.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kind = vormel::grid_file::kind;
using namespace std::string_literals;
using Bytes = std::string;
using Corners = std::vector<std::vector<int>>;  // the lower corners of the cubes

// What standard error receives while the object lives.
class StderrCapture {
public:
    // Redirects at the level of the file descriptor, so that text written by C libraries is caught
    // as well as text of C++ streams. The flush comes first: what was buffered before the capture
    // belongs to the old target. saved_ keeps a duplicate of that target for restore().
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    // A copy would own the same file and the same saved descriptor, and both would be closed
    // twice.
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Standard error is put back before the file is closed, so descriptor 2 does not go on
    // pointing at the temporary file.
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    // Ends the capture and returns the text. Whatever is written to standard error after this call
    // goes to the real one and is not seen here.
    std::string str() {
        restore();
        std::string text;
        std::rewind(file_);
        // The character is kept in an int, because EOF must stay distinct from a byte of value
        // 0xFF.
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    // Can be called repeatedly: saved_ is -1 once the old target is back, so the destructor does
    // nothing more here after str(). The flush precedes dup2, or text still in the buffer would
    // land on the real standard error instead of in the file.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    // A value of 0 or more means the capture is running; -1 means it has ended.
    int saved_ = -1;
};

// The read and, besides, what it wrote on standard error.
struct Reading : caught_read<vormel::cellset> {
    // Kept apart from the printed report, so a test can require that a decoder leaves standard
    // error empty even when it refuses a file.
    std::string errors;
};

// Runs one read from memory with both channels watched: the base part of Reading comes from
// read_cubes, the errors from the capture around it. Nearly every test below goes through here.
Reading read_file(kind k, const Bytes& bytes) {
    std::istringstream in(bytes);
    StderrCapture err;
    // The capture is already in place when read_cubes runs, and its text is fetched afterwards; in
    // the other order the errors would be missed.
    Reading r{read_cubes(in, k), ""};
    r.errors = err.str();
    return r;
}

// The cubes as their lower corners, after checking the form of the set: one
// layer of open cells of dimension n, rows strictly increasing.
Corners corners_of(const vormel::cellset& cubes) {
    // The embedding number serves twice: as the dimension of the one layer that may hold cells,
    // and as the number of keys that make up a row.
    const int n = cubes.embedding;
    EXPECT_EQ(cubes.top(), n);
    // The reader gives the cubes alone, without their faces. A cell in a lower layer would mean
    // that the hull had been taken too early.
    for (int d = 0; d < n; ++d) EXPECT_EQ(cubes.count(d), 0u) << "layer " << d;
    Corners out;
    // The rows come as one flat list of keys, n for each cube: two squares of the plane are four
    // keys.
    const std::vector<vormel::key> layer = cubes.rows(n);
    EXPECT_EQ(layer.size() % n, 0u);
    // The bound j + n keeps a last, incomplete row from being read past the end, as the size check
    // above does not stop the function.
    for (std::size_t j = 0; j + n <= layer.size(); j += n) {
        std::vector<int> corner;
        for (int a = 0; a < n; ++a) {
            EXPECT_TRUE(vormel::cellset::is_open(layer[j + a]));
            corner.push_back(vormel::cellset::coordinate_of(layer[j + a]));
        }
        // Vectors compare lexicographically, axis 0 first. The comparison is strict, so a cube
        // given twice fails here as well as one out of order.
        if (!out.empty()) {
            EXPECT_LT(out.back(), corner) << "rows out of order";
        }
        out.push_back(corner);
    }
    return out;
}

// The squares of a picture drawn row by row from the top, '#' for a pixel in
// the set: pixel (c, r) is [c,c+1] x [H-1-r,H-r].
Corners squares(const std::vector<std::string>& rows) {
    // Turns a drawing into the form corners_of() gives, so that the two can be compared as text.
    // The drawing {"#.", "##"} is met as (0,1), (0,0), (1,0) and sorted to (0,0), (0,1), (1,0).
    Corners out;
    const int h = static_cast<int>(rows.size());
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < static_cast<int>(rows[r].size()); ++c)
            if (rows[r][c] == '#') out.push_back({c, h - 1 - r});
    // Scanning goes row by row from the top, while the rows of a set are ordered by column and
    // then by height from the bottom; without sorting, the lists would differ for equal sets.
    std::sort(out.begin(), out.end());
    return out;
}

// Writes corners in a form such as (0,1)(2,0), so a failed comparison shows the cubes. No cubes
// give the empty string.
std::string text_of(const Corners& corners) {
    std::ostringstream s;
    for (const std::vector<int>& c : corners) {
        s << "(";
        for (std::size_t a = 0; a < c.size(); ++a) s << (a ? "," : "") << c[a];
        s << ")";
    }
    return s.str();
}

// Requires a silent success in the plane with exactly the drawn squares. The fatal check leaves
// this function but not the loop of the caller, so the remaining cases still run.
void expect_picture(kind k, const Bytes& bytes, const std::vector<std::string>& rows) {
    const Reading r = read_file(k, bytes);
    ASSERT_TRUE(r.ok) << r.printed;
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.made.embedding, 2);
    EXPECT_EQ(text_of(corners_of(r.made)), text_of(squares(rows)));
}

// Builds the two lines a refused file prints: what kind of file it is, then the reason, with the
// final period added here. The texts in the tables therefore carry no period.
std::string report(const char* what_file, const std::string& what) {
    return std::string(" -!- Error in the ") + what_file + ".\n -!- " + what + ".\n";
}

// Counterpart of expect_picture() for files that must be refused. The whole printed text is
// compared, so a second message or a missing line break fails too.
void expect_report(kind k, const Bytes& bytes, const char* what_file, const std::string& what) {
    const Reading r = read_file(k, bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, report(what_file, what));
    EXPECT_EQ(r.errors, "");
}

// ---------------------------------------------------------------------------
// The kinds of files.

TEST(GridfileSniff, TellsTheKindFromTheFirstBytes) {
    // Bytes is a std::string and not a C string, so that signatures with zero bytes keep their
    // full length. Literals with such a byte in the middle need the suffix s, or they end at the
    // first zero.
    struct Case {
        Bytes first;
        kind expected;
    };
    // Pairs each signature with near misses. Eight bytes are needed for PNG, six for NumPy, four
    // for TIFF, three for JPEG and two for Netpbm; one byte fewer, or one byte changed, falls back
    // to text. Netpbm counts for P1, P2, P4 and P5 but not for P3, P6 and P7.
    const Case cases[] = {
        {"P1\n", kind::netpbm},
        {"P2", kind::netpbm},
        {"P4 8 8", kind::netpbm},
        {"P5\n", kind::netpbm},
        {"P3\n", kind::text},
        {"P6\n", kind::text},
        {"P7\n", kind::text},
        {"P", kind::text},
        {"", kind::text},
        {"Type of set : C", kind::text},
        {"\x89PNG\r\n\x1a\n"s, kind::png},
        {"\x89PNG\r\n\x1a"s, kind::text},
        {"\x89PNG\n\r\x1a\n"s, kind::text},
        {"\x93NUMPY\x01\x00", kind::npy},
        {"\x93NUMPY", kind::npy},
        {"\x93NUMP", kind::text},
        {"\x93numpy\x01\x00", kind::text},
        {"II*\0\x08\0\0\0"s, kind::tiff},
        {"MM\0*"s, kind::tiff},
        {"II+\0"s, kind::tiff},  // BigTIFF
        {"MM\0+"s, kind::tiff},
        {"II\0*"s, kind::text},
        {"II*"s, kind::text},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, kind::jpeg},
        {"\xFF\xD8\xFF"s, kind::jpeg},
        {"\xFF\xD8"s, kind::text},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vormel::grid_file::sniff(reinterpret_cast<const unsigned char*>(c.first.data()),
                                           c.first.size()),
                  c.expected)
            << c.first;
}

// The arrays hold the whole signature while the count passed is smaller, so a sniffer that reads
// past its count would recognise the kind and fail the test.
TEST(GridfileSniff, LooksAtNoMoreThanItIsGiven) {
    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::size_t n = 0; n < 8; ++n)
        EXPECT_EQ(vormel::grid_file::sniff(png, n), kind::text) << n;
    // The second byte would make it a plain PBM, but the count of 1 hides it.
    const unsigned char p1[] = {'P', '1'};
    EXPECT_EQ(vormel::grid_file::sniff(p1, 1), kind::text);
}

// Kinds that are known but not read, by their first bytes; near misses and
// every kind read are none of them.
TEST(GridfileSniff, KindsNotReadAreToldByTheirSignatures) {
    // unread_kind() names a format in words for a message, and returns null both for files that
    // can be read and for unknown ones.
    struct Case {
        Bytes first;
        const char* kind;  // null: not one of them
    };
    // WebP is told by two marks, RIFF at the start and WEBP at offset 8, so a WAVE file with the
    // same first four bytes must give null, as must a file cut after WEB. A zip archive may begin
    // with either of two records, the second being that of an archive without entries.
    const Case cases[] = {
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, nullptr},  // JPEG and TIFF are read
        {"GIF87a", "GIF picture"},
        {"GIF89a\x01\0", "GIF picture"},
        {"GIF88a", nullptr},
        {"II*\0\x08\0\0\0"s, nullptr},
        {"MM\0*\0\0\0\x08"s, nullptr},
        {"BM6\0\0\0"s, "BMP picture"},
        {"B", nullptr},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "WebP picture"},
        {"RIFF\x24\0\0\0WAVEfmt "s, nullptr},
        {"RIFF\x24\0\0\0WEB"s, nullptr},
        {"\x1F\x8B\x08\0"s, "gzip-compressed file"},
        {"PK\3\4\x14\0"s, "zip archive"},
        {"PK\5\6"s, "zip archive"},
        {"PK\1\2"s, nullptr},
        {"", nullptr},
        {"Type of set : R", nullptr},
        {"P1\n", nullptr},
        {"\x89PNG\r\n\x1a\n"s, nullptr},
        {"\x93NUMPY\x01\0"s, nullptr},
    };
    for (const Case& c : cases) {
        const char* kind = vormel::grid_file::unread_kind(
            reinterpret_cast<const unsigned char*>(c.first.data()), c.first.size());
        // EXPECT_STREQ takes two null pointers as equal and a null against a string as different,
        // so the rows without a kind need no branch.
        EXPECT_STREQ(kind, c.kind) << c.first;
    }
}

// A set file handed over as kind text is refused without a word: the printed report stays empty,
// unlike that of a broken picture.
TEST(GridfileRead, TextIsNotItsBusiness) {
    const Reading r = read_file(kind::text, "Type of set : C\nSpace Dimension : 1\n[0,1]\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printed, "");
}

// ---------------------------------------------------------------------------
// Netpbm.

struct PictureCase {
    // Named in the trace when a check fails; it has no part in the checks themselves.
    const char* what;
    Bytes bytes;
    std::vector<std::string> rows;  // '#' in the set
};

// A sample is dark when twice its value is less than the maximum: of 255, 127 is in (254 < 255)
// and 128 is out (256); of 256, 127 is in and 128, exactly half, is out. Raw PBM rows are padded
// to whole bytes: the 10 pixels of 0x80 0x7f are 10000000 01, so pixels 0 and 9 are dark and the
// six bits left over are ignored.
TEST(Netpbm, PicturesGiveTheirPixels) {
    const PictureCase cases[] = {
        {"plain PBM", "P1\n3 2\n1 0 1\n0 1 0\n", {"#.#", ".#."}},
        {"plain PBM, digits run together", "P1 3 2 101010", {"#.#", ".#."}},
        {"plain PBM, comments and CR LF",
         "P1\r\n# made by hand\r\n2 2\r\n1#x\r\n0 0 1\r\n",
         {"#.", ".#"}},
        {"a comment right after a number", "P1 2#c\n2 0110", {".#", "#."}},
        {"all white", "P1 2 2 0000", {"..", ".."}},
        {"raw PBM, rows padded to bytes, padding bits set",
         "P4\n10 2\n\x80\x7f\x01\xbf"s,
         {"#........#", ".......##."}},
        {"raw PBM, whole bytes; a second picture after it is not read",
         "P4 8 2\n\xf0\x0fP4 8 1\n\xff"s,
         {"####....", "....####"}},
        {"raw PBM, the header ends in a comment", "P4 3 1#c\n\xa0"s, {"#.#"}},
        {"plain PGM, both sides of one half of 255", "P2 4 1 255\n127 128 0 255\n", {"#.#."}},
        {"plain PGM, maximum value 1", "P2\n2 1\n1\n0 1", {"#."}},
        {"plain PGM, maximum value 256", "P2 2 1 256 127 128", {"#."}},
        {"plain PGM, maximum value 65535", "P2 3 1 65535 32767 32768 65535", {"#.."}},
        {"plain PGM, comments between samples", "P2 2 2 9 #x\n 4#y\n5 0\n 9", {"#.", "#."}},
        {"raw PGM, one byte per sample", "P5 3 1 200\n\x63\x64\x00"s, {"#.#"}},
        {"raw PGM, maximum value 1", "P5 2 1 1\n\x00\x01"s, {"#."}},
        {"raw PGM, two bytes big-endian from 256 up",
         "P5 3 1 256\n\x00\x7f\x00\x80\x01\x00"s,
         {"#.."}},
        {"raw PGM, 16 bits", "P5 2 2 65535\n\x7f\xff\x80\x00\x00\xff\xff\x00"s, {"#.", "#."}},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_picture(kind::netpbm, c.bytes, c.rows);
    }
}

// A width or height of 0 is valid and needs no pixel data, even beside the largest size the header
// may give.
TEST(Netpbm, PicturesWithoutPixelsAreTheEmptySetOfThePlane) {
    for (const Bytes& bytes : {Bytes("P1 0 0"), Bytes("P4 0 5\n"), Bytes("P2 3 0 255\n"),
                               Bytes("P5 0 2147483647 255\n")}) {
        const Reading r = read_file(kind::netpbm, bytes);
        ASSERT_TRUE(r.ok) << bytes << r.printed;
        EXPECT_EQ(r.made.embedding, 2);
        EXPECT_EQ(r.made.size(), 0u);
        // The dimension of the top layer stays 2 with no cells in it, so the result is the empty
        // set of the plane and not a default one.
        EXPECT_EQ(r.made.top(), 2);
    }
}

// A file without a known magic number is reported as a PBM picture, one that starts with P2 or P5
// as a PGM picture. Sizes fall into three groups: up to 2147483647 they pass the header, above
// that the picture is too large, and beyond 64 bits the number itself is refused. A sample with
// too many digits for 64 bits is reported as being above the maximum value.
TEST(Netpbm, BrokenPicturesAreReported) {
    struct Case {
        Bytes bytes;
        const char* what_file;
        std::string what;
    };
    const std::string header_cut = "The file ends before the end of the header";
    const std::string truncated = "The file ends before the last row of pixels";
    const Case cases[] = {
        {"", "PBM picture", "The file does not start with P1, P2, P4 or P5"},
        {"P3 1 1 255 0 0 0", "PBM picture", "The file does not start with P1, P2, P4 or P5"},
        {"P1", "PBM picture", header_cut},
        {"P1x 1 1 1", "PBM picture", "The magic number is not followed by white space"},
        {"P1 3", "PBM picture", header_cut},
        {"P1 3 # no height", "PBM picture", header_cut},
        {"P1 x 2", "PBM picture", "The width in the header is not a number"},
        {"P1 3 -2", "PBM picture", "The height in the header is not a number"},
        {"P1 3 2x 101010", "PBM picture", "The height in the header is not a number"},
        {"P2 3 2", "PGM picture", header_cut},
        {"P5 3 2 255x\x01\x02", "PGM picture", "The maximum value in the header is not a number"},
        {"P2 3 2 0\n", "PGM picture", "The maximum value 0 is not in 1..65535"},
        {"P5 1 1 65536\n\x01\x01", "PGM picture", "The maximum value 65536 is not in 1..65535"},
        {"P4 2147483648 1\n", "PBM picture", "The picture is too large"},
        {"P1 18446744073709551615 1 1", "PBM picture", "The picture is too large"},
        {"P1 1 99999999999999999999999 1", "PBM picture",
         "The height in the header does not fit 64 bits"},
        {"P2 1 1 18446744073709551616 0", "PGM picture",
         "The maximum value in the header does not fit 64 bits"},
        {"P5 1 1 18446744073709551615\n\x00"s, "PGM picture",
         "The maximum value 18446744073709551615 is not in 1..65535"},
        {"P1 3 2 1 0 1 0", "PBM picture", truncated},
        {"P1 2 1 1 2", "PBM picture", "A pixel is neither 0 nor 1"},
        {"P2 2 1 255 12 x", "PGM picture", "A sample is not a number"},
        {"P2 2 1 255 12 13x", "PGM picture", "A sample is not a number"},
        {"P2 2 1 255 12", "PGM picture", truncated},
        {"P2 1 1 255 256", "PGM picture", "A sample is above the maximum value 255"},
        {"P2 1 1 9 99999999999999999999999", "PGM picture",
         "A sample is above the maximum value 9"},
        {"P5 1 1 200\n\xc9", "PGM picture", "A sample is above the maximum value 200"},
        {"P5 2 1 256\n\x01\x01\x00\x00"s, "PGM picture", "A sample is above the maximum value 256"},
        {"P5 2 2 255\n\x00\x00\x00"s, "PGM picture", truncated},
        {"P5 1 1 256\n\x00"s, "PGM picture", truncated},
        {"P4 9 2\n\x00\x00\x00"s, "PBM picture", truncated},
        {"P4 1 1", "PBM picture", truncated},
        // A header that claims far more than the file holds costs no more
        // than the file: these end at once.
        {"P4 1000000000 1000000000\n\xff\xff"s, "PBM picture", truncated},
        {"P1 2147483647 2147483647\n1 1 0", "PBM picture", truncated},
        {"P5 2147483647 2147483647 65535\n\x00\x01", "PGM picture", truncated},
    };
    for (const Case& c : cases) {
        // The bytes themselves name the case in a failure, as this table has no descriptions.
        SCOPED_TRACE(c.bytes);
        expect_report(kind::netpbm, c.bytes, c.what_file, c.what);
    }
}

// ---------------------------------------------------------------------------
// PNG files written here from the format's definition: chunks with their
// CRCs, scanlines of filter type 0, Adam7 passes from the table of the format.

std::string be32(std::uint32_t v) {
    // The casts keep the low 8 bits of each shifted value, so 0x12345678 becomes the bytes 12 34
    // 56 78, most significant first, as PNG stores its integers.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The length counts the data alone, while the CRC covers type and data but not the length. An
// empty IEND is therefore 12 bytes: a length of 0, the type and the CRC. Because the CRC is
// computed here, damage put into the data beforehand gets past the CRC check and reaches the later
// stages of a decoder.
std::string chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc));
}

// Gives a complete zlib stream, as IDAT holds it. The buffer is sized by the upper bound that zlib
// promises, and compress2 then sets size to the length really used.
std::string deflated(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    EXPECT_EQ(
        compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9),
        Z_OK);
    // Without this cut the unused tail of zero bytes would be written into the chunk.
    out.resize(size);
    return out;
}

const std::string png_signature("\x89PNG\r\n\x1a\n", 8);

// The data is 13 bytes: width and height of 4 each, depth, colour type, compression 0, filter
// method 0 and interlace. With length, type and CRC the chunk takes 25 bytes, so in a file with
// its signature the next chunk starts at offset 33. Values are not checked, which lets the tests
// write invalid headers.
std::string ihdr(std::uint32_t width, std::uint32_t height, int depth, int colour, int interlace) {
    return chunk("IHDR", be32(width) + be32(height) + static_cast<char>(depth) +
                             static_cast<char>(colour) + '\0' + '\0' +
                             static_cast<char>(interlace));
}

using Pixel = std::vector<unsigned>;  // the samples of one pixel, as stored

// One description of a picture for both writers, png_file() and libpng_file(), so the same samples
// can be stored in two independent ways.
struct PngPicture {
    int colour;  // the colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int depth;
    int width;
    // Holds width times height entries, each with as many samples as the colour type has: 1 for
    // grey and palette, 2 with alpha, 3 for RGB, 4 for RGBA.
    std::vector<Pixel> pixels;        // row by row from the top
    // The default values let a case leave out the palette and the transparency.
    std::vector<Pixel> palette = {};  // PLTE: red, green, blue
    std::vector<unsigned> trns = {};  // tRNS: the alphas of a palette, or the transparent colour
    // Derived and not stored, so it cannot disagree with the pixels. The width must not be 0 and
    // the rows must be full, as a partial last row would be dropped by the division.
    int height() const { return static_cast<int>(pixels.size()) / width; }
};

// The samples of one row packed as PNG stores them: big-endian, and below 8
// bits from the high bits of each byte.
std::string packed(const PngPicture& p, const std::vector<const Pixel*>& row) {
    std::string line;
    // Samples below 8 bits are collected in bits, and filled counts how many bits wait there.
    unsigned bits = 0, filled = 0;
    for (const Pixel* px : row)
        for (unsigned s : *px) {
            if (p.depth == 16) {
                line += static_cast<char>(s >> 8);
                line += static_cast<char>(s & 0xFF);
            } else if (p.depth == 8) {
                line += static_cast<char>(s);
            } else {
                // At depth 2 the samples 0, 1, 2, 3 make 00 01 10 11, the single byte 0x1B. The
                // depths that come here are 1, 2 and 4, which divide 8, so a sample is not split
                // between two bytes and filled reaches exactly 8.
                bits = bits << p.depth | s;
                filled += static_cast<unsigned>(p.depth);
                if (filled == 8) {
                    line += static_cast<char>(bits);
                    bits = filled = 0;
                }
            }
        }
    // A row ends on a byte boundary. Ten pixels of 1 bit leave two bits over, which are shifted up
    // by 6 so that they sit in the high end of the last byte, with zeros as padding.
    if (filled > 0) line += static_cast<char>(bits << (8 - filled));
    return line;
}

// One scanline, filter type 0.
std::string scanline(const PngPicture& p, const std::vector<const Pixel*>& row) {
    // The leading zero byte tells the decoder that the row is stored as it is, so packed() needs
    // no knowledge of the row above.
    return '\0' + packed(p, row);
}

// Collects pointers into p.pixels instead of copies; they hold as long as the picture lives and is
// not changed.
std::vector<const Pixel*> row_of(const PngPicture& p, int r) {
    std::vector<const Pixel*> row;
    for (int c = 0; c < p.width; ++c)
        row.push_back(&p.pixels[static_cast<std::size_t>(r * p.width + c)]);
    return row;
}

// Gives the data of IDAT before compression: one scanline per row, or for an interlaced file the
// rows of seven reduced pictures one after another.
std::string png_data(const PngPicture& p, bool interlaced) {
    const int height = p.height();
    auto at = [&](int c, int r) { return &p.pixels[static_cast<std::size_t>(r * p.width + c)]; };
    std::string raw;
    if (!interlaced) {
        for (int r = 0; r < height; ++r) raw += scanline(p, row_of(p, r));
        return raw;
    }
    // Adam7: first row, first column, row step, column step of each pass.
    const int passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                              {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    for (const auto& pass : passes)
        for (int r = pass[0]; r < height; r += pass[2]) {
            std::vector<const Pixel*> row;
            for (int c = pass[1]; c < p.width; c += pass[3]) row.push_back(at(c, r));
            // A pass without columns adds nothing at all, not even its filter byte; one stray byte
            // would shift everything that follows it in the stream.
            if (!row.empty()) raw += scanline(p, row);
        }
    return raw;
}

// PLTE and tRNS, as the chunks before IDAT.
std::string palette_chunks(const PngPicture& p) {
    // An empty palette or transparency leaves its chunk out altogether, which is not the same as a
    // chunk of length 0.
    std::string plte, trns;
    for (const Pixel& e : p.palette)
        for (unsigned s : e) plte += static_cast<char>(s);
    for (unsigned s : p.trns) {
        // Alphas of a palette take one byte each. A transparent grey or colour is stored with two
        // bytes per sample whatever the depth, so the high byte is written as well.
        if (p.colour != 3) trns += static_cast<char>(s >> 8);  // 16-bit samples
        trns += static_cast<char>(s & 0xFF);
    }
    // The palette comes first, as the format wants PLTE ahead of tRNS and both ahead of IDAT.
    return (p.palette.empty() ? "" : chunk("PLTE", plte)) +
           (p.trns.empty() ? "" : chunk("tRNS", trns));
}

// The file written here from the format: chunks, zlib, scanlines of filter
// type 0, the Adam7 passes from the format's table.
std::string png_file(const PngPicture& p, bool interlaced = false) {
    // The interlace flag goes into the header and into the layout of the data from the same
    // argument, so the two agree. The bool becomes 0 or 1, and 1 is the header's value for Adam7.
    return png_signature +
           ihdr(static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height()),
                p.depth, p.colour, interlaced) +
           palette_chunks(p) + chunk("IDAT", deflated(png_data(p, interlaced))) + chunk("IEND", "");
}

// The file written by libpng. Its errors end the test program: nothing in
// here can go wrong but a bug of the test.
[[noreturn]] void libpng_failed(png_structp, png_const_charp message) {
    // An error handler of libpng must not return to its caller, so the program is ended after the
    // message.
    std::fprintf(stderr, "libpng cannot write the test's picture: %s\n", message);
    std::abort();
}
// Replaces the default handler, which would print warnings on standard error.
void libpng_warned(png_structp, png_const_charp) {}
// Called by libpng for each piece of output; the pointer set in libpng_file() is the string that
// collects the file. The length is passed along because the data contains zero bytes.
void libpng_append(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// Writes the same picture through the library, which chooses filters and lays out the passes by
// itself. The calls follow the order the format asks for: header, palette, transparency, then the
// rows and the end.
std::string libpng_file(const PngPicture& p, bool interlaced) {
    std::string out;
    std::vector<std::string> rows;
    // The rows are completed before a pointer into them is taken below: a growing vector moves its
    // strings, and pointers taken earlier would dangle.
    for (int r = 0; r < p.height(); ++r) rows.push_back(packed(p, row_of(p, r)));
    std::vector<png_bytep> row_pointers;
    for (std::string& row : rows) row_pointers.push_back(reinterpret_cast<png_bytep>(&row[0]));
    std::vector<png_color> palette;
    for (const Pixel& e : p.palette)
        palette.push_back({static_cast<png_byte>(e[0]), static_cast<png_byte>(e[1]),
                           static_cast<png_byte>(e[2])});
    // Meant for palettes, whose alphas fit a byte; for the other colour types the narrowed values
    // are not used.
    std::vector<png_byte> alphas(p.trns.begin(), p.trns.end());
    png_color_16 key{};
    // One entry is read as a transparent grey and three as a colour. A palette with one or three
    // alphas fills the key as well, but the colour type decides below which of the two is handed
    // to libpng.
    if (p.trns.size() == 1) key.gray = static_cast<png_uint_16>(p.trns[0]);
    if (p.trns.size() == 3) {
        key.red = static_cast<png_uint_16>(p.trns[0]);
        key.green = static_cast<png_uint_16>(p.trns[1]);
        key.blue = static_cast<png_uint_16>(p.trns[2]);
    }

    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, libpng_failed, libpng_warned);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, libpng_append, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height()),
                 p.depth, p.colour, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette is set before the transparency, whose entries refer to it by position.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (p.colour == 3 && !alphas.empty())
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    if (p.colour != 3 && !p.trns.empty()) png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    // Takes whole rows and goes through the passes itself when the header asks for interlacing, so
    // the rows are not split here.
    png_write_image(png, row_pointers.data());
    png_write_end(png, nullptr);
    // Frees both structures; the finished file is already in out.
    png_destroy_write_struct(&png, &info);
    return out;
}

// Ties a picture to the squares expected of it. The rows are drawn by hand and not computed, so
// that they do not repeat a mistake of the reader.
struct PngCase {
    const char* what;
    PngPicture picture;
    std::vector<std::string> rows;  // '#' in the set
};

// Cases lie on both sides of the limits. A colour is dark when 299 R + 587 G + 114 B is below 500
// times the maximum: for (0, 204, 68) the sum is 119748 + 7752 = 127500, which equals 500 x 255
// and is out; with blue 67 it is 127386 and in. At 16 bits, (0, 47526, 42717) gives 32767500,
// again exactly one half.
std::vector<PngCase> png_cases() {
    // Entries 0 and 2 are dark, 1 and 3 are not. With the alphas 128, 255, 127 entry 2 drops out
    // as less than half opaque (254 < 255), while entry 0 stays (256), so one pixel of the four
    // remains.
    const std::vector<Pixel> palette = {
        {0, 0, 0}, {255, 255, 255}, {127, 127, 127}, {128, 128, 128}};
    return {
        {"grey 1 bit, rows across a byte",
         {0, 1, 10, {{0}, {1}, {0}, {1}, {1}, {1}, {1}, {1}, {1}, {0},
                     {1}, {1}, {1}, {0}, {1}, {1}, {1}, {1}, {1}, {1}}},
         {"#.#......#", "...#......"}},
        {"grey 2 bits", {0, 2, 4, {{0}, {1}, {2}, {3}}}, {"##.."}},
        {"grey 4 bits, one half of 15", {0, 4, 3, {{7}, {8}, {15}}}, {"#.."}},
        {"grey 8 bits, one half of 255", {0, 8, 4, {{127}, {128}, {0}, {255}}}, {"#.#."}},
        {"grey 16 bits, big-endian",
         {0, 16, 5, {{32767}, {32768}, {0}, {255}, {65280}}},
         {"#.##."}},
        {"grey 1 bit, black transparent", {0, 1, 2, {{0}, {1}}, {}, {0}}, {".."}},
        {"grey 8 bits, one grey transparent",
         {0, 8, 4, {{0}, {1}, {127}, {200}}, {}, {0}},
         {".##."}},
        {"grey 16 bits, one grey transparent", {0, 16, 2, {{5}, {6}}, {}, {5}}, {".#"}},
        {"grey and alpha 8 bits, one half of each",
         {4, 8, 4, {{0, 128}, {0, 127}, {127, 255}, {128, 255}}},
         {"#.#."}},
        {"grey and alpha 16 bits, one half of each",
         {4, 16, 4, {{0, 32768}, {0, 32767}, {32767, 65535}, {32768, 65535}}},
         {"#.#."}},
        {"RGB 8 bits: weights 299, 587, 114 and exactly one half",
         {2, 8, 5, {{0, 204, 68}, {0, 204, 67}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
         {".##.#"}},
        {"RGB 16 bits, exactly one half",
         {2, 16, 3, {{0, 47526, 42717}, {0, 47526, 42716}, {65535, 0, 0}}},
         {".##"}},
        {"RGB 8 bits, one colour transparent",
         {2, 8, 3, {{10, 20, 30}, {10, 20, 31}, {10, 21, 30}}, {}, {10, 20, 30}},
         {".##"}},
        {"RGB 16 bits, one colour transparent",
         {2, 16, 2, {{1000, 2000, 3000}, {1000, 2000, 3001}}, {}, {1000, 2000, 3000}},
         {".#"}},
        {"RGBA 8 bits, one half of alpha",
         {6, 8, 4, {{0, 0, 0, 128}, {0, 0, 0, 127}, {255, 255, 255, 255}, {0, 204, 67, 255}}},
         {"#..#"}},
        {"RGBA 16 bits, one half of alpha",
         {6, 16, 3, {{0, 0, 0, 32768}, {0, 0, 0, 32767}, {0, 47526, 42717, 65535}}},
         {"#.."}},
        {"palette 8 bits with tRNS: alpha one half, entries past tRNS opaque",
         {3, 8, 4, {{0}, {1}, {2}, {3}}, palette, {128, 255, 127}},
         {"#..."}},
        {"palette 8 bits without tRNS", {3, 8, 4, {{0}, {1}, {2}, {3}}, palette}, {"#.#."}},
        {"palette 4 bits", {3, 4, 3, {{2}, {3}, {0}}, palette}, {"#.#"}},
        {"palette 2 bits with tRNS", {3, 2, 4, {{0}, {2}, {1}, {3}}, palette, {127}}, {".#.."}},
        {"palette 1 bit, 9 pixels a row",
         {3, 1, 9, {{0}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {0}}, {{0, 0, 0}, {255, 255, 255}}},
         {"#.......#"}},
    };
}

// The same samples must give the same squares in both layouts, so each picture is written and read
// twice.
TEST(Png, EveryColourTypeAndDepthGivesItsPixels) {
    for (const PngCase& c : png_cases())
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (interlaced ? ", interlaced" : ""));
            expect_picture(kind::png, libpng_file(c.picture, interlaced), c.rows);
        }
}

// A picture of a given size in a given format, pixel (c, r) dark when the
// pattern says so.
PngPicture patterned(int colour, int depth, int width, int height) {
    // The largest sample of the depth, which is white in a grey or colour picture and full opacity
    // as an alpha: 1 at one bit, 65535 at sixteen.
    const unsigned max = (1u << depth) - 1;
    PngPicture p{colour, depth, width, {}};
    // White is entry 0 and black entry 1, the reverse of the grey scale, so a reader that took the
    // index for a grey value would swap the picture.
    if (colour == 3) p.palette = {{255, 255, 255}, {0, 0, 0}};
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // The same condition stands in pattern_rows(), and the two must be changed together.
            // It gives row 0 as #..#. and row 1 as .#..#, shifted from row to row, so a pixel put
            // in the wrong row or column shows up.
            const bool dark = (c * 7 + r * 3) % 5 < 2 || c == r;
            const unsigned v = dark ? 0 : max;
            switch (colour) {
            case 0: p.pixels.push_back({v}); break;
            case 2: p.pixels.push_back({v, v, v}); break;
            case 3: p.pixels.push_back({dark ? 1u : 0u}); break;
            // Full alpha, so that the pattern alone decides whether a pixel is in the set.
            case 4: p.pixels.push_back({v, max}); break;
            default: p.pixels.push_back({v, v, v, max}); break;
            }
        }
    return p;
}

// The drawing that patterned() stores, whatever its colour type and depth, computed from the size
// alone.
std::vector<std::string> pattern_rows(int width, int height) {
    std::vector<std::string> rows;
    for (int r = 0; r < height; ++r) {
        std::string row;
        for (int c = 0; c < width; ++c) row += (c * 7 + r * 3) % 5 < 2 || c == r ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Reads each picture from two writers. A failure with libpng's file alone or with the handmade
// file alone points at a writer; a failure with both points at the reader.
TEST(Png, InterlacedPassesPutEachPixelInItsPlace) {
    struct Format {
        int colour, depth;
    };
    // Pairs of colour type and depth, chosen so that pixels of less than a byte, of one byte and
    // of several bytes are each put in place.
    const Format formats[] = {{0, 1},  {0, 4}, {0, 8}, {0, 16}, {2, 8},
                              {2, 16}, {3, 2}, {4, 8}, {6, 16}};
    // Small sizes leave some of the seven passes empty.
    const int sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {3, 2}, {8, 8}, {13, 11}, {33, 17}};
    for (const Format& f : formats)
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(f.colour) + "/" + std::to_string(f.depth) + " " +
                         std::to_string(size[0]) + "x" + std::to_string(size[1]));
            const PngPicture p = patterned(f.colour, f.depth, size[0], size[1]);
            // Passes laid out by libpng, and from the format's table of them.
            expect_picture(kind::png, libpng_file(p, true), pattern_rows(size[0], size[1]));
            // The handmade file uses filter type 0 throughout, so it differs from libpng's in more
            // than the origin of its pass table.
            expect_picture(kind::png, png_file(p, true), pattern_rows(size[0], size[1]));
        }
}

// A picture drawn row by row from the top, '#' dark, '.' white.
PngPicture drawn(int colour, int depth, const std::vector<std::string>& rows) {
    // White for the given depth, as in patterned(). The width is taken from the first row, so
    // there must be a row, and the others must be as long.
    const unsigned max = (1u << depth) - 1;
    PngPicture p{colour, depth, static_cast<int>(rows[0].size()), {}};
    if (colour == 3) p.palette = {{255, 255, 255}, {0, 0, 0}};
    for (const std::string& row : rows)
        for (char c : row) {
            const unsigned v = c == '#' ? 0 : max;
            switch (colour) {
            case 0: p.pixels.push_back({v}); break;
            case 2: p.pixels.push_back({v, v, v}); break;
            case 3: p.pixels.push_back({c == '#' ? 1u : 0u}); break;
            case 4: p.pixels.push_back({v, max}); break;
            default: p.pixels.push_back({v, v, v, max}); break;
            }
        }
    return p;
}

// White rows are passed over without a look at each pixel, by their bytes:
// a dark pixel in the last, partly filled byte of a row, or in a row that
// repeats the bytes of a white row of fewer pixels (the interlaced pass rows
// of 2 and then 5 pixels at 1 bit, both 0xC0), is found all the same.
TEST(Png, WhiteRowsArePassedOverAndNoDarkPixelWithThem) {
    // Nine columns at 1 bit leave the last pixel alone in a second byte, and row 5 is dark just
    // there. When interlaced, the fourth pass ends with columns 2 and 6 of row 8, both white: 11,
    // padded to 0xC0. The fifth pass then starts with columns 0, 2, 4, 6, 8 of row 2, which are
    // ..###: 11000, padded to 0xC0 as well.
    const std::vector<std::string> rows = {
        ".........", ".........", "....#.#.#", ".........", ".........",
        "........#", "#........", ".........", "...#.....",
    };
    const int formats[][2] = {{0, 1},  {0, 2}, {0, 8}, {0, 16}, {2, 8},
                              {2, 16}, {3, 1}, {3, 8}, {4, 8},  {6, 16}};
    for (const auto& f : formats)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(f[0]) + "/" + std::to_string(f[1]) +
                         (interlaced ? ", interlaced" : ""));
            const PngPicture p = drawn(f[0], f[1], rows);
            expect_picture(kind::png, png_file(p, interlaced), rows);
            expect_picture(kind::png, libpng_file(p, interlaced), rows);
        }
}

// Each file is a valid one with a single thing changed, so the report can be traced to that
// change. The messages after "The PNG data is damaged" carry the name of the chunk at fault where
// there is one.
TEST(Png, BrokenFilesAreReported) {
    const PngPicture grey = patterned(0, 8, 6, 4);
    const std::string whole = png_file(grey);
    // Signature and header of the 6 x 4 grey picture, 33 bytes, to which the cases add chunks of
    // their own.
    const std::string head = png_signature + ihdr(6, 4, 8, 0, 0);
    const std::string data = deflated(png_data(grey, false));
    // The CRC of IHDR takes bytes 29 to 32 of the file: before it come 8 bytes of signature, 4 of
    // length, 4 of type and 13 of data. One flipped bit is enough.
    std::string bad_crc = whole;
    bad_crc[29] ^= 1;  // the last byte of the IHDR CRC
    // The first byte is changed before chunk() computes the CRC, so the chunk itself is intact and
    // the complaint has to come from zlib.
    std::string bad_data = data;
    bad_data[0] = 0x79;  // not a zlib header
    // The palette has the entries 0 and 1, and the third pixel asks for 2.
    const PngPicture indices{3, 8, 3, {{0}, {1}, {2}}, {{0, 0, 0}, {255, 255, 255}}};
    struct Case {
        const char* what;
        Bytes bytes;
        std::string report;
    };
    // The limit on the width is one of bytes: 8 x 1024 x 1024 x 8 pixels of 1 bit fill a row of
    // exactly 8 MiB and pass, one pixel more needs another byte and is refused. The header alone
    // also settles 4000000 x 2147483647 = 8589934588000000 pixels. Twelve bytes of data are too
    // few for the 6 x 4 picture, whose four scanlines of 7 bytes need 28.
    const Case cases[] = {
        {"nothing", "", "The file does not start with the PNG signature"},
        {"another signature", "\x89PNG\r\n\x1a\r" + whole.substr(8),
         "The file does not start with the PNG signature"},
        {"the signature alone", png_signature, "The file ends before the first row of pixels"},
        {"cut in the header", whole.substr(0, 20), "The file ends before the first row of pixels"},
        {"cut in the rows", whole.substr(0, 45), "The file ends before the last row of pixels"},
        {"no end chunk", head + chunk("IDAT", data), "The file ends before its end chunk"},
        {"an IHDR CRC error", bad_crc, "The PNG data is damaged: IHDR: CRC error"},
        {"width zero", png_signature + ihdr(0, 4, 8, 0, 0) + whole.substr(33),
         "The PNG data is damaged: Invalid IHDR data"},
        {"bit depth 3", png_signature + ihdr(6, 4, 3, 0, 0) + whole.substr(33),
         "The PNG data is damaged: Invalid IHDR data"},
        {"no pixel data", head + chunk("IEND", ""), "The PNG data is damaged: IEND: out of place"},
        {"too little pixel data",
         head + chunk("IDAT", deflated(std::string(12, '\0'))) + chunk("IEND", ""),
         "The PNG data is damaged: Not enough image data"},
        {"pixel data not in zlib form", head + chunk("IDAT", bad_data) + chunk("IEND", ""),
         "The PNG data is damaged: IDAT: incorrect header check"},
        {"an unknown critical chunk",
         head + chunk("QUUX", "x") + chunk("IDAT", data) + chunk("IEND", ""),
         "The PNG data is damaged: QUUX: unhandled critical chunk"},
        {"palette without PLTE",
         png_signature + ihdr(6, 4, 8, 3, 0) + chunk("IDAT", data) + chunk("IEND", ""),
         "The PNG data is damaged: IDAT: Missing PLTE before IDAT"},
        {"an index past the palette", png_file(indices),
         "A pixel has an index outside the palette"},
        {"rows of more than 8 MiB",
         png_signature + ihdr(0x7fffffff, 1, 16, 6, 0) + chunk("IDAT", data) + chunk("IEND", ""),
         "The picture is too wide to be read"},
        {"a row of 8 MiB and one byte",
         png_signature + ihdr(8 * 1024 * 1024 * 8 + 1, 1, 1, 0, 0) + chunk("IDAT", data) +
             chunk("IEND", ""),
         "The picture is too wide to be read"},
        {"a row of 8 MiB is read",
         png_signature + ihdr(8 * 1024 * 1024 * 8, 1, 1, 0, 0) + chunk("IDAT", data) +
             chunk("IEND", ""),
         "The PNG data is damaged: Not enough image data"},
        {"10^9 x 10^9", png_signature + ihdr(1000000000, 1000000000, 1, 0, 0) + chunk("IDAT", data),
         "The picture is too wide to be read"},
        // Rows that fit, of a picture of more pixels than a set holds: refused
        // from its header.
        {"4 x 10^6 by 2^31 - 1",
         png_signature + ihdr(4000000, 0x7fffffff, 1, 0, 1) + chunk("IDAT", data) +
             chunk("IEND", ""),
         "Its 8589934588000000 pixels could make more than the 2147483647 cells a set holds"},
        // Of a picture the file does not hold: ends at once.
        {"4 x 10^6 by 500",
         png_signature + ihdr(4000000, 500, 1, 0, 1) + chunk("IDAT", data) + chunk("IEND", ""),
         "The PNG data is damaged: Not enough image data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_report(kind::png, c.bytes, "PNG picture", c.report);
    }
}

// Puts doubtful optional chunks between the header and the pixels and expects the same squares,
// nothing printed and nothing on standard error.
TEST(Png, AncillaryChunksAndDamageInThemChangeNothing) {
    const PngPicture p = patterned(2, 8, 5, 3);
    const std::string full = png_file(p);
    // find() gives the place of the type; the chunk begins 4 bytes earlier, with its length, and
    // the extra chunks must go in before that.
    const std::size_t idat = full.find("IDAT") - 4;
    std::string damaged_text = chunk("tEXt", "Comment\0hi"s);
    // The last byte of a chunk belongs to its CRC, so the text stays as it was and just its check
    // fails.
    damaged_text[damaged_text.size() - 1] ^= 1;  // its CRC
    const std::string extras = chunk("gAMA", be32(100000)) + chunk("iCCP", "junk") +
                               chunk("sRGB", std::string(1, '\0')) + chunk("prIv", "x") +
                               damaged_text + chunk("tIME", "bad");
    expect_picture(kind::png, full.substr(0, idat) + extras + full.substr(idat),
                   pattern_rows(5, 3));
    // What follows the end chunk is not read.
    expect_picture(kind::png, full + "trailing bytes", pattern_rows(5, 3));
}

// ---------------------------------------------------------------------------
// NumPy arrays.

std::string npy_file(int version, const std::string& header, const std::string& data) {
    // The magic is followed by the major version and the minor version 0.
    std::string out = "\x93NUMPY"s + static_cast<char>(version) + '\0';
    const std::size_t n = header.size();
    // The length of the header comes low byte first, in two bytes for version 1 and in four for
    // later ones, where the upper two are written as zero. Headers given here must therefore be
    // shorter than 65536 bytes. No padding is added, so the array starts right after the text, at
    // whatever offset that is.
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8 & 0xFF);
    if (version > 1) out += std::string(2, '\0');
    return out + header + data;
}

// Like expect_picture(), but for any number of axes. The expected corners must be listed in
// increasing order, as they are compared as text with the ordered rows of the set.
void expect_array(const Bytes& bytes, int n, const Corners& expected) {
    const Reading r = read_file(kind::npy, bytes);
    ASSERT_TRUE(r.ok) << r.printed;
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.made.embedding, n);
    EXPECT_EQ(text_of(corners_of(r.made)), text_of(expected));
}

// The mirror image of be32(): least significant byte first, as arrays declared with '<' store
// their elements.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

TEST(Npy, HeadersAndElementsByHand) {
    struct Case {
        const char* what;
        Bytes bytes;
        int n;
        Corners expected;
    };
    // Copied from real floats, because the data type '=f4' means the order of the machine that
    // reads the file, and bytes written out by hand would fit one order alone.
    const float minus_zero_and_one[] = {-0.0f, 1.0f};
    const std::string native_floats(reinterpret_cast<const char*>(minus_zero_and_one), 8);
    // In order: zero, minus zero, a NaN, infinity, the smallest subnormals of both signs, another
    // NaN, minus infinity and 1. Elements 3, 4, 5, 7 and 8 are neither zero nor NaN and so give
    // cubes.
    const std::string f4 = le32(0) + le32(0x80000000) + le32(0x7fc00000) + le32(0x7f800000) +
                           le32(0x00000001) + le32(0x80000001) + le32(0x7f800001) +
                           le32(0xff800000) + le32(0x3f800000);
    // In the 2 x 3 Fortran array the file holds 1, 0, 0, 256, 2, 0 with axis 0 running fastest:
    // the non-zero ones are elements 0, 3 and 4, which stand at (0,0), (1,1) and (0,2). Listed in
    // the order of the set they are (0,0), (0,2), (1,1).
    const Case cases[] = {
        {"one axis",
         npy_file(1, "{'descr': '|u1', 'fortran_order': False, 'shape': (3,), }\n", "\0\5\0"s),
         1,
         {{1}}},
        {"float32: zeros of both signs and NaNs are out, infinities and subnormals in",
         npy_file(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (9,)}", f4),
         1,
         {{3}, {4}, {5}, {7}, {8}}},
        {"float16 big-endian",
         npy_file(2, "{'descr': '>f2', 'fortran_order': False, 'shape': (6,)}",
                  "\x80\x00\x7c\x01\x7e\x00\x7c\x00\x00\x01\xfc\x00"s),
         1,
         {{3}, {4}, {5}}},
        {"float64 little-endian",
         npy_file(3, "{'descr': '<f8', 'fortran_order': False, 'shape': (4,)}",
                  "\0\0\0\0\0\0\0\x80"
                  "\1\0\0\0\0\0\xf0\x7f"
                  "\0\0\0\0\0\0\xf0\x7f"
                  "\0\0\0\0\0\0\0\0"s),
         1,
         {{2}}},
        {"Fortran order, 2 x 3",
         npy_file(1, "{'descr': '<i2', 'fortran_order': True, 'shape': (2, 3)}",
                  "\1\0\0\0\0\0\0\1\2\0\0\0"s),
         2,
         {{0, 0}, {0, 2}, {1, 1}}},
        {"keys in another order, double quotes, no trailing comma or line end",
         npy_file(1, "{\"shape\":(2,2),\"fortran_order\":False,\"descr\":\"b1\"}", "\0\1\1\0"s),
         2,
         {{0, 1}, {1, 0}}},
        {"a key given twice keeps its last value",
         npy_file(1, "{'descr': '<u2', 'shape': (5,), 'fortran_order': False, 'shape': (2,)}",
                  "\0\0\0\1"s),
         1,
         {{1}}},
        {"keys and data type written with Python's escapes",
         npy_file(1, "{'\\x64escr': '\\074u1', 'fortran\\u005forder': False, 'sha\\160e': (2,)}",
                  "\0\1"s),
         1,
         {{1}}},
        {"the byte order of the machine",
         npy_file(1, "{'descr': '=f4', 'fortran_order': False, 'shape': (2,)}", native_floats),
         1,
         {{1}}},
        {"the long integers of Python 2",
         npy_file(1, "{'descr': '<u1', 'fortran_order': False, 'shape': (2L, 1L), }", "\1\1"s),
         2,
         {{0, 0}, {1, 0}}},
        {"an axis of length 0 is the empty set of its embedding number",
         npy_file(1, "{'descr': '<u1', 'fortran_order': False, 'shape': (2, 0, 3)}", ""),
         3,
         {}},
        {"bytes after the array are not read",
         npy_file(1, "{'descr': '<u1', 'fortran_order': False, 'shape': (1,)}", "\1trailing"),
         1,
         {{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_array(c.bytes, c.n, c.expected);
    }
}

// Covers the file from front to back: magic, version, length of the header, its syntax, its keys,
// the value of each key and at last the elements.
TEST(Npy, BrokenArraysAreReported) {
    // Wraps a dictionary as a version 1 file. The data is empty by default, since most cases are
    // refused before an element is read.
    auto v1 = [](const std::string& dict, const std::string& data = std::string()) {
        return npy_file(1, dict, data);
    };
    const std::string keys =
        "The header does not hold exactly the keys 'descr', 'fortran_order' and 'shape'";
    const std::string header_cut = "The file ends before the end of the header";
    struct Case {
        Bytes bytes;
        std::string what;
    };
    // The length of a version 2 header is checked at its limit: 00 00 10 00, low byte first, is
    // 1048576 and passes, so the file is then found to be cut short, while 01 00 10 00 is one more
    // and is refused. Sizes follow the same steps as in Netpbm: 2147483648 is too large, and a
    // number beyond 64 bits has a report of its own unless it is negative, when the shape is no
    // tuple of sizes.
    const Case cases[] = {
        {"", "The file does not start with the NumPy magic"},
        {"\x93NUMPX\x01\x00", "The file does not start with the NumPy magic"},
        {"\x93NUMPY\x01", header_cut},
        {"\x93NUMPY\x04\x00\x10\x00"s, "The format version 4.0 is not supported"},
        {"\x93NUMPY\x01\x01\x10\x00"s, "The format version 1.1 is not supported"},
        {"\x93NUMPY\x02\x00\x10\x00"s, header_cut},
        {"\x93NUMPY\x02\x00\x00\x00\x10\x00{'descr'"s, header_cut},
        {"\x93NUMPY\x02\x00\x01\x00\x10\x00{'descr'"s, "The header is longer than 1 MiB"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (2,)"),
         "The header is not a dictionary literal"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (2,)} x"),
         "The header is not a dictionary literal"},
        {v1("['descr', '<u1']"), "The header is not a dictionary literal"},
        {v1("{'descr': '<u1' 'fortran_order': False, 'shape': (2,)}"),
         "The header is not a dictionary literal"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (2,),, }"),
         "The header is not a dictionary literal"},
        {v1(std::string(100, '(')), "The header is not a dictionary literal"},
        {v1("{'descr': '<u1', 'fortran_order': False}"), keys},
        {v1("{'descr': '<u1', 'fortran_order': False, '\\shape': (2,)}"), keys},
        {v1("{'descr': '<u1', 'fortran_order': False, 'sh\\N{LATIN SMALL LETTER A}pe': (2,)}"),
         "The header is not a dictionary literal"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (02,)}"),
         "The header is not a dictionary literal"},
        {npy_file(3, "{'descr': '<u1', 'fortran_order': False, 'shape': (2L,)}", "\1\1"),
         "The header is not a dictionary literal"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (2,), 'extra': 1}"), keys},
        {v1("{'descr': '<u1', 'fortran_order': False, 3: (2,)}"), keys},
        {v1("{'descr': '<c16', 'fortran_order': False, 'shape': (2,)}"),
         "The data type '<c16' is not supported"},
        {v1("{'descr': '|O', 'fortran_order': False, 'shape': (2,)}"),
         "The data type '|O' is not supported"},
        {v1("{'descr': '<U8', 'fortran_order': False, 'shape': (2,)}"),
         "The data type '<U8' is not supported"},
        {v1("{'descr': '<M8[ns]', 'fortran_order': False, 'shape': (2,)}"),
         "The data type '<M8[ns]' is not supported"},
        {v1("{'descr': '<f16', 'fortran_order': False, 'shape': (2,)}"),
         "The data type '<f16' is not supported"},
        {v1("{'descr': '<i3', 'fortran_order': False, 'shape': (2,)}"),
         "The data type '<i3' is not supported"},
        {v1("{'descr': 'it\\'s\\n', 'fortran_order': False, 'shape': (2,)}"),
         "The data type 'it?s?' is not supported"},
        {v1("{'descr': [('a', '<u1')], 'fortran_order': False, 'shape': (2,)}"),
         "The structured data type is not supported"},
        {v1("{'descr': 8, 'fortran_order': False, 'shape': (2,)}"),
         "The data type is not a string"},
        {v1("{'descr': '<u1', 'fortran_order': 0, 'shape': (2,)}"),
         "The fortran_order is not True or False"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': ()}"), "The array has no axes"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (2)}"),
         "The shape is not a tuple of sizes"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': [2]}"),
         "The shape is not a tuple of sizes"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (2, -1)}"),
         "The shape is not a tuple of sizes"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (2, 'x')}"),
         "The shape is not a tuple of sizes"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (2147483648,)}"),
         "The array is too large"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (18446744073709551615,)}"),
         "The array is too large"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (18446744073709551617,)}"),
         "A size of the shape does not fit 64 bits"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (1, -18446744073709551616)}"),
         "The shape is not a tuple of sizes"},
        {v1("{'descr': '<u8', 'fortran_order': False, 'shape': (2147483647, 2147483647, 2)}"),
         "The array is too large"},
        {v1("{'descr': '<u1', 'fortran_order': False, 'shape': (3,)}", "\1\1"),
         "The file ends before the last element of the array"},
        // A shape far beyond the file costs no more than the file.
        {v1("{'descr': '<u1', 'fortran_order': True, 'shape': (1000000000, 1000000000)}", "x"),
         "The file ends before the last element of the array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        expect_report(kind::npy, c.bytes, "NumPy array", c.what);
    }
}

// ---------------------------------------------------------------------------
// Files written by /usr/bin/python3 with numpy and Pillow.

// Runs a Python script with arguments; its standard output, or a failure.
std::string run_python(const std::string& script, const std::vector<std::string>& args) {
    // The qualified name picks the helper of the test library; unqualified, the function would
    // call itself.
    const vormeltest::ProcessResult r = vormeltest::run_python(script, args);
    // These are not fatal checks, since those can stand just in functions that return nothing. The
    // output is returned even after a failure, and the callers notice missing lines by counting.
    EXPECT_EQ(r.starterror, "") << vormeltest::test_python
                                << " is missing: install python3, python3-numpy and python3-pil";
    EXPECT_EQ(r.exitstatus, 0) << "the script failed (python3-numpy and python3-pil needed):\n"
                               << r.out << r.err;
    return r.out;
}

// Opened in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, which then fails in the reader.
Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes one .npy per argument "name:dtype:order:version:shape" and prints,
// per file, its name and the indices of its elements in the set by numpy's
// own tests (non-zero and not NaN), in C order.
const char* const numpy_writer = R"(
import sys, os
import numpy as np
out = sys.argv[1]
for wanted in sys.argv[2:]:
    name, dtype, order, version, shape = wanted.split(':')
    shape = tuple(int(s) for s in shape.split(','))
    n = int(np.prod(shape))
    k = np.arange(n)
    dt = np.dtype(dtype)
    if dt.kind == 'b':
        a = (k * 5 % 3 == 0)
    elif dt.kind == 'f':
        pool = np.array([0.0, -0.0, np.nan, 1.5, -np.inf, 1e-7, 0.0, -3.0, np.inf, 0.0],
                        dtype=dt)
        a = pool[k * 7 % len(pool)]
    elif dt.kind == 'i':
        a = ((k * 7 % 5) - 2) * 2 ** (8 * dt.itemsize - 3)
    else:
        a = (k * 7 % 4) * 2 ** (8 * dt.itemsize - 2)
    a = np.asarray(a, dtype=dt).reshape(shape)
    if order == 'F':
        a = np.asfortranarray(a)
        assert len(shape) == 1 or n == 0 or not a.flags.c_contiguous
    with open(os.path.join(out, name), 'wb') as f:
        np.lib.format.write_array(f, a, version=(int(version), 0))
    on = (a != 0) & ~np.isnan(a) if dt.kind == 'f' else (a != 0)
    print(name, ' '.join(','.join(str(i) for i in idx) for idx in np.argwhere(on)))
)";

// Lets numpy write 21 data types x 5 shapes x 2 orders = 210 files and compares the cubes with the
// indices numpy itself finds. The shape with a 0 among its sizes covers arrays without elements.
TEST(Npy, ArraysWrittenByNumpyGiveTheirElements) {
    std::vector<std::string> arrays;
    const char* dtypes[] = {"|b1", "|i1", "|u1", "<i2", ">i2", "<u2", ">u2",
                            "<i4", ">i4", "<u4", ">u4", "<i8", ">i8", "<u8",
                            ">u8", "<f2", ">f2", "<f4", ">f4", "<f8", ">f8"};
    const char* shapes[] = {"7", "3,5", "2,3,4", "2,1,3,2", "4,0,2"};
    int count = 0;
    for (const char* dtype : dtypes)
        for (const char* shape : shapes)
            for (const char* order : {"C", "F"}) {
                // Runs through the format versions 1, 2, 3 in turn. A data type takes ten files in
                // a row, so it is met in each version.
                const int version = 1 + count % 3;
                arrays.push_back("a" + std::to_string(count++) + ".npy:" + dtype + ":" + order +
                                 ":" + std::to_string(version) + ":" + shape);
            }
    const std::string dir = vormeltest::make_temp_dir("vormel_npy");
    std::vector<std::string> args = {dir};
    args.insert(args.end(), arrays.begin(), arrays.end());
    std::istringstream listing(run_python(numpy_writer, args));
    std::map<std::string, std::string> seen;
    // Splits at the first space: the name before it, the indices after it. For an array with no
    // element in the set the script still prints the space, so the rest is an empty string and not
    // a failed search.
    for (std::string line; std::getline(listing, line);)
        seen[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    // Stops here when the script failed or left files out, before the loop reads files that do not
    // exist.
    ASSERT_EQ(seen.size(), arrays.size());
    for (const std::string& array : arrays) {
        SCOPED_TRACE(array);
        // The description is name:dtype:order:version:shape, so the name ends at the first colon
        // and the shape begins after the last one.
        const std::string name = array.substr(0, array.find(':'));
        const std::string shape = array.substr(array.rfind(':') + 1);
        // The axes are one more than the commas of the shape: 2,3,4 has two commas and three axes.
        const int axes = static_cast<int>(std::count(shape.begin(), shape.end(), ',')) + 1;
        const Reading r = read_file(kind::npy, file_bytes(dir + "/" + name));
        // Removed before the fatal check, so a refused file does not stay behind itself.
        std::remove((dir + "/" + name).c_str());
        ASSERT_TRUE(r.ok) << r.printed;
        EXPECT_EQ(r.made.embedding, axes);
        std::string got;
        // numpy lists its indices with axis 0 slowest, the order of the rows of a set, so the two
        // texts can be compared directly, also for files stored in Fortran order.
        for (const std::vector<int>& c : corners_of(r.made)) {
            if (!got.empty()) got += ' ';
            for (std::size_t a = 0; a < c.size(); ++a) got += (a ? "," : "") + std::to_string(c[a]);
        }
        EXPECT_EQ(got, seen[name]);
    }
    // Succeeds on an empty directory alone, which is why the files are removed one by one in the
    // loop.
    rmdir(dir.c_str());
}

// Draws with Pillow (a gradient, antialiased shapes and text, partial
// transparency), saves the drawing as PNG in several modes, and for each the
// pixels in the set by the rule, computed on the stored samples, as PGM and
// as PBM.
const char* const drawing_writer = R"(
import sys, os
import numpy as np
from PIL import Image, ImageDraw, ImageFont
out = sys.argv[1]
W, H = 160, 96
big = Image.new('RGBA', (4 * W, 4 * H), (255, 255, 255, 0))
d = ImageDraw.Draw(big)
for x in range(4 * W):
    v = x * 255 // (4 * W)
    d.line([(x, 0), (x, 4 * H)], fill=(v, 160, 200, 255 - v))
d.ellipse([40, 40, 300, 260], fill=(20, 30, 40, 255), outline=(200, 10, 10, 200), width=12)
d.polygon([(350, 20), (620, 120), (400, 360)], fill=(120, 140, 60, 100))
big = big.resize((W, H), Image.LANCZOS)
d = ImageDraw.Draw(big)
try:
    font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 22)
except OSError:
    font = ImageFont.load_default()
d.text((8, 60), 'vormel 42', font=font, fill=(0, 0, 0, 255))
variants = {
    'rgba': big,
    'rgb': big.convert('RGB'),
    'la': big.convert('LA'),
    'grey': big.convert('L'),
    'palette': big.quantize(colors=24),
    'grey16': Image.fromarray((np.asarray(big.convert('L'), dtype=np.int64) * 257 - 50).clip(0, 65535).astype(np.uint16)),
}
for name, im in variants.items():
    png = os.path.join(out, name + '.png')
    im.save(png)
    back = Image.open(png)
    back.load()
    if back.mode == 'P':
        a = np.asarray(back.convert('RGBA'), dtype=np.int64)
        maxv = 255
    elif back.mode in ('I', 'I;16'):
        a = np.asarray(back, dtype=np.int64)[:, :, None]
        maxv = 65535
    else:
        a = np.asarray(back, dtype=np.int64)
        if a.ndim == 2:
            a = a[:, :, None]
        maxv = 255
    ch = a.shape[2]
    if ch in (1, 2):
        r = g = b = a[:, :, 0]
    else:
        r, g, b = a[:, :, 0], a[:, :, 1], a[:, :, 2]
    alpha = a[:, :, ch - 1] if ch in (2, 4) else np.full(r.shape, maxv)
    inside = (2 * alpha >= maxv) & (299 * r + 587 * g + 114 * b < 500 * maxv)
    Image.fromarray(np.where(inside, 0, 255).astype(np.uint8), 'L').save(os.path.join(out, name + '.pgm'))
    Image.fromarray(~inside).convert('1').save(os.path.join(out, name + '.pbm'))
    print(name, back.mode, int(inside.sum()), inside.size)
)";

// Files of every kind not read, as Pillow, gzip and zipfile write them.
const char* const unread_writer = R"(
import gzip, os, sys, zipfile
from PIL import Image
out = sys.argv[1]
im = Image.new('RGB', (8, 8), (0, 0, 0))
for name, form in [('a.gif', 'GIF'), ('a.bmp', 'BMP'), ('a.webp', 'WEBP')]:
    im.save(os.path.join(out, name), form)
with gzip.open(os.path.join(out, 'a.gz'), 'wb') as f:
    f.write(b'Type of set : R\nSpace Dimension : 1\n(0)\n')
with zipfile.ZipFile(os.path.join(out, 'a.zip'), 'w') as z:
    z.writestr('a.txt', 'Type of set : R\nSpace Dimension : 1\n(0)\n')
zipfile.ZipFile(os.path.join(out, 'empty.zip'), 'w').close()
)";

// Confirms the handmade signatures of the table above on files from real writers, among them a zip
// archive without entries.
TEST(RealPictures, KindsNotReadAreToldFromRealFiles) {
    const std::string dir = vormeltest::make_temp_dir("vormel_unread");
    run_python(unread_writer, {dir});
    const std::map<std::string, std::string> expected = {
        {"a.gif", "GIF picture"},         {"a.bmp", "BMP picture"}, {"a.webp", "WebP picture"},
        {"a.gz", "gzip-compressed file"}, {"a.zip", "zip archive"}, {"empty.zip", "zip archive"},
    };
    for (const auto& [name, kind] : expected) {
        const Bytes bytes = file_bytes(dir + "/" + name);
        const auto* first = reinterpret_cast<const unsigned char*>(bytes.data());
        // Sixteen bytes are more than the longest signature needs: WebP is recognised by its
        // twelfth. A shorter file is passed with its own length.
        const std::size_t count = std::min<std::size_t>(bytes.size(), 16);
        EXPECT_STREQ(vormel::grid_file::unread_kind(first, count), kind.c_str()) << name;
        // To the sniffer these files are text; it is unread_kind() that tells them from a real set
        // file.
        EXPECT_EQ(vormel::grid_file::sniff(first, count), kind::text) << name;
    }
    std::filesystem::remove_all(dir);
}

// The script applies the rule for dark pixels to the samples read back from its PNG and writes the
// outcome as PGM and PBM. The three files must give the same cubes, so the rule of the reader is
// compared with an independent computation.
TEST(RealPictures, ADrawingInPngPgmAndPbmGivesTheSameCubes) {
    const std::string dir = vormeltest::make_temp_dir("vormel_drawing");
    std::istringstream listing(run_python(drawing_writer, {dir}));
    int variants = 0;
    // Reads by words, as neither the name nor the mode contains a space; the loop ends with the
    // listing.
    for (std::string name, mode; listing >> name >> mode;) {
        std::size_t in_set = 0, all = 0;
        listing >> in_set >> all;
        SCOPED_TRACE(name + " (" + mode + ")");
        ++variants;
        // A drawing, not a blank: some pixels in, most out.
        EXPECT_GT(in_set, all / 20);
        // Together with the line above, this asks for more than a twentieth of the pixels on
        // either side: of 160 x 96 = 15360 pixels, at least 769 in the set and at least 769 out of
        // it.
        EXPECT_LT(in_set, all - all / 20);
        std::vector<Corners> forms;
        for (const char* extension : {".png", ".pgm", ".pbm"}) {
            const std::string path = dir + "/" + name + extension;
            const Bytes bytes = file_bytes(path);
            std::remove(path.c_str());
            // The kind comes from the content, as for a user's file, and not from the extension
            // the loop knows.
            const kind k =
                vormel::grid_file::sniff(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         std::min<std::size_t>(bytes.size(), 8));
            EXPECT_NE(k, kind::text) << extension;
            const Reading r = read_file(k, bytes);
            ASSERT_TRUE(r.ok) << extension << r.printed;
            // Kept in the order of the extensions: 0 is the PNG, 1 the PGM and 2 the PBM.
            forms.push_back(corners_of(r.made));
        }
        // One cube for each pixel the script counted, so agreement of three equally wrong readings
        // is ruled out.
        EXPECT_EQ(forms[0].size(), in_set);
        EXPECT_EQ(text_of(forms[0]), text_of(forms[1])) << "PNG and PGM";
        EXPECT_EQ(text_of(forms[0]), text_of(forms[2])) << "PNG and PBM";
    }
    // The script has six variants; without this count, a script that printed nothing would pass
    // with no comparison made.
    EXPECT_EQ(variants, 6);
    rmdir(dir.c_str());
}

// ---------------------------------------------------------------------------
// Memory.

TEST(GridfileMemory, AFailedAllocationLeavesAsBadAlloc) {
    // Running out of memory is not a fault of the file: it must leave the reader as std::bad_alloc
    // and not turn into a report. This picture is 4096 x 4096 dark pixels, 512 bytes a row, so 2
    // MiB of data and far more cubes than the limit leaves room for.
    const Bytes pbm = "P4 4096 4096\n" + std::string(4096 * 512, '\xff');
    // A single row of 400000 bytes, which is already longer than the 262144 bytes allowed for one
    // request.
    PngPicture wide{0, 8, 400000, std::vector<Pixel>(400000, Pixel{0})};
    const Bytes png = png_file(wide);
    // 300000 elements, none of them zero, so each one asks for a cube.
    const Bytes npy = npy_file(1, "{'descr': '<u1', 'fortran_order': False, 'shape': (300000,)}",
                               std::string(300000, '\1'));
    const std::pair<kind, const Bytes*> files[] = {
        {kind::netpbm, &pbm}, {kind::png, &png}, {kind::npy, &npy}};
    for (const auto& [k, bytes] : files) {
        // The stream copies the whole file, so it is made before the limit is lowered; otherwise
        // the exception would come from the test itself.
        std::istringstream in(*bytes);
        CoutCapture out;
        // From here until the limit is lifted, a single request above 256 KiB fails, wherever it
        // is made. Smaller ones go through, so the decoder gets under way before it is stopped.
        allocation_limit = 256 * 1024;
        EXPECT_THROW(vormel::grid_file::read(in, k), std::bad_alloc);
        // Lifted straight after the call, before the captured text is fetched and compared.
        // EXPECT_THROW catches an exception of another type too, so this line is reached in that
        // case as well.
        allocation_limit = static_cast<std::size_t>(-1);
        // Nothing may have been printed, neither a report of a broken file nor a part of one.
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
