/*
 * Makes all-white bitmaps over one fixed palette and paints cells into them, one pixel each. The
 * size functions and the painting rely on the same rim and the same two pixels per unit, so these
 * must change together or cells would land outside the picture.
 */
#include "set_pictures.h"

#include <algorithm>
#include <cstddef>

namespace vormel {

namespace {

struct palette {
    int blue[palette_size];
    int green[palette_size];
    int red[palette_size];

    palette() : blue(), green(), red() {
        const int intensity[] = {64, 128, 192, 255};
        // Bits 1, 2, 4: blue, green, red.
        const int mixture[] = {1, 2, 4, 1 | 2, 1 | 4, 2 | 4, 1 | 2 | 4};
        // Entry 0 stays black from the zeroed arrays. Four levels of seven mixtures fill 1 to 28,
        // so 21 is all three colours at 192 and 28 all three at 255.
        int entry = 1;
        for (int level : intensity)
            for (int mix : mixture) {
                blue[entry] = mix & 1 ? level : 0;
                green[entry] = mix & 2 ? level : 0;
                red[entry] = mix & 4 ? level : 0;
                ++entry;
            }
    }
};

// Two white pixels stand between the picture's edge and the first cell.
constexpr long long rim = 2;

}  // namespace

VRXbitmap white_picture(int width, int height) {
    static const palette colours;
    VRXbitmap picture(palette_size, colours.blue, colours.green, colours.red, width, height);
    std::fill(picture.pixels, picture.pixels + static_cast<std::ptrdiff_t>(width) * height, white);
    return picture;
}

long long pixel_per_cell_width(const plane_box& box) {
    return 2 * (static_cast<long long>(box.xmax) - box.xmin) + 2 * rim + 1;
}

long long pixel_per_cell_height(const plane_box& box) {
    return 2 * (static_cast<long long>(box.ymax) - box.ymin) + 2 * rim + 1;
}

void paint_pixel_of(VRXbitmap& picture, const plane_box& box, const plane_cell& c) {
    // With xmin 3, the open interval at x = 4 gets column 2 + 2 + 1 = 5.
    const long long column = rim + 2 * (static_cast<long long>(c.x) - box.xmin) + c.x_open;
    const long long row = rim + 2 * (static_cast<long long>(c.y) - box.ymin) + c.y_open;
    picture.pixels[row * picture.width + column] = c.x_open && c.y_open ? grey : black;
}

}  // namespace vormel
