// The palette picture as a PNG file, written with libpng: 8 bits a pixel,
// the picture's palette, rows from the top.
//
// libpng leaves an error by longjmp to the setjmp in encode(). Everything the
// encoding owns lives in a png_encoding in the caller's frame, and the frames
// a longjmp can skip (encode and libpng's callbacks) hold no object with a
// destructor. The writer's errors come only from memory running out inside
// libpng, which becomes std::bad_alloc once libpng is left; a stream that
// fails is told by its state, as for the BMP writer.

#include <png.h>

#include <new>
#include <ostream>
#include <vector>

#include "palette_picture.h"

namespace vormel {

namespace {

struct png_encoding {
    std::ostream* out;
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~png_encoding() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    static_cast<png_encoding*>(png_get_io_ptr(png))
        ->out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
}
void on_flush(png_structp) {}

// False when libpng gave up.
bool encode(png_encoding& e, const palette_picture& picture, const png_color* colours,
            png_bytep* rows) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_set_write_fn(e.png, &e, on_write, on_flush);
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(e.png, e.info, colours, static_cast<int>(picture.palette.size()));
    png_write_info(e.png, e.info);
    png_write_image(e.png, rows);
    png_write_end(e.png, nullptr);
    return true;
}

}  // namespace

void write_png(std::ostream& out, const palette_picture& picture) {
    std::vector<png_color> colours;
    for (const colour& c : picture.palette) colours.push_back({c.red, c.green, c.blue});
    // The picture's row 0 is its bottom; the file's first row is the top.
    std::vector<png_bytep> rows(picture.height);
    for (int y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(picture.pixels.data()) +
                  static_cast<std::size_t>(picture.height - 1 - y) * picture.width;
    png_encoding e{&out};
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
    if (e.png != nullptr) e.info = png_create_info_struct(e.png);
    if (e.png == nullptr || e.info == nullptr || !encode(e, picture, colours.data(), rows.data()))
        throw std::bad_alloc();
}

}  // namespace vormel
