#ifndef VORMEL_PALETTE_PICTURE_H
#define VORMEL_PALETTE_PICTURE_H

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

// The program's picture: a palette of up to 256 colours and one byte per
// pixel, written as an uncompressed 8-bit Windows bitmap (BMP) with the
// 40-byte header, or as a PNG file.
namespace vormel {

struct colour {
    std::uint8_t red, green, blue;
};

// A plain value type. Limits its makers respect: 1 to 256 palette entries,
// every pixel an entry of the palette, and fits(width, height).
struct palette_picture {
    // The largest picture the program makes, in pixels. Whoever makes a
    // picture asks fits() first and refuses bigger pictures itself.
    static constexpr long long maxpixels = 200000000LL;

    // True when a width x height picture can be made: width >= 1, height >= 1,
    // at most maxpixels pixels, and the file size with a full palette of 256
    // colours fits in a signed 32-bit int.
    static bool fits(long long width, long long height);

    // width x height pixels, every one palette entry `fill`. Requires
    // fits(width, height).
    palette_picture(std::vector<colour> palette, int width, int height, std::uint8_t fill = 0);

    std::vector<colour> palette;
    int width, height;
    // Palette entries, row by row: column x, row y (0 at the bottom) is entry
    // x + y*width.
    std::vector<std::uint8_t> pixels;
};

// Writes the BMP file of a palette and a grid of width x height palette
// indices, pixel (x, y) at pixels[x + y*width], row 0 at the bottom. The
// palette has `colours` entries, 1 to 256; of each pixel its low byte is
// written. The stream must pass bytes unchanged (a file opened in binary
// mode); its state is left to the caller, and the writer neither flushes nor
// seeks.
template <class Pixel>
void write_bmp(std::ostream& out, const colour* palette, int colours, int width, int height,
               const Pixel* pixels);

// Writes the picture as a BMP file.
void write_bmp(std::ostream& out, const palette_picture& picture);
std::ostream& operator<<(std::ostream& out, const palette_picture& picture);

// Writes the picture as a PNG file with the picture's palette, by libpng.
// The stream must pass bytes unchanged; its state is left to the caller.
void write_png(std::ostream& out, const palette_picture& picture);

// The first half of write_bmp: the two headers and the colour table.
void write_bmp_head(std::ostream& out, const colour* palette, int colours, int width, int height);
// Bytes of one stored row: the width rounded up to a multiple of 4.
inline long long bmp_row_bytes(long long width) { return (width - 1) / 4 * 4 + 4; }

template <class Pixel>
void write_bmp(std::ostream& out, const colour* palette, int colours, int width, int height,
               const Pixel* pixels) {
    // Rows are gathered into pieces of about this many bytes before they go
    // to the stream, so that narrow pictures do not cost one write per row.
    constexpr long long piecebytes = 65536;
    write_bmp_head(out, palette, colours, width, height);
    const long long rowbytes = bmp_row_bytes(width);
    const long long rowsperpiece = std::max(1LL, piecebytes / rowbytes);
    // Padding bytes are never written into the piece, so they stay 0.
    std::vector<char> piece(std::min<long long>(rowsperpiece, height) * rowbytes, 0);
    long long filled = 0;
    for (long long y = 0; y < height; ++y) {
        char* row = piece.data() + filled * rowbytes;
        const Pixel* source = pixels + y * width;
        for (long long x = 0; x < width; ++x)
            row[x] = static_cast<char>(static_cast<std::uint8_t>(source[x]));
        if (++filled == rowsperpiece || y == height - 1) {
            out.write(piece.data(), static_cast<std::streamsize>(filled * rowbytes));
            filled = 0;
        }
    }
}

}  // namespace vormel

#endif
