#ifndef VRXBITMAP_H
#define VRXBITMAP_H

#include <iosfwd>

// A palette image: up to 256 colours and a grid of palette indices, written
// as an uncompressed 8-bit Windows bitmap (BMP) with the 40-byte header.
//
// Limits the callers respect (the constructors do not check them):
// 1 <= colors <= 256, every pixel in 0 .. colors-1, every palette component
// in 0 .. 255 (only the low byte is written), and a picture the program's
// own could be (vormel::palette_picture::fits).
// The fields are public for the rasteriser and the tests to read; the class
// itself changes pixels only through modify_pixel, which keeps every pixel
// inside the palette and the grid. The program draws into its own picture of
// a byte a pixel; this class holds an int a pixel.
class VRXbitmap {
public:
    int colors;   // number of palette entries
    int* blue;    // colors entries, owned
    int* green;   // colors entries, owned
    int* red;     // colors entries, owned
    int width;    // number of pixel columns
    int height;   // number of pixel rows
    int* pixels;  // width*height palette indices, owned; column x, row y
                  // (0 at the bottom) is entry x + y*width

    // Two colours, black (entry 0) and white (entry 1); one black pixel.
    VRXbitmap();
    // Copies the first `colors` entries of each palette array (the caller
    // keeps its own); width x height pixels, all 0.
    VRXbitmap(int colors, const int* blue, const int* green, const int* red, int width, int height);
    // An independent copy: fresh arrays with the same palette and pixels.
    VRXbitmap(const VRXbitmap& other);
    // Takes the other's arrays; the other is left with none, 0 x 0 pixels
    // and 0 colours, fit only to be destroyed.
    VRXbitmap(VRXbitmap&& other) noexcept;
    // Bitmaps are built, copied by construction, written and destroyed.
    VRXbitmap& operator=(const VRXbitmap&) = delete;
    ~VRXbitmap();

    // Sets pixel (x, y) to colour `color`. A colour outside 0 .. colors-1, a
    // column outside 0 .. width-1 or a row outside 0 .. height-1 (tested in
    // this order) changes nothing and prints "Impossible to modify the pixel."
    // and a line naming the first bound that failed on std::cout.
    void modify_pixel(int color, int x, int y);

    // Writes the complete BMP file. The stream must pass bytes unchanged (a
    // file opened in binary mode); its state is left to the caller, and the
    // writer neither flushes nor seeks.
    void write(std::ostream& out) const;
};

// Writes the bitmap as a BMP file and returns the stream.
std::ostream& operator<<(std::ostream& out, const VRXbitmap& bitmap);

#endif
