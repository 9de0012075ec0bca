// The picture of a set of embedding number 1 or 2: the drawing of each kind
// of cell, the painters and the choice between a drawing and one pixel per
// cell.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "set_pictures.h"

namespace {

// One lattice unit is `unit` pixels; the box stands `band` pixels in from the
// edges of the picture and one unit outside the set's bounding box, so the
// lower left corner of the bounding box falls on pixel (margin, margin).
constexpr int unit = 30;
constexpr int band = 50;
constexpr int margin = band + unit;

using vormel::black;
using vormel::grey;
using vormel::white;

// A refused picture: one line.
template <class... Pieces>
vormel::refusal refuse_picture(const Pieces&... pieces) {
    std::ostringstream line;
    (line << ... << pieces);
    return {vormel::refusal_kind::output_not_made, line.str()};
}

// Units spanned by the box along one axis: the set's extent and one more on
// each side. 64-bit because the extent can span the whole range of int.
long long box_units(int low, int high) { return static_cast<long long>(high) - low + 2; }

// Pixels along one axis: the box, its line and the two bands.
long long picture_size(long long units) { return unit * units + 2 * band + 1; }

// Sets are drawn cell by cell while the drawing holds at most this many
// pixels; a larger one gets one pixel per cell.
constexpr long long drawn_pixels = 25000000;
static_assert(drawn_pixels <= vormel::palette_picture::maxpixels,
              "every drawing must fit a picture");

// Rows are padded by at most 3 bytes, so a file of maxpixels pixels with a full
// palette stays within the format's 32-bit sizes: only the pixel count can
// refuse a picture.
static_assert(4 * vormel::palette_picture::maxpixels + 54 + 4 * 256 <= INT32_MAX,
              "the pixel bound must keep every picture file in the format");

// Draws one cell whose lower left corner is pixel p: points are diamonds, open
// segments bars and open squares grey blocks, each with the pieces of its
// boundary it does not contain drawn hollow (cells drawn later, of lower
// dimension, paint over those that do belong to the set).
// A cell of dimension 1 is vertical when its first axis is a point.
void draw_cell(std::uint8_t* grid, int W, int p, int dimension, bool vertical) {
    const int up = unit * W;
    if (dimension == 0) {
        vormel::paint_point(grid, black, white, p, W, true);
    } else if (dimension == 1) {
        vormel::paint_line(grid, black, white, p, W, unit, true, vertical);
        vormel::paint_point(grid, black, white, p, W, false);
        vormel::paint_point(grid, black, white, p + (vertical ? up : unit), W, false);
    } else {
        vormel::paint_square(grid, grey, p, W, unit, unit);
        vormel::paint_line(grid, black, white, p, W, unit, false, false);
        vormel::paint_line(grid, black, white, p + up, W, unit, false, false);
        vormel::paint_line(grid, black, white, p, W, unit, false, true);
        vormel::paint_line(grid, black, white, p + unit, W, unit, false, true);
        for (int corner : {p, p + unit, p + up, p + up + unit})
            vormel::paint_point(grid, black, white, corner, W, false);
    }
}

// The picture of a set of embedding number 1 or 2 whose bounding box has its
// lower left corner at (xmin, ymin), in a box of nx x ny units that fits a
// bitmap. A line is drawn as the line y = 0 of the plane (ymin 0): its cells
// keep their order there, so they are drawn as their copies in the plane
// would be. The picture's own pixels are the grid the painters draw on; its
// one return lets the caller receive it without a copy.
vormel::palette_picture draw_picture(const vormel::cellset& x, int xmin, int ymin, int nx, int ny) {
    const int W = unit * nx + 2 * band + 1;
    const int H = unit * ny + 2 * band + 1;
    const int n = x.embedding;
    vormel::palette_picture picture = vormel::white_picture(W, H);
    std::uint8_t* grid = picture.pixels.data();
    vormel::paint_border(grid, white, W, H, band, band);
    vormel::paint_axe(grid, black, band * W + band, W, unit, unit, nx, ny);

    // From the greatest cell down: squares, then segments over their edges,
    // then points over the ends and corners.
    for (int d = 2; d >= 0; --d) {
        const std::vector<vormel::key> rows = x.rows(d);
        for (std::size_t j = rows.size(); j >= static_cast<std::size_t>(n); j -= n) {
            const vormel::key* c = &rows[j - n];
            const int px = margin + unit * (vormel::cellset::coordinate_of(c[0]) - xmin);
            const int py =
                margin + unit * ((n == 2 ? vormel::cellset::coordinate_of(c[1]) : 0) - ymin);
            draw_cell(grid, W, py * W + px, d, !vormel::cellset::is_open(c[0]));
        }
    }
    return picture;
}

// Per axis the least lower end and the greatest upper end (k for (k), k+1
// for (k,k+1), an interval at INT_MAX staying INT_MAX) of a set's cells.
void bounding_box(const vormel::cellset& x, int* low, int* high) {
    const int n = x.embedding;
    std::fill(low, low + n, INT_MAX);
    std::fill(high, high + n, INT_MIN);
    for (int d = 0; d <= x.top(); ++d)
        for (const vormel::cell_view c : x.cells(d))
            for (int i = 0; i < n; ++i) {
                const int k = vormel::cellset::unbiased(c.row[i]);
                const bool open = vormel::cellset::is_open(c.open, i);
                low[i] = std::min(low[i], k);
                high[i] = std::max(high[i], open && k != INT_MAX ? k + 1 : k);
            }
}

}  // namespace

