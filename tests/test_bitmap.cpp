// The program's picture of a byte a pixel: its BMP file against the layout
// written byte by byte, its PNG file as libpng reads it back, and the limit
// of the pictures the program makes.

#include "palette_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_reference.h"

namespace {

using vormel::palette_picture;
using vormeltest::Bytes;

Bytes bytes_of(const palette_picture& picture) {
    std::ostringstream out(std::ios::binary);
    vormel::write_bmp(out, picture);
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

Bytes reference_bytes(const palette_picture& picture) {
    vormeltest::bmp_layout layout{picture.width, picture.height, {}, {}, {}, {}};
    for (const vormel::colour& c : picture.palette) {
        layout.blue.push_back(c.blue);
        layout.green.push_back(c.green);
        layout.red.push_back(c.red);
    }
    layout.pixels.assign(picture.pixels.begin(), picture.pixels.end());
    return vormeltest::reference_bmp(layout);
}

// n entries whose three components differ from each other and from entry to
// entry.
std::vector<vormel::colour> palette_of(int n) {
    std::vector<vormel::colour> palette;
    for (int i = 0; i < n; ++i)
        palette.push_back({static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>((i * 7 + 3) % 256),
                           static_cast<std::uint8_t>(i)});
    return palette;
}

TEST(PalettePicture, IsFilledWithItsColourRowByRow) {
    const palette_picture picture(palette_of(3), 5, 3, 2);
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.height, 3);
    EXPECT_EQ(picture.palette.size(), 3u);
    EXPECT_EQ(picture.pixels, std::vector<std::uint8_t>(15, 2));
}

// Padding from none to three bytes, one colour to 256 (counted as 0 in the
// header), palette components of every byte, and narrow, tall and wide
// pictures, which the writer gathers into pieces of many rows or sends a row
// at a time.
TEST(PalettePictureFile, MatchesTheByteByByteLayout) {
    std::mt19937 random(2024);
    const struct {
        int width, height, colours;
    } cases[] = {
        {1, 1, 1},      {4, 2, 2},      {5, 1, 8},      {6, 3, 29},
        {7, 5, 256},    {161, 161, 29}, {1, 40000, 29}, {3, 20000, 29},
        {16384, 3, 29}, {16385, 4, 29}, {70001, 2, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colours);
        palette_picture picture(palette_of(c.colours), c.width, c.height);
        for (std::uint8_t& pixel : picture.pixels)
            pixel = static_cast<std::uint8_t>(random() % c.colours);
        EXPECT_TRUE(bytes_of(picture) == reference_bytes(picture));
    }
}

TEST(PalettePictureFile, NeitherFlushesNorSeeksAndStreamsReturnTheStream) {
    palette_picture picture(palette_of(5), 6, 9);
    picture.pixels.back() = 4;
    vormeltest::RecordingBuf buf;
    std::ostream out(&buf);
    std::ostream& returned = out << picture;
    EXPECT_EQ(&returned, &out);
    EXPECT_EQ(buf.syncs, 0);
    EXPECT_EQ(buf.seeks, 0);
    EXPECT_TRUE(Bytes(buf.text.begin(), buf.text.end()) == reference_bytes(picture));
}

// The PNG file read back by libpng, as colours: the same size, and every
// pixel the colour of its palette entry, the file's first row being the
// picture's top; one colour to 256, narrow, tall and wide pictures.
TEST(PalettePicturePng, ReadsBackAsThePictureItself) {
    std::mt19937 random(29);
    const struct {
        int width, height, colours;
    } cases[] = {{1, 1, 1}, {5, 3, 2}, {7, 5, 256}, {1, 3000, 21}, {3000, 2, 21}, {161, 161, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colours);
        palette_picture picture(palette_of(c.colours), c.width, c.height);
        for (std::uint8_t& pixel : picture.pixels)
            pixel = static_cast<std::uint8_t>(random() % c.colours);
        std::ostringstream out(std::ios::binary);
        vormel::write_png(out, picture);
        const std::string file = out.str();

        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        ASSERT_EQ(static_cast<int>(image.width), c.width);
        ASSERT_EQ(static_cast<int>(image.height), c.height);
        int wrong = 0;
        for (int row = 0; row < c.height; ++row)
            for (int x = 0; x < c.width; ++x) {
                const vormel::colour& want =
                    picture.palette[picture.pixels[x + (c.height - 1 - row) * c.width]];
                const std::uint8_t* got = &rgb[3 * (static_cast<std::size_t>(row) * c.width + x)];
                wrong += got[0] != want.red || got[1] != want.green || got[2] != want.blue;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PalettePictureFits, AcceptsUpToTheDocumentedPixelCount) {
    const long long m = palette_picture::maxpixels;
    EXPECT_EQ(m, 200000000LL);
    struct Case {
        long long width, height;
        bool fits;
    };
    const Case cases[] = {
        {1, 1, true},
        {161, 161, true},
        {0, 1, false},
        {1, 0, false},
        {-1, 5, false},
        {5, -1, false},
        {-20000, -10000, false},
        {m, 1, true},
        {1, m, true},
        {m + 1, 1, false},
        {1, m + 1, false},
        {20000, 10000, true},
        {20000, 10001, false},
        {14142, 14142, true},
        {14143, 14142, false},
        {1LL << 32, 1LL << 32, false},  // the product would overflow 64 bits too
        {LLONG_MAX, LLONG_MAX, false},
        {LLONG_MAX, 1, false},
        {INT_MAX, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(palette_picture::fits(c.width, c.height), c.fits) << c.width << " x " << c.height;
}

TEST(PalettePictureFits, KeepsTheFileSizeOfEveryAcceptedPictureInA32BitInt) {
    // The tallest picture has the most padding per pixel: 4 bytes a row.
    ASSERT_TRUE(palette_picture::fits(1, palette_picture::maxpixels));
    const long long worst = 54 + 4 * 256 + 4 * palette_picture::maxpixels;
    EXPECT_LE(worst, static_cast<long long>(INT32_MAX));
}

}  // namespace
