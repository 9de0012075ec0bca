#ifndef VORMEL_SET_PICTURES_H
#define VORMEL_SET_PICTURES_H

#include <cstdint>

#include "cellset.h"
#include "palette_picture.h"
#include "refusal.h"

// The picture of a set: the palette of 29 colours, the painters that draw
// its cells at 30 pixels a unit, and the picture of one pixel per cell that
// large sets get.
namespace vormel {

// The picture of a set of embedding number 1 or 2 (a line drawn as the line
// y = 0 of the plane): drawn cell by cell while that holds at most
// 25,000,000 pixels, otherwise one pixel per cell. Any other set, an empty
// set and a picture too large to make are refused with one line
// "Impossible to create an image ...".
result<palette_picture> picture_of(const cellset& x);

// The painters of the picture write palette indices into a grid of W pixels
// a row, stored row by row (pixel (x, y) at y*W + x, row 0 at the bottom),
// at linear positions. They check no bounds: the caller keeps every pixel
// they reach inside the grid. The program's pictures are grids of bytes
// (std::uint8_t); grids of int are drawn as well.
//
// The bands of width bx at the left and right and of height by at the
// bottom and top of a W x H grid.
template <class Pixel>
void paint_border(Pixel* grid, int colour, int W, int H, int bx, int by);
// The box with corners o and o + ux*nx + uy*ny*W, one pixel wide, with a
// tick three pixels across at every unit of its sides but the corners.
template <class Pixel>
void paint_axe(Pixel* grid, int colour, int o, int W, int ux, int uy, int nx, int ny);
// The diamond of radius 3 centred on p: its rim in the outline colour, the
// inside in the inner colour, or in the outline colour when filled.
template <class Pixel>
void paint_point(Pixel* grid, int outline, int inner, int p, int W, bool filled);
// The bar from p along n + 1 pixels, to the right or upwards: its two side
// lines in the outline colour, its middle line in the inner colour, or in the
// outline colour when filled.
template <class Pixel>
void paint_line(Pixel* grid, int outline, int inner, int p, int W, int n, bool filled,
                bool vertical);
// The (w + 1) x (h + 1) block whose lower left pixel is p.
template <class Pixel>
void paint_square(Pixel* grid, int colour, int p, int W, int w, int h);

// Entries of the palette that the pictures use.
enum palette_entry : int { black = 0, grey = 21, white = 28 };
constexpr int palette_size = 29;

// A picture of the 29-colour palette, width x height pixels, all white:
// black, then for the intensities 64, 128, 192 and 255 the seven mixtures
// blue, green, red, blue+green, blue+red, green+red and all three (the last
// of them white). Requires palette_picture::fits(width, height).
palette_picture white_picture(int width, int height);

// A cell of the plane: per axis its coordinate k and whether it is the open
// interval (k,k+1) rather than the point (k). A cell of a line has y = 0, a point.
struct plane_cell {
    int x;
    bool x_open;
    int y;
    bool y_open;
};

// The bounding box of a set of the plane: the least lower and the greatest
// upper end of its cells on each axis (y both 0 for a line).
struct plane_box {
    int xmin, ymin, xmax, ymax;
};

// The picture of one pixel per cell has two pixels per unit and two white
// ones around the box: 2 (xmax - xmin) + 5 by 2 (ymax - ymin) + 5. In 64 bits,
// since a box can span the whole range of int.
long long pixel_per_cell_width(const plane_box& box);
long long pixel_per_cell_height(const plane_box& box);

// Paints cell c of a set in `box` on its one pixel: column 2 + 2 (x - xmin),
// one more for an open x, row 2 + 2 (y - ymin) likewise, row 0 at the bottom.
// Points and segments are black, squares grey.
void paint_pixel_of(palette_picture& picture, const plane_box& box, const plane_cell& c);

// The picture of one pixel per cell of a set in `box`: white but for the
// pixels of its cells. walk(paint) calls paint(plane_cell) for each cell of
// the set, in any order. Requires palette_picture::fits of its size.
template <class Walk>
palette_picture pixel_per_cell_picture(const plane_box& box, Walk&& walk) {
    palette_picture picture = white_picture(static_cast<int>(pixel_per_cell_width(box)),
                                            static_cast<int>(pixel_per_cell_height(box)));
    walk([&](const plane_cell& c) { paint_pixel_of(picture, box, c); });
    return picture;
}

}  // namespace vormel

#endif
