/*
 * Checks the picture of a set of cells in three ways: by named pixels and whole images of
 * get_bitmap, by the file written from it, and by the painters that draw points, bars, squares,
 * border and box into a plain array. Pixels are palette indices stored row by row with row 0 at
 * the bottom. A set gets a detailed drawing while that stays within 25,000,000 pixels, then one
 * pixel per cell up to 200,000,000, and beyond that a printed refusal with a default bitmap. The
 * tests for each stage use sets chosen just inside or outside these limits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "class_text.h"
#include "console.h"
#include "palette_picture.h"
#include "run_fixture.h"
#include "set_pictures.h"
#include "vrxbitmap.h"
#include "vrxrepresentableset.h"

namespace {

// These are indices into the palette, not colour values, so they must match the entries 0, 21 and
// 28 that the palette test lists.
constexpr int K = 0;    // black: box, ticks, diamonds, bars, outlines
constexpr int G = 21;   // grey: inside of an open square
constexpr int Wh = 28;  // white: background, inside of hollow pieces

// There is no bounds check, so callers assert the width and height before they read named pixels.
int pixel(const VRXbitmap& b, int x, int y) { return b.pixels[x + y * b.width]; }

// The product is formed in long long before it is added to the pointer, so it does not depend on
// the range of int.
std::vector<int> pixels_of(const VRXbitmap& b) {
    return std::vector<int>(b.pixels, b.pixels + static_cast<long long>(b.width) * b.height);
}

// The picture of a set that can be drawn: made without a word on the
// console, in the 29 colours of the palette.
VRXbitmap drawn_quietly(const VRXrepresentableset& set) {
    // The capture must exist before get_bitmap runs, or a message would reach the console unseen.
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a bitmap.
    CoutCapture out;
    VRXbitmap b = set.get_bitmap();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(b.colors, 29);
    return b;
}

// The position counts from the lower left corner, and the text is printed when the pixel has the
// wrong colour.
struct Pixel {
    int x, y, colour;
    const char* what;
};

struct PictureCase {
    const char* name;
    VRXrepresentableset set;
    int width, height;
    std::vector<Pixel> pixels;
};

// One unit is 30 pixels. The smallest coordinate lies at pixel 80, the box starts at 50 and ends
// 30 past the largest coordinate, and 50 more pixels follow. A side is thus 161 + 30 * (max - min)
// long: 161 for one point, 191 for (0,1), 221 for 0 to 2. A line is drawn at height 80.
TEST(SetPicture, SizeAndNamedPixelsOfEachCase) {
    // Cells of the set are solid, while the edges and corners that bound them without belonging to
    // the set are hollow: white with a black rim. Points are painted over bars, which is why (80,
    // 81) is white at the missing end of an edge although the bar's upper row passes there. Inside
    // a square, (82, 82) is grey because it is 2 + 2 = 4 steps from the corner and a diamond
    // reaches only 3.
    const PictureCase cases[] = {
        {"single point",
         set_of(2, {"(0) x (0)"}),
         161,
         161,
         {{80, 80, K, "diamond centre"},
          {80, 83, K, "top tip"},
          {77, 80, K, "left tip"},
          {82, 81, K, "solid rim"},
          {80, 84, Wh, "above the tip"},
          {82, 82, Wh, "beyond the rim"},
          {50, 50, K, "lower left corner"},
          {110, 110, K, "upper right corner"},
          {50, 110, K, "upper left corner"},
          {110, 50, K, "lower right corner"},
          {49, 50, Wh, "no tick at a corner"},
          {50, 49, Wh, "no tick at a corner"},
          {80, 49, K, "bottom tick below"},
          {80, 51, K, "bottom tick above"},
          {80, 111, K, "top tick"},
          {49, 80, K, "left tick"},
          {111, 80, K, "right tick"},
          {65, 51, Wh, "no tick between units"},
          {0, 0, Wh, "band"},
          {160, 160, Wh, "band"}}},
        {"open segment of a line",
         set_of(1, {"(0,1)"}),
         191,
         161,
         {{95, 79, K, "bar row below"},
          {95, 80, K, "bar middle row"},
          {95, 81, K, "bar row above"},
          {95, 78, Wh, "under the bar"},
          {95, 82, Wh, "over the bar"},
          {84, 80, K, "bar just past the end"},
          {80, 80, Wh, "hollow left end"},
          {110, 80, Wh, "hollow right end"},
          {80, 81, Wh, "hollow end over the bar"},
          {83, 80, K, "rim of the end"},
          {80, 83, K, "tip of the end"},
          {49, 80, K, "one tick on the left"},
          {141, 80, K, "one tick on the right"},
          {49, 81, Wh, "no second tick"},
          {140, 110, K, "upper right corner"}}},
        {"open square",
         set_of(2, {"(0,1) x (0,1)"}),
         191,
         191,
         {{95, 95, G, "inside"},
          {82, 95, G, "inside next to the edge"},
          {82, 82, G, "inside next to a corner"},
          {95, 80, Wh, "hollow bottom edge"},
          {95, 79, K, "rim under the bottom edge"},
          {95, 81, K, "rim over the bottom edge"},
          {95, 110, Wh, "hollow top edge"},
          {80, 95, Wh, "hollow left edge"},
          {110, 95, Wh, "hollow right edge"},
          {78, 95, Wh, "outside the left rim"},
          {80, 80, Wh, "hollow corner"},
          {110, 110, Wh, "hollow corner"},
          {82, 80, Wh, "inside of a corner diamond"},
          {83, 80, K, "rim of a corner"}}},
        {"closed unit square",
         set_of(2, {"(0,1) x (0,1)", "(0) x (0,1)", "(1) x (0,1)", "(0,1) x (0)", "(0,1) x (1)",
                    "(0) x (0)", "(1) x (0)", "(0) x (1)", "(1) x (1)"}),
         191,
         191,
         {{95, 95, G, "inside"},
          {82, 82, G, "inside next to a corner"},
          {95, 80, K, "solid bottom edge"},
          {95, 110, K, "solid top edge"},
          {80, 95, K, "solid left edge"},
          {110, 95, K, "solid right edge"},
          {80, 80, K, "solid corner"},
          {110, 110, K, "solid corner"},
          {82, 80, K, "solid corner inside"},
          {108, 110, K, "solid corner inside"}}},
        {"square with one edge and one vertex",
         set_of(2, {"(0,1) x (0,1)", "(0,1) x (0)", "(1) x (0)"}),
         191,
         191,
         {{95, 80, K, "edge in the set"},
          {95, 110, Wh, "edge not in the set"},
          {110, 80, K, "vertex in the set"},
          {80, 80, Wh, "vertex not in the set"},
          {81, 80, Wh, "hollow end over the solid edge"}}},
        {"two points",
         set_of(2, {"(0) x (0)", "(2) x (0)"}),
         221,
         161,
         {{80, 80, K, "first diamond"},
          {140, 80, K, "second diamond"},
          {110, 80, Wh, "between them"},
          {80, 51, K, "bottom tick at 80"},
          {110, 51, K, "bottom tick at 110"},
          {140, 51, K, "bottom tick at 140"},
          {110, 49, K, "tick crosses the side"},
          {95, 51, Wh, "no tick between units"},
          {110, 109, K, "top tick"},
          {170, 80, K, "right side"},
          {171, 80, K, "right tick"},
          {171, 81, Wh, "one tick on the right"},
          {170, 50, K, "lower right corner"}}},
        {"vertical segment",
         set_of(2, {"(3) x (-2,-1)"}),
         161,
         191,
         {{80, 95, K, "bar"},
          {79, 95, K, "bar column left"},
          {81, 95, K, "bar column right"},
          {82, 95, Wh, "beside the bar"},
          {80, 80, Wh, "hollow lower end"},
          {80, 110, Wh, "hollow upper end"}}},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VRXbitmap b = drawn_quietly(c.set);
        // A wrong size stops the test here, since the positions below could then lie outside the
        // pixel array.
        ASSERT_EQ(b.width, c.width);
        ASSERT_EQ(b.height, c.height);
        for (const Pixel& p : c.pixels)
            EXPECT_EQ(pixel(b, p.x, p.y), p.colour)
                << p.what << " at (" << p.x << ", " << p.y << ")";
    }
}

// This compares all 161 * 161 pixels with a formula, so stray marks that the named pixels miss are
// found too. The point (5, -7) must still land at (80, 80), because the picture is placed by the
// smallest coordinates and not by the origin.
TEST(SetPicture, SinglePointIsTheBoxTicksAndDiamondOnWhite) {
    const VRXbitmap b = set_of(2, {"(5) x (-7)"}).get_bitmap();
    ASSERT_EQ(b.width, 161);
    ASSERT_EQ(b.height, 161);
    for (int y = 0; y < 161; ++y) {
        for (int x = 0; x < 161; ++x) {
            const bool inside_box = x >= 50 && x <= 110 && y >= 50 && y <= 110;
            const bool side = inside_box && (x == 50 || x == 110 || y == 50 || y == 110);
            // A tick is one pixel on either side of a box side, for example y = 49 and y = 51 at x
            // = 80; the pixel between them belongs to the side itself.
            const bool tick = ((x == 80) && (std::abs(y - 50) == 1 || std::abs(y - 110) == 1)) ||
                              ((y == 80) && (std::abs(x - 50) == 1 || std::abs(x - 110) == 1));
            // The diamond holds the pixels at most 3 horizontal and vertical steps from the
            // centre, 25 in all.
            const bool diamond = std::abs(x - 80) + std::abs(y - 80) <= 3;
            // ASSERT stops at the first wrong pixel instead of reporting up to 25921 of them.
            ASSERT_EQ(pixel(b, x, y), side || tick || diamond ? K : Wh) << x << ", " << y;
        }
    }
}

// Only positions relative to the smallest coordinates may matter, and a line must look like the
// same cells on y = 0. In the third case, adding 5 to x and 8 to y turns (-5,-4) x (-7,-6) into
// (0,1) x (1,2), and the other two cells move likewise.
TEST(SetPicture, LinesAndShiftedSetsGiveTheSamePicture) {
    const struct {
        const char* name;
        VRXrepresentableset a, b;
    } cases[] = {
        {"a point of a line and of the plane", set_of(1, {"(0)"}), set_of(2, {"(0) x (0)"})},
        {"a line is drawn on y = 0", set_of(1, {"(0,1)", "(3)", "(4,5)"}),
         set_of(2, {"(0,1) x (0)", "(3) x (0)", "(4,5) x (0)"})},
        {"negative coordinates in the plane",
         set_of(2, {"(-5,-4) x (-7,-6)", "(-4) x (-6,-5)", "(-3) x (-8)"}),
         set_of(2, {"(0,1) x (1,2)", "(1) x (2,3)", "(2) x (0)"})},
        {"negative coordinates on a line", set_of(1, {"(-9,-8)", "(-6)"}),
         set_of(1, {"(0,1)", "(3)"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VRXbitmap a = c.a.get_bitmap();
        const VRXbitmap b = c.b.get_bitmap();
        // Comparing the pixel lists alone would not be enough: a 161 x 191 and a 191 x 161 picture
        // have lists of equal length.
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        EXPECT_EQ(pixels_of(a), pixels_of(b));
    }
}

// The order of the entries matters as much as their values, because pixels store the index. Moving
// an entry would recolour pictures whose pixel numbers had not changed.
TEST(SetPicture, PaletteHasTwentyNineColours) {
    // Red, green, blue of each entry.
    const int rgb[29][3] = {
        {0, 0, 0},     {0, 0, 64},      {0, 64, 0},    {64, 0, 0},      {0, 64, 64},
        {64, 0, 64},   {64, 64, 0},     {64, 64, 64},  {0, 0, 128},     {0, 128, 0},
        {128, 0, 0},   {0, 128, 128},   {128, 0, 128}, {128, 128, 0},   {128, 128, 128},
        {0, 0, 192},   {0, 192, 0},     {192, 0, 0},   {0, 192, 192},   {192, 0, 192},
        {192, 192, 0}, {192, 192, 192}, {0, 0, 255},   {0, 255, 0},     {255, 0, 0},
        {0, 255, 255}, {255, 0, 255},   {255, 255, 0}, {255, 255, 255},
    };
    const VRXbitmap b = set_of(2, {"(0) x (0)"}).get_bitmap();
    ASSERT_EQ(b.colors, 29);
    for (int i = 0; i < 29; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.red[i], rgb[i][0]);
        EXPECT_EQ(b.green[i], rgb[i][1]);
        EXPECT_EQ(b.blue[i], rgb[i][2]);
    }
}

// The class's bitmap, an int a pixel, is the program's picture of a byte a
// pixel: drawn and one pixel per cell, they write the same file.
TEST(SetPicture, TheBitmapWritesTheFileOfTheProgramsPicture) {
    // The third set spans 181 by 180 units, so its drawing would need 5591 x 5561 pixels, above
    // the 25,000,000 limit. It therefore covers the one-pixel-per-cell form, while the first two
    // cover the drawn form.
    const struct {
        const char* name;
        VRXrepresentableset set;
    } cases[] = {
        {"a square, an edge and a point",
         set_of(2, {"(0,1) x (0,1)", "(1) x (0,1)", "(3) x (-2)"})},
        {"an open segment of the line", set_of(1, {"(0,1)", "(4)"})},
        {"one pixel per cell", set_of(2, {"(0,1) x (0)", "(180,181) x (179,180)", "(181) x (0)"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vormel::result<vormel::palette_picture> picture = vormel::picture_of(c.set.cellset());
        // The result must hold a picture before it is dereferenced below.
        ASSERT_TRUE(picture);
        std::ostringstream program(std::ios::binary), bitmap(std::ios::binary);
        program << *picture;
        bitmap << drawn_quietly(c.set);
        // The strings are compared inside EXPECT_TRUE so that a mismatch does not print two binary
        // files.
        EXPECT_TRUE(bitmap.str() == program.str());
    }
}

// The embedding is judged before emptiness, and both before the size, so an empty set of embedding
// 3 gets the message about its embedding.
TEST(SetPicture, RefusalsPrintOneLineAndGiveTheDefaultBitmap) {
    // At one pixel per cell a side has 2 * (max - min) + 5 pixels, and a line is 5 high. The
    // points 0 and 19999998 give 40000001 * 5 = 200000005, five over the limit. The full
    // coordinate range gives 2 * 4294967295 + 5 = 8589934595 a side, so the size has to be
    // computed in more than 32 bits to be reported correctly.
    const struct {
        const char* name;
        VRXrepresentableset set;
        std::string line;
    } cases[] = {
        {"embedding 3", set_of(3, {"(0) x (0) x (0)"}),
         "Impossible to create an image of a representable set with an embedding number "
         "equal to 3.\n"},
        {"empty set of embedding 3 is refused for its embedding", VRXrepresentableset(3),
         "Impossible to create an image of a representable set with an embedding number "
         "equal to 3.\n"},
        {"embedding 0", VRXrepresentableset(),
         "Impossible to create an image of a representable set with an embedding number "
         "equal to 0.\n"},
        {"empty set of embedding 2", VRXrepresentableset(2),
         "Impossible to create an image of an empty representable set.\n"},
        {"empty set of embedding 1", VRXrepresentableset(1),
         "Impossible to create an image of an empty representable set.\n"},
        // Too large even at one pixel per cell: 40000001 x 5 pixels.
        {"a line just too long", set_of(1, {"(0)", "(19999998)"}),
         "Impossible to create an image of 40000001 x 5 pixels: the largest picture has "
         "200000000 pixels.\n"},
        {"a line spanning 10^9 units", set_of(1, {"(0)", "(1000000000)"}),
         "Impossible to create an image of 2000000005 x 5 pixels: the largest picture has "
         "200000000 pixels.\n"},
        {"the whole coordinate range on both axes",
         set_of(2, {"(-2147483648) x (-2147483648)", "(2147483647) x (2147483647)"}),
         "Impossible to create an image of 8589934595 x 8589934595 pixels: the largest "
         "picture has 200000000 pixels.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoutCapture out;
        const VRXbitmap b = c.set.get_bitmap();
        EXPECT_EQ(out.str(), c.line);
        // The default bitmap is one black pixel with a palette of black and white. For channels
        // from 0 to 255, a sum of 0 or 765 leaves just one possible value for each channel.
        EXPECT_EQ(b.colors, 2);
        EXPECT_EQ(b.red[0] + b.green[0] + b.blue[0], 0);
        EXPECT_EQ(b.red[1] + b.green[1] + b.blue[1], 3 * 255);
        ASSERT_EQ(b.width, 1);
        ASSERT_EQ(b.height, 1);
        EXPECT_EQ(b.pixels[0], 0);
    }
}

// The picture of one pixel per cell straight from its definition: pixel
// (column, row) away from the two-pixel rim stands for the cell whose
// coordinate on each axis is min + (pixel - 2) / 2, open when pixel - 2 is
// odd; on a line only row 2 stands for cells. Its colour is that cell's in
// the set, white otherwise.
std::vector<int> pixel_per_cell_reference(const VRXrepresentableset& s, int xmin, int ymin,
                                          int width, int height) {
    // With low = -1, pixel 2 gives (-1), pixel 3 gives (-1,0) and pixel 4 gives (0). Pixel must be
    // at least 2: below that, division and remainder would work on negative numbers and give wrong
    // cells.
    const auto factor = [](int low, int pixel) {
        const int k = low + (pixel - 2) / 2;
        return (pixel - 2) % 2 ? "(" + std::to_string(k) + "," + std::to_string(k + 1) + ")"
                               : "(" + std::to_string(k) + ")";
    };
    std::vector<int> expected(static_cast<std::size_t>(width) * height, Wh);
    // The loops skip two pixels on each side, which keep the white they were filled with.
    for (int row = 2; row < height - 2; ++row)
        for (int column = 2; column < width - 2; ++column) {
            if (s.embedding == 1 && row != 2) continue;
            std::string cell = factor(xmin, column);
            // The text needs exactly as many factors as the set has axes, so a line gets no second
            // one.
            if (s.embedding == 2) cell += " x " + factor(ymin, row);
            // An open square is open on both axes, hence odd offsets in both directions. It alone
            // is grey; edges and points of the set are black.
            const bool square = s.embedding == 2 && (column - 2) % 2 && (row - 2) % 2;
            if (s.contains(cell_of(cell)))
                expected[static_cast<std::size_t>(row) * width + column] = square ? G : K;
        }
    return expected;
}

// Sets whose drawing would pass 25,000,000 pixels get one pixel per cell.
TEST(SetPicture, LargeSetsGetOnePixelPerCell) {
    // For a line from 0 to 5170 the drawing has 155261 * 161 = 24997021 pixels and just fits. One
    // unit more gives 155291 * 161 = 25001851, so the picture falls back to 2 * 5171 + 5 = 10347
    // pixels by 5. The last set spans 162 by 161 units from (-1, 0), which gives 329 x 327.
    const struct {
        const char* name;
        VRXrepresentableset set;
        int width, height;
        bool one_per_cell;
        int xmin, ymin;
    } cases[] = {
        {"a line whose drawing just fits", set_of(1, {"(0)", "(5170)"}), 155261, 161, false, 0, 0},
        {"a line whose drawing just does not", set_of(1, {"(0)", "(7,8)", "(5171)"}), 10347, 5,
         true, 0, 0},
        {"every kind of cell of the plane, negative coordinates",
         set_of(2, {"(-1) x (0)", "(-1,0) x (0)", "(0) x (0,1)", "(0,1) x (0,1)", "(1) x (1)",
                    "(5,6) x (7)", "(5) x (7)", "(161) x (160,161)", "(160,161) x (160,161)"}),
         329, 327, true, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VRXbitmap b = drawn_quietly(c.set);
        ASSERT_EQ(b.width, c.width);
        ASSERT_EQ(b.height, c.height);
        // The drawn case is checked for its size alone, because the reference describes only the
        // other form.
        if (c.one_per_cell) {
            EXPECT_EQ(pixels_of(b),
                      pixel_per_cell_reference(c.set, c.xmin, c.ymin, c.width, c.height));
        }
    }
}

// The run's picture of a set far wider than its drawing may be, opened by a
// real decoder: a closed unit square at the origin and a point at (200, 200).
TEST(SetPicture, OnePixelPerCellPictureOpensInARealDecoder) {
    using namespace vormeltest;
    // The brackets in the file include the end points, so [0,1] x [0,1] stands for nine cells.
    // Reaching 200 on both axes would make a drawing of 6161 x 6161 pixels, which is over the
    // limit; one pixel per cell needs 2 * 200 + 5 = 405.
    const Workdir dir(
        Files{{"far.txt", "Type of set : C\nSpace Dimension : 2\n[0,1] x [0,1]\n[200] x [200]\n"}});
    const ProcessResult run = run_vormel({"far.txt", "-g", "-b"}, dir.path);
    EXPECT_EQ(run.exitstatus, 0);
    // The whole output is compared, so an extra message or a missing one fails here.
    EXPECT_EQ(masktime(run.out), banner + load("far.txt") + saved("far.bmp") + timeline);
    // The script prints the format, the size and the first 20 pixels that are not white. Ten are
    // expected, so up to ten stray ones would be listed by position.
    const ProcessResult r = run_python(
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.format, im.size[0], im.size[1])\n"
        "rgb = im.convert('RGB')\n"
        "shown = [(x, y) for y in range(im.size[1]) for x in range(im.size[0])\n"
        "         if rgb.getpixel((x, y)) != (255, 255, 255)]\n"
        "for x, y in shown[:20]:\n"
        "    print(x, y, '%d,%d,%d' % rgb.getpixel((x, y)))\n",
        {dir.path + "/far.bmp"});
    // A failed script stops the test here and shows its own error text instead of a confusing
    // difference in the pixel list.
    ASSERT_EQ(r.exitstatus, 0) << r.out << r.err;
    // 405 x 405 pixels; the decoder lists rows from the top, row 0 of the
    // picture being the bottom one (404 from the top).
    const std::string k = "0,0,0", g = "192,192,192";
    // The point is at column 2 + 2 * 200 = 402 and 402 rows above the bottom, which is row 404 -
    // 402 = 2 from the top. The square fills columns 2 to 4 and rows 400 to 402, grey in the
    // middle for its open inside and black for its edges and corners.
    EXPECT_EQ(r.out,
              "BMP 405 405\n"
              "402 2 " +
                  k +
                  "\n"
                  "2 400 " +
                  k + "\n3 400 " + k + "\n4 400 " + k +
                  "\n"
                  "2 401 " +
                  k + "\n3 401 " + g + "\n4 401 " + k +
                  "\n"
                  "2 402 " +
                  k + "\n3 402 " + k + "\n4 402 " + k + "\n");
}

// The painters on a small grid shown top row first: '.' for an untouched
// pixel, otherwise the digit of the colour written.
class Painters : public ::testing::Test {
protected:
    int W = 0, H = 0;
    std::vector<int> grid;
    // The painters write into the array they are given and not into a set, so one constant default
    // set serves all these tests.
    const VRXrepresentableset painter;

    // This must run before the first painting, as it sizes the array the painters write to. The
    // fill value -1 is no colour, so untouched pixels stay distinct from colour 0.
    void blank(int width, int height) {
        W = width;
        H = height;
        grid.assign(static_cast<std::size_t>(W) * H, -1);
    }
    // The painters take a position as one index together with the row width W, and this makes it
    // from a column and a row.
    int at(int x, int y) const { return y * W + x; }
    std::string picture() const {
        std::string text;
        // Rows are read from the highest down, so the text looks like the picture although row 0
        // is stored first.
        for (int y = H - 1; y >= 0; --y) {
            for (int x = 0; x < W; ++x) {
                const int v = grid[at(x, y)];
                // One character can show only the colours 0 to 9, so the tests keep to these.
                text += v < 0 ? '.' : static_cast<char>('0' + v);
            }
            text += '\n';
        }
        return text;
    }
};

TEST_F(Painters, PointIsADiamondOfRadiusThree) {
    blank(7, 7);
    // The first colour goes to the pixels exactly 3 steps from the centre, the second to those
    // nearer. The centre needs three free pixels on each side, which a 7 x 7 grid just gives.
    painter.paint_point(grid.data(), 1, 2, at(3, 3), W, false);
    EXPECT_EQ(picture(),
              "...1...\n"
              "..121..\n"
              ".12221.\n"
              "1222221\n"
              ".12221.\n"
              "..121..\n"
              "...1...\n");
    // The grid is not blanked first: a solid point has to overwrite the inside left by the hollow
    // one.
    painter.paint_point(grid.data(), 1, 2, at(3, 3), W, true);
    EXPECT_EQ(picture(),
              "...1...\n"
              "..111..\n"
              ".11111.\n"
              "1111111\n"
              ".11111.\n"
              "..111..\n"
              "...1...\n");
}

TEST_F(Painters, LineIsThreePixelsThickAndNPlusOneLong) {
    blank(7, 3);
    // The start index lies on the middle row of the bar, and the length counts steps: 4 steps from
    // column 1 cover columns 1 to 5. The outer rows lie one below and one above the start.
    painter.paint_line(grid.data(), 1, 2, at(1, 1), W, 4, false, false);
    EXPECT_EQ(picture(),
              ".11111.\n"
              ".22222.\n"
              ".11111.\n");
    blank(3, 5);
    // The last flag turns the bar upright, so the same start now lies on its middle column and the
    // bar covers rows 1 to 3. The flag before it selects solid instead of hollow.
    painter.paint_line(grid.data(), 1, 2, at(1, 1), W, 2, false, true);
    EXPECT_EQ(picture(),
              "...\n"
              "121\n"
              "121\n"
              "121\n"
              "...\n");
    painter.paint_line(grid.data(), 1, 2, at(1, 1), W, 2, true, true);
    EXPECT_EQ(picture(),
              "...\n"
              "111\n"
              "111\n"
              "111\n"
              "...\n");
}

TEST_F(Painters, SquareIsAClosedBlock) {
    blank(5, 4);
    // Both ends count here too: 2 steps across and 1 up from (1, 1) fill three columns and two
    // rows.
    painter.paint_square(grid.data(), 2, at(1, 1), W, 2, 1);
    EXPECT_EQ(picture(),
              ".....\n"
              ".222.\n"
              ".222.\n"
              ".....\n");
}

TEST_F(Painters, BorderCoversTheBands) {
    blank(6, 5);
    // The last two arguments are the band widths, 2 columns at left and right and 1 row at top and
    // bottom, leaving a 2 x 3 gap untouched.
    painter.paint_border(grid.data(), 3, W, H, 2, 1);
    EXPECT_EQ(picture(),
              "333333\n"
              "33..33\n"
              "33..33\n"
              "33..33\n"
              "333333\n");
}

TEST_F(Painters, AxeIsABoxWithTicksInsideItsSidesOnly) {
    blank(9, 8);
    // The box starts at (1, 1) and has two steps of 3 across and two of 2 up, so it ends at (7,
    // 5). Ticks sit at the inner step marks alone, x = 4 and y = 3, and reach one pixel to either
    // side, so the box needs a free pixel all round.
    painter.paint_axe(grid.data(), 0, at(1, 1), W, 3, 2, 2, 2);
    EXPECT_EQ(picture(),
              ".........\n"
              "....0....\n"
              ".0000000.\n"
              ".0..0..0.\n"
              "000...000\n"
              ".0..0..0.\n"
              ".0000000.\n"
              "....0....\n");
}

}  // namespace
