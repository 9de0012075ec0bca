/*
 * Checks a bitmap with a colour table and the BMP file it writes, down to single bytes. bytes_of
 * turns a bitmap into its file, which is then compared with literal bytes, with header fields
 * decoded by read16 and read32, or with the layout built by reference_bytes. Palette supplies
 * colour tables whose channels differ, so swapped channels show up. Refusals by modify_pixel are
 * printed on std::cout and caught by CoutRecorder. The last test has the Python library Pillow
 * decode a written file.
 */
#include "vrxbitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <unistd.h>

#include "bmp_reference.h"
#include "vormel_process.h"

namespace {

using vormeltest::Bytes;

// Sends std::cout into a RecordingBuf for the lifetime of the object.
class CoutRecorder {
public:
    // buf is declared before saved and is therefore built first, so the initializer of saved can
    // pass its address to rdbuf, which returns the previous buffer.
    vormeltest::RecordingBuf buf;
    CoutRecorder() : saved(std::cout.rdbuf(&buf)) {}
    // The old buffer is put back before buf is destroyed, since members go only after the
    // destructor body has run. Without this std::cout would keep a dangling pointer.
    ~CoutRecorder() { std::cout.rdbuf(saved); }

private:
    std::streambuf* saved;
};

Bytes bytes_of(const VRXbitmap& bitmap) {
    std::ostringstream out(std::ios::binary);
    bitmap.write(out);
    // str() returns a new string on each call, so it is kept in a variable: begin and end must
    // belong to the same string.
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

// Bytes are stored lowest first: 42 00 00 00 in hexadecimal gives 66. The wide type keeps a value
// with the top bit set positive, and at() throws on a file that is too short instead of reading
// past it.
long long read32(const Bytes& b, std::size_t at) {
    return static_cast<long long>(b.at(at)) | static_cast<long long>(b.at(at + 1)) << 8 |
           static_cast<long long>(b.at(at + 2)) << 16 | static_cast<long long>(b.at(at + 3)) << 24;
}

// Lowest byte first as well: 08 00 gives 8.
int read16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }

// The file of the bitmap as the format lays it out.
Bytes reference_bytes(const VRXbitmap& bm) {
    vormeltest::bmp_layout layout{bm.width, bm.height, {}, {}, {}, {}};
    layout.blue.assign(bm.blue, bm.blue + bm.colors);
    layout.green.assign(bm.green, bm.green + bm.colors);
    layout.red.assign(bm.red, bm.red + bm.colors);
    // The width is widened before the multiplication, so the pixel count cannot overflow int.
    layout.pixels.assign(bm.pixels, bm.pixels + static_cast<long long>(bm.width) * bm.height);
    return vormeltest::reference_bmp(layout);
}

// A palette of n entries whose three components differ from each other and
// from entry to entry.
struct Palette {
    std::vector<int> blue, green, red;
    // Entry 2 is blue 2, green 17, red 253. n must not exceed 256, or red would drop below 0.
    explicit Palette(int n) {
        for (int i = 0; i < n; ++i) {
            blue.push_back(i);
            green.push_back((i * 7 + 3) % 256);
            red.push_back(255 - i);
        }
    }
    // The bitmap copies the three arrays, so it can outlive the palette, as in
    // Palette(16).bitmap(...).
    VRXbitmap bitmap(int width, int height) const {
        return VRXbitmap(static_cast<int>(blue.size()), blue.data(), green.data(), red.data(),
                         width, height);
    }
};

TEST(DefaultBitmap, IsTwoColoursAndOneBlackPixel) {
    VRXbitmap bm;
    EXPECT_EQ(bm.colors, 2);
    EXPECT_EQ(bm.width, 1);
    EXPECT_EQ(bm.height, 1);
    EXPECT_EQ(bm.pixels[0], 0);
    for (const int* component : {bm.blue, bm.green, bm.red}) {
        EXPECT_EQ(component[0], 0);
        EXPECT_EQ(component[1], 255);
    }
}

TEST(DefaultBitmap, WritesTheSixtySixByteFile) {
    // The 66 bytes are 14 of file header, 40 of info header, 8 for two palette entries, and one
    // pixel padded to 4. The size 0x42 stands at offset 2, and 0x3E = 62 at offset 10 is where the
    // pixels begin.
    const Bytes expected = {0x42, 0x4D, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E,
                            0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                            0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(expected.size(), 66u);
    EXPECT_EQ(bytes_of(VRXbitmap()), expected);
}

TEST(Bitmap, ConstructorCopiesThePaletteAndClearsThePixels) {
    Palette palette(3);
    VRXbitmap bm = palette.bitmap(4, 2);
    EXPECT_NE(bm.blue, palette.blue.data());
    // A change to the source must not reach the bitmap, whose blue[0] stays 0. The other values
    // follow from the palette formulas: 2 * 7 + 3 = 17 and 255 - 1 = 254.
    palette.blue[0] = 99;
    EXPECT_EQ(bm.blue[0], 0);
    EXPECT_EQ(bm.green[2], 17);
    EXPECT_EQ(bm.red[1], 254);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bm.pixels[i], 0) << i;
}

TEST(BmpRows, ArePaddedToAMultipleOfFourBytes) {
    struct Row {
        int width, rowbytes;
    };
    // The widths lie on and around multiples of four: 3 and 4 both need 4 bytes, 5 already needs
    // 8.
    for (Row row : {Row{1, 4}, Row{3, 4}, Row{4, 4}, Row{5, 8}, Row{8, 8}, Row{9, 12}}) {
        SCOPED_TRACE(row.width);
        const int height = 2;
        VRXbitmap bm = Palette(16).bitmap(row.width, height);
        // Colours run from 1 to 15 and leave out 0, so a padding byte cannot pass for a pixel.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < row.width; ++x) bm.modify_pixel(1 + (x + y * row.width) % 15, x, y);
        const Bytes b = bytes_of(bm);
        // The pixels follow 54 header bytes and 4 bytes for each palette entry.
        const std::size_t offset = 54 + 4 * 16;
        ASSERT_EQ(b.size(), offset + static_cast<std::size_t>(row.rowbytes) * height);
        EXPECT_EQ(read32(b, 2), static_cast<long long>(b.size()));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < row.rowbytes; ++x) {
                // Row y starts at y * rowbytes in the file but at y * width in memory. Columns
                // past the width are padding and must be zero.
                const int expected = x < row.width ? bm.pixels[x + y * row.width] : 0;
                EXPECT_EQ(b[offset + y * row.rowbytes + x], expected) << x << "," << y;
            }
    }
}

