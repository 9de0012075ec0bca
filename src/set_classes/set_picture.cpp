// The picture of a set and its painters, drawn on the working form.

#include <algorithm>
#include <vector>

#include "set_pictures.h"
#include "told_refusal.h"
#include "vrxbitmap.h"
#include "vrxrepresentableset.h"

namespace {

// The program's picture as a bitmap of the class: the same palette and
// pixels, an int a pixel.
VRXbitmap bitmap_of(const vormel::palette_picture& picture) {
    // The three arrays are filled in palette order, so a pixel's index still means the same colour
    // in the bitmap.
    const int colours = static_cast<int>(picture.palette.size());
    std::vector<int> blue, green, red;
    for (const vormel::colour& c : picture.palette) {
        blue.push_back(c.blue);
        green.push_back(c.green);
        red.push_back(c.red);
    }
    // The constructor copies the palette arrays, so the local vectors may go at the end of this
    // function. Its arguments run blue, green, red; all three have one type, so a swap would
    // compile unnoticed.
    VRXbitmap bitmap(colours, blue.data(), green.data(), red.data(), picture.width, picture.height);
    // Widens each index to an int. The destination has width * height entries, which the source
    // must not exceed.
    std::copy(picture.pixels.begin(), picture.pixels.end(), bitmap.pixels);
    return bitmap;
}

}  // namespace

// The picture is made from the working form and converted only on success; a refusal is told and
// yields the default bitmap, which can still be written.
VRXbitmap VRXrepresentableset::get_bitmap() const {
    const vormel::result<vormel::palette_picture> picture = vormel::picture_of(cellset());
    if (!picture) {
        vormel::tell(picture.why());
        return VRXbitmap();
    }
    return bitmap_of(*picture);
}

// Like the painters below, it reads nothing of the set and passes its arguments straight on: the
// grid belongs to the caller and must match the sizes given.
void VRXrepresentableset::paint_border(int* grid, int colour, int W, int H, int bx, int by) const {
    vormel::paint_border(grid, colour, W, H, bx, by);
}

void VRXrepresentableset::paint_axe(int* grid, int colour, int o, int W, int ux, int uy, int nx,
                                    int ny) const {
    vormel::paint_axe(grid, colour, o, W, ux, uy, nx, ny);
}

void VRXrepresentableset::paint_point(int* grid, int outline, int inner, int p, int W,
                                      bool filled) const {
    vormel::paint_point(grid, outline, inner, p, W, filled);
}

void VRXrepresentableset::paint_line(int* grid, int outline, int inner, int p, int W, int n,
                                     bool filled, bool vertical) const {
    vormel::paint_line(grid, outline, inner, p, W, n, filled, vertical);
}

void VRXrepresentableset::paint_square(int* grid, int colour, int p, int W, int w, int h) const {
    vormel::paint_square(grid, colour, p, W, w, h);
}