namespace vormel {

result<palette_picture> picture_of(const cellset& x) {
    if (x.embedding != 1 && x.embedding != 2)
        return refuse_picture("Impossible to create an image of a representable set ",
                              "with an embedding number equal to ", x.embedding, ".");
    if (x.empty())
        return refuse_picture("Impossible to create an image of an empty representable set.");

    // A line is drawn as the line y = 0 of the plane.
    int low[2], high[2];
    bounding_box(x, low, high);
    const int xmin = low[0];
    const int ymin = x.embedding == 2 ? low[1] : 0;
    const long long nx = box_units(xmin, high[0]);
    const long long ny = box_units(ymin, x.embedding == 2 ? high[1] : 0);
    const long long width = picture_size(nx);
    const long long height = picture_size(ny);
    if (width <= drawn_pixels / height) {
        // Within drawn_pixels every size and pixel index fits in int.
        const int units_x = static_cast<int>(nx);
        const int units_y = static_cast<int>(ny);
        return draw_picture(x, xmin, ymin, units_x, units_y);
    }

    const plane_box box{xmin, ymin, high[0], x.embedding == 2 ? high[1] : 0};
    const long long cells_width = pixel_per_cell_width(box);
    const long long cells_height = pixel_per_cell_height(box);
    if (!palette_picture::fits(cells_width, cells_height))
        return refuse_picture("Impossible to create an image of ", cells_width, " x ", cells_height,
                              " pixels: the largest picture has ", palette_picture::maxpixels,
                              " pixels.");
    const bool plane = x.embedding == 2;
    return pixel_per_cell_picture(box, [&](auto paint) {
        for (int d = 0; d <= x.top(); ++d)
            for (const cell_view c : x.cells(d))
                paint(plane_cell{cellset::unbiased(c.row[0]), cellset::is_open(c.open, 0),
                                 plane ? cellset::unbiased(c.row[1]) : 0,
                                 plane && cellset::is_open(c.open, 1)});
    });
}

// picture_of keeps every painter's pixels inside the grid: the box lies one
// unit outside the set's bounding box and no drawing reaches more than 3
// pixels beyond a cell's corners.

template <class Pixel>
void paint_border(Pixel* grid, int colour, int W, int H, int bx, int by) {
    const auto row = [&](int y) { return grid + static_cast<std::ptrdiff_t>(y) * W; };
    for (int y = 0; y < by; ++y) std::fill(row(y), row(y) + W, colour);
    for (int y = H - by; y < H; ++y) std::fill(row(y), row(y) + W, colour);
    for (int y = by; y < H - by; ++y) {
        std::fill(row(y), row(y) + bx, colour);
        std::fill(row(y) + W - bx, row(y) + W, colour);
    }
}

template <class Pixel>
void paint_axe(Pixel* grid, int colour, int o, int W, int ux, int uy, int nx, int ny) {
    const int X = ux * nx;
    const std::ptrdiff_t top = static_cast<std::ptrdiff_t>(uy) * ny * W;
    Pixel* bottom_side = grid + o;
    Pixel* top_side = bottom_side + top;
    for (int i = 0; i <= X; ++i) {
        bottom_side[i] = top_side[i] = colour;
        if (i % ux == 0 && i != 0 && i != X)
            bottom_side[i - W] = bottom_side[i + W] = top_side[i - W] = top_side[i + W] = colour;
    }
    const int Y = uy * ny;
    for (int j = 0; j <= Y; ++j) {
        Pixel* left_side = grid + o + static_cast<std::ptrdiff_t>(j) * W;
        Pixel* right_side = left_side + X;
        left_side[0] = right_side[0] = colour;
        if (j % uy == 0 && j != 0 && j != Y)
            left_side[-1] = left_side[1] = right_side[-1] = right_side[1] = colour;
    }
}

template <class Pixel>
void paint_point(Pixel* grid, int outline, int inner, int p, int W, bool filled) {
    // The diamond of radius 3: its rim in the outline colour.
    for (int dy = -3; dy <= 3; ++dy) {
        const int reach = 3 - std::abs(dy);
        Pixel* row = grid + p + static_cast<std::ptrdiff_t>(dy) * W;
        for (int dx = -reach; dx <= reach; ++dx)
            row[dx] = filled || std::abs(dx) == reach ? outline : inner;
    }
}

template <class Pixel>
void paint_line(Pixel* grid, int outline, int inner, int p, int W, int n, bool filled,
                bool vertical) {
    // Along the bar a step of one pixel, across it a step to the side lines.
    const std::ptrdiff_t along = vertical ? W : 1;
    const std::ptrdiff_t across = vertical ? 1 : W;
    const int middle = filled ? outline : inner;
    for (int i = 0; i <= n; ++i) {
        Pixel* at = grid + p + i * along;
        at[-across] = at[across] = outline;
        at[0] = middle;
    }
}

template <class Pixel>
void paint_square(Pixel* grid, int colour, int p, int W, int w, int h) {
    for (int j = 0; j <= h; ++j) {
        Pixel* row = grid + p + static_cast<std::ptrdiff_t>(j) * W;
        std::fill(row, row + w + 1, colour);
    }
}

// The program draws into bytes, the classes into ints.
template void paint_border(std::uint8_t*, int, int, int, int, int);
template void paint_border(int*, int, int, int, int, int);
template void paint_axe(std::uint8_t*, int, int, int, int, int, int, int);
template void paint_axe(int*, int, int, int, int, int, int, int);
template void paint_point(std::uint8_t*, int, int, int, int, bool);
template void paint_point(int*, int, int, int, int, bool);
template void paint_line(std::uint8_t*, int, int, int, int, int, bool, bool);
template void paint_line(int*, int, int, int, int, int, bool, bool);
template void paint_square(std::uint8_t*, int, int, int, int, int);
template void paint_square(int*, int, int, int, int, int);

}  // namespace vormel
