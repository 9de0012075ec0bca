// The picture of a set and its painters, drawn on the working form.

#include <utility>

#include "set_pictures.h"
#include "told_refusal.h"
#include "vrxbitmap.h"
#include "vrxrepresentableset.h"

VRXbitmap VRXrepresentableset::get_bitmap() const {
    vormel::result<VRXbitmap> picture = vormel::picture_of(cellset());
    if (!picture) {
        vormel::tell(picture.why());
        return VRXbitmap();
    }
    return std::move(*picture);
}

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
