/*
 * Holds a palette image in four arrays that each bitmap owns alone, and hands it to the BMP
 * writer. Construction and copying allocate fresh arrays, moving passes them on, and the
 * destructor frees whatever is left. The colour count and the two sizes give the array lengths, so
 * they must stay in step with the arrays.
 */
#include "vrxbitmap.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "palette_picture.h"

namespace {

// One factor is widened before multiplying, since the product can pass the int range: 50000 x
// 50000 is 2,500,000,000.
long long pixelcount(int width, int height) { return static_cast<long long>(width) * height; }

// The caller owns the result and frees it with delete[].
int* copy_of(const int* values, long long n) {
    int* copy = new int[n];
    std::copy(values, values + n, copy);
    return copy;
}

// A refused modify_pixel: the common first line and the bound that failed.
void report_refusal(const char* before, int value, const char* after) {
    std::cout << "Impossible to modify the pixel." << std::endl;
    std::cout << before << value << after << std::endl;
}

}  // namespace

VRXbitmap::VRXbitmap()
    : colors(2),
      blue(new int[2]{0, 255}),
      green(new int[2]{0, 255}),
      red(new int[2]{0, 255}),
      width(1),
      height(1),
      pixels(new int[1]{0}) {}

// Inside the initialisers the names mean the parameters, not the fields, so the caller's arrays
// are copied. The empty parentheses after the pixel array set every pixel to 0.
VRXbitmap::VRXbitmap(int colors, const int* blue, const int* green, const int* red, int width,
                     int height)
    : colors(colors),
      blue(copy_of(blue, colors)),
      green(copy_of(green, colors)),
      red(copy_of(red, colors)),
      width(width),
      height(height),
      pixels(new int[pixelcount(width, height)]()) {}

VRXbitmap::VRXbitmap(const VRXbitmap& other)
    : colors(other.colors),
      blue(copy_of(other.blue, other.colors)),
      green(copy_of(other.green, other.colors)),
      red(copy_of(other.red, other.colors)),
      width(other.width),
      height(other.height),
      pixels(copy_of(other.pixels, pixelcount(other.width, other.height))) {}

// Nulling the source's pointers keeps its destructor from freeing arrays that now belong here;
// delete[] on null does nothing.
VRXbitmap::VRXbitmap(VRXbitmap&& other) noexcept
    : colors(std::exchange(other.colors, 0)),
      blue(std::exchange(other.blue, nullptr)),
      green(std::exchange(other.green, nullptr)),
      red(std::exchange(other.red, nullptr)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      pixels(std::exchange(other.pixels, nullptr)) {}

VRXbitmap::~VRXbitmap() {
    delete[] blue;
    delete[] green;
    delete[] red;
    delete[] pixels;
}

void VRXbitmap::modify_pixel(int color, int x, int y) {
    if (color < 0 || color >= colors) {
        report_refusal(" - This bitmat have ", colors, " colors.");
    } else if (x < 0 || x >= width) {
        report_refusal(" - The width of this bitmat is ", width, ".");
    } else if (y < 0 || y >= height) {
        report_refusal(" - The height of this bitmat is ", height, ".");
    } else {
        // Rows are stored one after another: with width 4, pixel (1, 2) is entry 1 + 2 * 4 = 9.
        // The row offset is computed wide, as in pixelcount.
        pixels[x + static_cast<long long>(y) * width] = color;
    }
}

void VRXbitmap::write(std::ostream& out) const {
    // Of each palette component only the low byte is written.
    std::vector<vormel::colour> palette(colors);
    // The cast keeps the value modulo 256, so a component of 300 would be written as 44.
    for (int i = 0; i < colors; ++i)
        palette[i] = {static_cast<std::uint8_t>(red[i]), static_cast<std::uint8_t>(green[i]),
                      static_cast<std::uint8_t>(blue[i])};
    vormel::write_bmp(out, palette.data(), colors, width, height, pixels);
}

std::ostream& operator<<(std::ostream& out, const VRXbitmap& bitmap) {
    bitmap.write(out);
    return out;
}
