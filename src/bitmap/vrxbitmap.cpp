#include "vrxbitmap.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr long long fileheadersize = 14;
constexpr long long infoheadersize = 40;
constexpr long long headersize = fileheadersize + infoheadersize;
constexpr long long maxcolors = 256;
// Rows are gathered into pieces of about this many bytes before they go to
// the stream, so that narrow pictures do not cost one write per row.
constexpr long long piecebytes = 65536;

// Bytes of one stored row: the width rounded up to a multiple of 4.
long long rowsize(long long width) { return (width - 1) / 4 * 4 + 4; }

long long pixelcount(int width, int height) { return static_cast<long long>(width) * height; }

int* copy_of(const int* values, long long n) {
    int* copy = new int[n];
    std::copy(values, values + n, copy);
    return copy;
}

char lowbyte(long long value) { return static_cast<char>(static_cast<unsigned char>(value)); }

void put16(char* at, long long value) {
    at[0] = lowbyte(value);
    at[1] = lowbyte(value >> 8);
}

void put32(char* at, long long value) {
    put16(at, value);
    put16(at + 2, value >> 16);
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

bool VRXbitmap::fits(long long width, long long height) {
    if (width < 1 || height < 1 || width > maxpixels / height) return false;
    // With at most maxpixels pixels, rowsize * height stays far below the
    // range of long long.
    long long filesize = headersize + 4 * maxcolors + rowsize(width) * height;
    return filesize <= std::numeric_limits<std::int32_t>::max();
}

void VRXbitmap::modify_pixel(int color, int x, int y) {
    if (color < 0 || color >= colors) {
        report_refusal(" - This bitmat have ", colors, " colors.");
    } else if (x < 0 || x >= width) {
        report_refusal(" - The width of this bitmat is ", width, ".");
    } else if (y < 0 || y >= height) {
        report_refusal(" - The height of this bitmat is ", height, ".");
    } else {
        pixels[x + static_cast<long long>(y) * width] = color;
    }
}

void VRXbitmap::write(std::ostream& out) const {
    const long long rowbytes = rowsize(width);
    const long long dataoffset = headersize + 4LL * colors;

    std::vector<char> head(dataoffset, 0);
    char* h = head.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, dataoffset + rowbytes * height);  // file size; 6 and 8 reserved
    put32(h + 10, dataoffset);
    put32(h + 14, infoheadersize);
    put32(h + 18, width);
    put32(h + 22, height);  // positive: rows bottom-up
    put16(h + 26, 1);       // planes
    put16(h + 28, 8);       // bits per pixel
    // 30 compression, 34 image size, 38 and 42 resolutions: all 0
    h[46] = lowbyte(colors);  // colours used; 0 stands for 256
    // 50 important colours: 0, all of them
    for (int i = 0; i < colors; ++i) {
        char* entry = h + headersize + 4 * i;
        entry[0] = lowbyte(blue[i]);
        entry[1] = lowbyte(green[i]);
        entry[2] = lowbyte(red[i]);
    }
    out.write(h, static_cast<std::streamsize>(head.size()));

    // Padding bytes are never written into the piece, so they stay 0.
    const long long rowsperpiece = std::max(1LL, piecebytes / rowbytes);
    std::vector<char> piece(std::min<long long>(rowsperpiece, height) * rowbytes, 0);
    long long filled = 0;
    for (long long y = 0; y < height; ++y) {
        char* row = piece.data() + filled * rowbytes;
        const int* source = pixels + y * width;
        for (long long x = 0; x < width; ++x) row[x] = lowbyte(source[x]);
        if (++filled == rowsperpiece || y == height - 1) {
            out.write(piece.data(), static_cast<std::streamsize>(filled * rowbytes));
            filled = 0;
        }
    }
}

std::ostream& operator<<(std::ostream& out, const VRXbitmap& bitmap) {
    bitmap.write(out);
    return out;
}
