/*
 * Supplies blank pictures in one fixed palette and places cells on them, one pixel each. The size
 * functions and paint_pixel_of share the same rim and scale, so they must change together.
 */
#include "set_pictures.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vormel {

namespace {

std::vector<colour> palette() {
    std::vector<colour> entries(palette_size, colour{0, 0, 0});
    const std::uint8_t intensity[] = {64, 128, 192, 255};
    // Bits 1, 2, 4: blue, green, red.
    const int mixture[] = {1, 2, 4, 1 | 2, 1 | 4, 2 | 4, 1 | 2 | 4};
    // Entry 0 stays black. The order of the loops fixes the numbers in palette_entry: all three at
    // 192 is 1 + 2*7 + 6 = 21, grey, and at 255 it is 28, white.
    int entry = 1;
    for (std::uint8_t level : intensity)
        for (int mix : mixture) {
            entries[entry].blue = mix & 1 ? level : 0;
            entries[entry].green = mix & 2 ? level : 0;
            entries[entry].red = mix & 4 ? level : 0;
            ++entry;
        }
    return entries;
}

// Two white pixels stand between the picture's edge and the first cell.
constexpr long long rim = 2;

}  // namespace

palette_picture white_picture(int width, int height) {
    // Built on the first call; each picture then gets its own copy.
    static const std::vector<colour> colours = palette();
    return palette_picture(colours, width, height, white);
}

long long pixel_per_cell_width(const plane_box& box) {
    return 2 * (static_cast<long long>(box.xmax) - box.xmin) + 2 * rim + 1;
}

long long pixel_per_cell_height(const plane_box& box) {
    return 2 * (static_cast<long long>(box.ymax) - box.ymin) + 2 * rim + 1;
}

void paint_pixel_of(palette_picture& picture, const plane_box& box, const plane_cell& c) {
    // Points fall on even columns, open intervals on odd ones: with xmin 1, the point 3 is column
    // 6 and (3,4) column 7.
    const long long column = rim + 2 * (static_cast<long long>(c.x) - box.xmin) + c.x_open;
    const long long row = rim + 2 * (static_cast<long long>(c.y) - box.ymin) + c.y_open;
    picture.pixels[row * picture.width + column] = c.x_open && c.y_open ? grey : black;
}

}  // namespace vormel
