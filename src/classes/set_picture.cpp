// The picture of a set of embedding number 1 or 2: the drawing of each kind
// of cell, the painters and get_bitmap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "set_pictures.h"
#include "vrxbitmap.h"
#include "vrxrepresentableset.h"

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

// A refused picture: one line on standard output.
template <class... Pieces>
std::optional<VRXbitmap> refuse_picture(const Pieces&... pieces) {
    (std::cout << ... << pieces) << std::endl;
    return std::nullopt;
}

// Units spanned by the box along one axis: the set's extent and one more on
// each side. 64-bit because the extent can span the whole range of int.
long long box_units(int low, int high) { return static_cast<long long>(high) - low + 2; }

// Pixels along one axis: the box, its line and the two bands.
long long picture_size(long long units) { return unit * units + 2 * band + 1; }

// Sets are drawn cell by cell while the drawing holds at most this many
// pixels; a larger one gets one pixel per cell.
constexpr long long drawn_pixels = 25000000;
static_assert(drawn_pixels <= VRXbitmap::maxpixels, "every drawing must fit a bitmap");

// Rows are padded by at most 3 bytes, so a file of maxpixels pixels with a full
// palette stays within the format's 32-bit sizes: only the pixel count can
// refuse a picture.
static_assert(4 * VRXbitmap::maxpixels + 54 + 4 * 256 <= INT32_MAX,
              "the pixel bound must keep every picture file in the format");

// Draws one cell whose lower left corner is pixel p: points are diamonds, open
// segments bars and open squares grey blocks, each with the pieces of its
// boundary it does not contain drawn hollow (cells drawn later, of lower
// dimension, paint over those that do belong to the set).
void draw_cell(const VRXrepresentableset& painter, int* grid, int W, int p,
               const VRXelementarycell& c) {
    const int up = unit * W;
    if (c.dimension == 0) {
        painter.paint_point(grid, black, white, p, W, true);
    } else if (c.dimension == 1) {
        const bool vertical = c.singlepoint[0];
        painter.paint_line(grid, black, white, p, W, unit, true, vertical);
        painter.paint_point(grid, black, white, p, W, false);
        painter.paint_point(grid, black, white, p + (vertical ? up : unit), W, false);
    } else {
        painter.paint_square(grid, grey, p, W, unit, unit);
        painter.paint_line(grid, black, white, p, W, unit, false, false);
        painter.paint_line(grid, black, white, p + up, W, unit, false, false);
        painter.paint_line(grid, black, white, p, W, unit, false, true);
        painter.paint_line(grid, black, white, p + unit, W, unit, false, true);
        for (int corner : {p, p + unit, p + up, p + up + unit})
            painter.paint_point(grid, black, white, corner, W, false);
    }
}

// The picture of a set of embedding number 2 whose bounding box has its lower
// left corner at (xmin, ymin), in a box of nx x ny units that fits a bitmap.
// The bitmap's own pixels are the grid the painters draw on; its one return
// lets the caller receive it without a copy.
VRXbitmap draw_picture(const VRXrepresentableset& plane, int xmin, int ymin, int nx, int ny) {
    const int W = unit * nx + 2 * band + 1;
    const int H = unit * ny + 2 * band + 1;
    VRXbitmap picture = vormel::white_picture(W, H);
    int* grid = picture.pixels;
    plane.paint_border(grid, white, W, H, band, band);
    plane.paint_axe(grid, black, band * W + band, W, unit, unit, nx, ny);

    // From the greatest cell down: squares, then segments over their edges,
    // then points over the ends and corners.
    std::vector<const VRXelementarycell*> order;
    order.reserve(plane.get_numberelemcell());
    plane.cells.visit([&](const VRXelementarycell& c) { order.push_back(&c); });
    for (auto c = order.rbegin(); c != order.rend(); ++c) {
        const int x = margin + unit * ((*c)->coordinate[0] - xmin);
        const int y = margin + unit * ((*c)->coordinate[1] - ymin);
        draw_cell(plane, grid, W, y * W + x, **c);
    }
    return picture;
}

}  // namespace

VRXbitmap VRXrepresentableset::get_bitmap() const {
    std::optional<VRXbitmap> picture = try_bitmap();
    return picture ? std::move(*picture) : VRXbitmap();
}

