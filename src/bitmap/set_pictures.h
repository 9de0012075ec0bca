#ifndef VORMEL_SET_PICTURES_H
#define VORMEL_SET_PICTURES_H

#include "vrxbitmap.h"

// What every picture of a set shares: the palette of 29 colours, and the
// picture of one pixel per cell that large sets get.
namespace vormel {

// Entries of the palette that the pictures use.
enum palette_entry : int { black = 0, grey = 21, white = 28 };
constexpr int palette_size = 29;

// A bitmap of the 29-colour palette, width x height pixels, all white:
// black, then for the intensities 64, 128, 192 and 255 the seven mixtures
// blue, green, red, blue+green, blue+red, green+red and all three (the last
// of them white). Requires VRXbitmap::fits(width, height).
VRXbitmap white_picture(int width, int height);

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
void paint_pixel_of(VRXbitmap& picture, const plane_box& box, const plane_cell& c);

// The picture of one pixel per cell of a set in `box`: white but for the
// pixels of its cells. walk(paint) calls paint(plane_cell) for each cell of
// the set, in any order. Requires VRXbitmap::fits of its size.
template <class Walk>
VRXbitmap pixel_per_cell_picture(const plane_box& box, Walk&& walk) {
    VRXbitmap picture = white_picture(static_cast<int>(pixel_per_cell_width(box)),
                                      static_cast<int>(pixel_per_cell_height(box)));
    walk([&](const plane_cell& c) { paint_pixel_of(picture, box, c); });
    return picture;
}

}  // namespace vormel

#endif
