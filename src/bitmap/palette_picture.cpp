/*
 * Decides which picture sizes may be made and writes the headers and colour table of a bitmap. The
 * constructor fills the pixels without checking the size, so fits() has to be asked first. Writing
 * a picture passes its parts to the template write_bmp, which calls write_bmp_head and then
 * streams the rows.
 */
#include "palette_picture.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace vormel {

namespace {

constexpr long long fileheadersize = 14;
constexpr long long infoheadersize = 40;
constexpr long long headersize = fileheadersize + infoheadersize;
constexpr long long maxcolours = 256;

char lowbyte(long long value) { return static_cast<char>(static_cast<unsigned char>(value)); }

void put16(char* at, long long value) {
    at[0] = lowbyte(value);
    at[1] = lowbyte(value >> 8);
}

// Lowest byte first whatever the host's byte order: 1078, which is 0x436, becomes 36 04 00 00.
void put32(char* at, long long value) {
    put16(at, value);
    put16(at + 2, value >> 16);
}

}  // namespace

bool palette_picture::fits(long long width, long long height) {
    // Dividing instead of multiplying keeps huge arguments from overflowing, and testing height
    // first rules out a zero divisor. For height 3 the greatest width accepted is 66666666.
    if (width < 1 || height < 1 || width > maxpixels / height) return false;
    // With at most maxpixels pixels, the row size times the height stays far
    // below the range of long long.
    long long filesize = headersize + 4 * maxcolours + bmp_row_bytes(width) * height;
    return filesize <= std::numeric_limits<std::int32_t>::max();
}

palette_picture::palette_picture(std::vector<colour> palette, int width, int height,
                                 std::uint8_t fill)
    : palette(std::move(palette)),
      width(width),
      height(height),
      pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

void write_bmp_head(std::ostream& out, const colour* palette, int colours, int width, int height) {
    // A 5 x 2 picture with 29 colours has its pixels at 54 + 116 = 170 and, with rows padded to 8
    // bytes, a file size of 186.
    const long long dataoffset = headersize + 4LL * colours;
    std::vector<char> head(dataoffset, 0);
    char* h = head.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, dataoffset + bmp_row_bytes(width) * height);  // file size; 6 and 8 reserved
    put32(h + 10, dataoffset);
    put32(h + 14, infoheadersize);
    put32(h + 18, width);
    put32(h + 22, height);  // positive: rows bottom-up
    put16(h + 26, 1);       // planes
    put16(h + 28, 8);       // bits per pixel
    // 30 compression, 34 image size, 38 and 42 resolutions: all 0
    h[46] = lowbyte(colours);  // colours used; 0 stands for 256
    // 50 important colours: 0, all of them
    for (int i = 0; i < colours; ++i) {
        // The fourth byte of an entry keeps the 0 from the vector's fill.
        char* entry = h + headersize + 4 * i;
        entry[0] = lowbyte(palette[i].blue);
        entry[1] = lowbyte(palette[i].green);
        entry[2] = lowbyte(palette[i].red);
    }
    out.write(h, static_cast<std::streamsize>(head.size()));
}

void write_bmp(std::ostream& out, const palette_picture& picture) {
    write_bmp(out, picture.palette.data(), static_cast<int>(picture.palette.size()), picture.width,
              picture.height, picture.pixels.data());
}

std::ostream& operator<<(std::ostream& out, const palette_picture& picture) {
    write_bmp(out, picture);
    return out;
}

}  // namespace vormel