std::optional<VRXbitmap> VRXrepresentableset::try_bitmap() const {
    if (embedding != 1 && embedding != 2)
        return refuse_picture("Impossible to create an image of a representable set ",
                              "with an embedding number equal to ", embedding, ".");
    if (isempty())
        return refuse_picture("Impossible to create an image of an empty representable set.");

    // A line is drawn as the line y = 0 of the plane.
    const std::unique_ptr<int[]> low(get_coordmin());
    const std::unique_ptr<int[]> high(get_coordmax());
    const int xmin = low[0];
    const int ymin = embedding == 2 ? low[1] : 0;
    const long long nx = box_units(xmin, high[0]);
    const long long ny = box_units(ymin, embedding == 2 ? high[1] : 0);
    const long long width = picture_size(nx);
    const long long height = picture_size(ny);
    if (width <= drawn_pixels / height) {
        // Within drawn_pixels every size and pixel index fits in int.
        const int units_x = static_cast<int>(nx);
        const int units_y = static_cast<int>(ny);
        if (embedding == 2) return draw_picture(*this, xmin, ymin, units_x, units_y);
        return draw_picture(inclusion(2), xmin, ymin, units_x, units_y);
    }

    const vormel::plane_box box{xmin, ymin, high[0], embedding == 2 ? high[1] : 0};
    const long long cells_width = vormel::pixel_per_cell_width(box);
    const long long cells_height = vormel::pixel_per_cell_height(box);
    if (!VRXbitmap::fits(cells_width, cells_height))
        return refuse_picture("Impossible to create an image of ", cells_width, " x ", cells_height,
                              " pixels: the largest picture has ", VRXbitmap::maxpixels,
                              " pixels.");
    const bool plane = embedding == 2;
    return vormel::pixel_per_cell_picture(box, [&](auto paint) {
        cells.visit([&](const VRXelementarycell& c) {
            paint(vormel::plane_cell{c.coordinate[0], !c.singlepoint[0],
                                     plane ? c.coordinate[1] : 0, plane && !c.singlepoint[1]});
        });
    });
}

// The painters write palette indices into a grid of W pixels per row at
// linear positions. They check no bounds: get_bitmap keeps every call inside
// the grid, since the box lies one unit outside the set's bounding box and no
// drawing reaches more than 3 pixels beyond a cell's corners.

void VRXrepresentableset::paint_border(int* grid, int colour, int W, int H, int bx, int by) const {
    const auto row = [&](int y) { return grid + static_cast<std::ptrdiff_t>(y) * W; };
    for (int y = 0; y < by; ++y) std::fill(row(y), row(y) + W, colour);
    for (int y = H - by; y < H; ++y) std::fill(row(y), row(y) + W, colour);
    for (int y = by; y < H - by; ++y) {
        std::fill(row(y), row(y) + bx, colour);
        std::fill(row(y) + W - bx, row(y) + W, colour);
    }
}

void VRXrepresentableset::paint_axe(int* grid, int colour, int o, int W, int ux, int uy, int nx,
                                    int ny) const {
    const int X = ux * nx;
    const std::ptrdiff_t top = static_cast<std::ptrdiff_t>(uy) * ny * W;
    int* bottom_side = grid + o;
    int* top_side = bottom_side + top;
    for (int i = 0; i <= X; ++i) {
        bottom_side[i] = top_side[i] = colour;
        if (i % ux == 0 && i != 0 && i != X)
            bottom_side[i - W] = bottom_side[i + W] = top_side[i - W] = top_side[i + W] = colour;
    }
    const int Y = uy * ny;
    for (int j = 0; j <= Y; ++j) {
        int* left_side = grid + o + static_cast<std::ptrdiff_t>(j) * W;
        int* right_side = left_side + X;
        left_side[0] = right_side[0] = colour;
        if (j % uy == 0 && j != 0 && j != Y)
            left_side[-1] = left_side[1] = right_side[-1] = right_side[1] = colour;
    }
}

void VRXrepresentableset::paint_point(int* grid, int outline, int inner, int p, int W,
                                      bool filled) const {
    // The diamond of radius 3: its rim in the outline colour.
    for (int dy = -3; dy <= 3; ++dy) {
        const int reach = 3 - std::abs(dy);
        int* row = grid + p + static_cast<std::ptrdiff_t>(dy) * W;
        for (int dx = -reach; dx <= reach; ++dx)
            row[dx] = filled || std::abs(dx) == reach ? outline : inner;
    }
}

void VRXrepresentableset::paint_line(int* grid, int outline, int inner, int p, int W, int n,
                                     bool filled, bool vertical) const {
    // Along the bar a step of one pixel, across it a step to the side lines.
    const std::ptrdiff_t along = vertical ? W : 1;
    const std::ptrdiff_t across = vertical ? 1 : W;
    const int middle = filled ? outline : inner;
    for (int i = 0; i <= n; ++i) {
        int* at = grid + p + i * along;
        at[-across] = at[across] = outline;
        at[0] = middle;
    }
}

void VRXrepresentableset::paint_square(int* grid, int colour, int p, int W, int w, int h) const {
    for (int j = 0; j <= h; ++j) {
        int* row = grid + p + static_cast<std::ptrdiff_t>(j) * W;
        std::fill(row, row + w + 1, colour);
    }
}