TEST(BmpRows, WidthFourHasNoPaddingAndWidthFiveThreeBytes) {
    VRXbitmap four = Palette(8).bitmap(4, 1);
    VRXbitmap five = Palette(8).bitmap(5, 1);
    for (int x = 0; x < 4; ++x) four.modify_pixel(x + 1, x, 0);
    for (int x = 0; x < 5; ++x) five.modify_pixel(x + 1, x, 0);
    const Bytes b4 = bytes_of(four), b5 = bytes_of(five);
    const std::size_t offset = 54 + 4 * 8;
    EXPECT_EQ(Bytes(b4.begin() + offset, b4.end()), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(b5.begin() + offset, b5.end()), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(BmpHeader, OfTheTwentyNineColourPicture) {
    VRXbitmap bm = Palette(29).bitmap(161, 161);
    const Bytes b = bytes_of(bm);
    // The width 161 is padded to 164, giving 54 + 116 + 26404 = 26574 bytes. The pixels start at
    // 54 + 116 = 170, the value expected at offset 10.
    const long long filesize = 54 + 4 * 29 + 164 * 161;
    ASSERT_EQ(static_cast<long long>(b.size()), filesize);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(read32(b, 2), filesize);
    EXPECT_EQ(read32(b, 6), 0);
    EXPECT_EQ(read32(b, 10), 170);
    EXPECT_EQ(read32(b, 14), 40);
    EXPECT_EQ(read32(b, 18), 161);
    EXPECT_EQ(read32(b, 22), 161);
    EXPECT_EQ(read16(b, 26), 1);
    EXPECT_EQ(read16(b, 28), 8);
    // In a BMP header, zero at offset 30 means uncompressed, and the image size at 34 may then be
    // zero too.
    for (std::size_t at : {30u, 34u, 38u, 42u, 50u}) EXPECT_EQ(read32(b, at), 0) << at;
    EXPECT_EQ(read32(b, 46), 29);
    for (int i = 0; i < 29; ++i) {
        // A palette entry takes four bytes in the order blue, green, red, zero.
        EXPECT_EQ(b[54 + 4 * i], bm.blue[i]) << i;
        EXPECT_EQ(b[55 + 4 * i], bm.green[i]) << i;
        EXPECT_EQ(b[56 + 4 * i], bm.red[i]) << i;
        EXPECT_EQ(b[57 + 4 * i], 0) << i;
    }
}

TEST(BmpHeader, TwoHundredFiftySixColoursAreCountedAsZero) {
    const Bytes b = bytes_of(Palette(256).bitmap(3, 2));
    // For 8 bits per pixel, a colour count of zero stands for the full table of 256. The table
    // itself is still written, as the 1024 bytes in the pixel offset show.
    EXPECT_EQ(read32(b, 46), 0);
    EXPECT_EQ(read32(b, 10), 54 + 1024);
    EXPECT_EQ(read32(b, 2), 54 + 1024 + 2 * 4);
}

TEST(BmpPalette, ComponentsAboveTwoHundredFiftyFiveGiveTheirLowByte) {
    const int blue[] = {0, 256 + 7};
    const int green[] = {0, 511};
    const int red[] = {0, 0x1234};
    const Bytes b = bytes_of(VRXbitmap(2, blue, green, red, 1, 1));
    // Bytes 58 to 61 are the second palette entry, behind 54 header bytes and the first entry. 263
    // leaves 7, 511 leaves 0xFF and 0x1234 leaves 0x34.
    EXPECT_EQ(Bytes(b.begin() + 58, b.begin() + 62), (Bytes{7, 0xFF, 0x34, 0}));
}

TEST(ModifyPixel, ChecksColourThenColumnThenRow) {
    const std::string refusal = "Impossible to modify the pixel.\n";
    const std::string colours = refusal + " - This bitmat have 3 colors.\n";
    const std::string columns = refusal + " - The width of this bitmat is 4.\n";
    const std::string rows = refusal + " - The height of this bitmat is 2.\n";
    struct Case {
        int color, x, y;
        std::string printed;  // empty when the pixel is set
    };
    const Case cases[] = {
        {2, 1, 1, ""},       // colors - 1 is accepted
        {0, 3, 1, ""},       // the last column and row
        {3, 0, 0, colours},  // colour equal to colors
        {3, 4, 2, colours},  // only the first failing check speaks
        {1, 4, 0, columns},    {1, 4, 2, columns},    {1, 0, 2, rows},
        {-1, 0, 0, colours},   {-1, -1, -1, colours}, {INT_MIN, 0, 0, colours},
        {1, -1, 0, columns},   {1, -1, -1, columns},  {1, INT_MIN, 0, columns},
        {1, 0, -1, rows},      {1, 3, -1, rows},  // would be pixel 3 - 4 = -1 without the check
        {1, 0, INT_MIN, rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.color << " " << c.x << " " << c.y);
        // A fresh bitmap for each case, so a pixel set by one case cannot hide a wrong write in
        // the next.
        VRXbitmap bm = Palette(3).bitmap(4, 2);
        const std::vector<int> before(bm.pixels, bm.pixels + 8);
        int syncs;
        std::string printed;
        {
            // The recorder lives only in this block, so text and sync count are copied out before
            // its buffer is gone.
            CoutRecorder capture;
            bm.modify_pixel(c.color, c.x, c.y);
            printed = capture.buf.text;
            syncs = capture.buf.syncs;
        }
        EXPECT_EQ(printed, c.printed);
        std::vector<int> expected = before;
        if (c.printed.empty()) {
            // Case {2, 1, 1} sets pixel 1 + 4 * 1 = 5. Case {0, 3, 1} writes 0 over 0, so it can
            // only show that nothing is printed and no other pixel changes.
            expected[c.x + 4 * c.y] = c.color;
        } else {
            EXPECT_EQ(syncs, 2) << "each message line is flushed";
        }
        EXPECT_EQ(std::vector<int>(bm.pixels, bm.pixels + 8), expected);
    }
}

TEST(ModifyPixel, TheLastPixelEndsTheLastRowOfTheFile) {
    VRXbitmap bm = Palette(10).bitmap(5, 3);
    bm.modify_pixel(9, 4, 2);
    // Column 4 of row 2 is index 4 + 5 * 2 = 14, the last of 15.
    EXPECT_EQ(bm.pixels[14], 9);
    const Bytes b = bytes_of(bm);
    // 54 header bytes, 40 palette bytes and two rows of 8 put the last row at 110.
    const std::size_t last_row = 54 + 40 + 2 * 8;
    ASSERT_EQ(b.size(), last_row + 8);
    EXPECT_EQ(Bytes(b.begin() + last_row, b.end()), (Bytes{0, 0, 0, 0, 9, 0, 0, 0}));
    // Counting starts at 94, behind the palette, because the blue value of entry 9 is also a 9.
    EXPECT_EQ(std::count(b.begin() + 94, b.end(), 9), 1);
}

TEST(BitmapCopy, IsIndependentBothWays) {
    VRXbitmap original = Palette(4).bitmap(3, 2);
    original.modify_pixel(1, 0, 0);
    VRXbitmap copy(original);
    EXPECT_EQ(bytes_of(copy), bytes_of(original));
    EXPECT_NE(copy.pixels, original.pixels);
    EXPECT_NE(copy.blue, original.blue);
    EXPECT_NE(copy.green, original.green);
    EXPECT_NE(copy.red, original.red);

    // One pixel is changed on each side after the copy: index 1 in the original, then index 2 + 3
    // * 1 = 5 in the copy. Shared pixel arrays would show in the other object.
    original.modify_pixel(2, 1, 0);
    EXPECT_EQ(copy.pixels[1], 0);
    copy.modify_pixel(3, 2, 1);
    EXPECT_EQ(original.pixels[5], 0);
    EXPECT_EQ(copy.pixels[0], 1);
    EXPECT_EQ(original.pixels[1], 2);

    // The braces matter: with parentheses this line would declare a function instead of a bitmap.
    VRXbitmap copy_of_default{VRXbitmap()};
    EXPECT_EQ(bytes_of(copy_of_default), bytes_of(VRXbitmap()));
}

TEST(BmpWriter, MatchesTheByteByByteLayoutAcrossBufferSizes) {
    std::mt19937 random(12345);
    struct Size {
        int width, height;
    };
    // Narrow and tall pictures gather many rows per write; rows wider than
    // the writer's piece go one at a time.
    for (Size size : {Size{1, 1}, Size{2, 3}, Size{7, 5}, Size{1, 40000}, Size{3, 20000},
                      Size{16384, 3}, Size{16385, 4}, Size{70001, 2}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        VRXbitmap bm = Palette(29).bitmap(size.width, size.height);
        // Writing to pixels directly goes past the checks of modify_pixel, so the remainder by 29
        // keeps the colours inside the palette. The counter is as wide as the product it is
        // compared with.
        for (long long i = 0; i < static_cast<long long>(size.width) * size.height; ++i)
            bm.pixels[i] = static_cast<int>(random() % 29);
        EXPECT_TRUE(bytes_of(bm) == reference_bytes(bm));
    }
}

TEST(BmpWriter, NeitherFlushesNorSeeksAndStreamsReturnTheStream) {
    VRXbitmap bm = Palette(5).bitmap(6, 9);
    bm.modify_pixel(4, 5, 8);
    vormeltest::RecordingBuf buf;
    std::ostream out(&buf);
    std::ostream& returned = out << bm;
    // Returning the same stream is what lets further output be chained after the bitmap.
    EXPECT_EQ(&returned, &out);
    // A seek would fail on output that cannot be repositioned, such as a pipe, and flushing is
    // left to the caller.
    EXPECT_EQ(buf.syncs, 0);
    EXPECT_EQ(buf.seeks, 0);
    const Bytes expected = reference_bytes(bm);
    EXPECT_TRUE(Bytes(buf.text.begin(), buf.text.end()) == expected);
}

// A real decoder reads a file we wrote and reports its size and colours.
TEST(BmpDecoder, ReadsOurFileWithTheColoursWeWrote) {
    const int width = 5, height = 3;
    // Entries are read down the three arrays: colour 0 is red 10, green 20, blue 30. The channels
    // differ in most entries, so a swap changes the decoded text.
    const int blue[] = {30, 50, 128, 255, 0};
    const int green[] = {20, 100, 255, 255, 0};
    const int red[] = {10, 200, 0, 255, 7};
    VRXbitmap bm(5, blue, green, red, width, height);
    // Rows differ and none is a palindrome, so a flip in either direction shows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bm.modify_pixel((x + 2 * y) % 5, x, y);

    // The process id keeps test processes that run at the same time from overwriting each other's
    // picture.
    const std::string image =
        testing::TempDir() + "vrxbitmap_decoder_" + std::to_string(getpid()) + ".bmp";
    {
        // The stream closes at the end of this block, so buffered bytes have been written out
        // before the decoder opens the file.
        std::ofstream file(image, std::ios::binary);
        file << bm;
        ASSERT_TRUE(file.good()) << "cannot write " << image;
    }
    // The script leaves with status 3 and the word NO-PIL when Pillow is missing, which keeps that
    // case apart from a picture Pillow cannot read.
    const vormeltest::ProcessResult r = vormeltest::run_python(
        "import sys\n"
        "try:\n"
        "    from PIL import Image\n"
        "except ImportError as e:\n"
        "    print('NO-PIL', e)\n"
        "    sys.exit(3)\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.format, im.mode, im.size[0], im.size[1])\n"
        "rgb = im.convert('RGB')\n"
        "for y in range(im.size[1]):\n"
        "    print(' '.join('%d,%d,%d' % rgb.getpixel((x, y)) for x in "
        "range(im.size[0])))\n",
        {image});
    // The picture is deleted before the checks on the result, because a failing ASSERT returns
    // from the test at once.
    std::remove(image.c_str());
    const char* python = vormeltest::test_python;
    ASSERT_EQ(r.starterror, "")
        << python
        << " is missing: install python3 and python3-pil (apt-get install -y python3-pil)";
    // Both output streams are joined, so a Python traceback appears in the failure message, and
    // unexpected warnings make the final comparison fail.
    const std::string report = r.out + r.err;
    const int status = r.exitstatus;

    ASSERT_EQ(report.find("NO-PIL"), std::string::npos)
        << python << " cannot import PIL; install Debian's python3-pil "
        << "(apt-get install -y python3-pil). Decoder said: " << report;
    ASSERT_EQ(status, 0) << "the decoder failed on our file:\n" << report;

    // The decoder lists rows from the top; our row 0 is the bottom one.
    std::ostringstream expected;
    // P is Pillow's mode for pictures with a palette.
    expected << "BMP P " << width << " " << height << "\n";
    for (int row = 0; row < height; ++row) {
        // The first decoded row is y = 2 and the last is y = 0.
        const int y = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            // This repeats the formula used to set the pixels: row y = 0 holds colours 0 1 2 3 4
            // and row y = 2 holds 4 0 1 2 3.
            const int c = (x + 2 * y) % 5;
            expected << (x ? " " : "") << red[c] << "," << green[c] << "," << blue[c];
        }
        expected << "\n";
    }
    EXPECT_EQ(report, expected.str());
}

}  // namespace
