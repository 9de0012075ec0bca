// PNG pictures, every colour type and bit depth, interlaced or not, read
// with libpng on the samples as stored: no transformation is asked for.
//
// libpng leaves an error by longjmp to the setjmp in decode(). Everything the
// decoding owns lives in a png_decoding in the caller's frame, and the frames
// a longjmp can skip (decode, read_rows and libpng's callbacks) hold no
// object with a destructor. Errors become the report, warnings are dropped,
// and an allocation that failed inside libpng becomes std::bad_alloc once
// libpng is left.

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cellset.h"
#include "grid_file.h"
#include "grid_size.h"
#include "hull_limits.h"
#include "pixel_cubes.h"
#include "value_grid.h"

namespace vormel {

namespace {

// A row is the one thing allocated from the header's word alone: libpng keeps
// two of its own besides ours. Wider pictures are refused before that; 8 MiB
// is the row of libpng's own default limit, 10^6 pixels of 64 bits.
constexpr png_size_t max_row_bytes = png_size_t{1} << 23;

// The ancillary chunks that change nothing read here, skipped unparsed.
const png_byte ignored_chunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
    "sTER\0tEXt\0tIME\0zTXt";
constexpr int ignored_chunk_count = 18;

enum class stage { header, rows, trailer };

// What a sample value of a palette or of a grey picture of up to 8 bits gives.
enum pixel_class : unsigned char { out_of_set, in_set, bad_index };

struct png_decoding {
    std::streambuf* in = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;

    stage at = stage::header;
    bool ended = false;          // the file ended where libpng wanted more
    bool out_of_memory = false;  // an allocation inside libpng failed
    char message[200] = "";      // libpng's error
    std::string fault;           // an error found here, not by libpng
    // What kind of refusal the error is: a picture too large to be read, or
    // (libpng's errors too) one that is malformed.
    vormel::refusal_kind fault_kind = vormel::refusal_kind::unreadable_input;

    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    bool interlaced = false;
    std::array<pixel_class, 256> classes{};  // by sample value (palette, grey <= 8 bits)
    std::array<bool, 256> clear_byte{};      // by byte: all its samples out of the set
    bool packed = false;                     // samples are looked up in classes
    int pixel_bits = 0;                      // bits of one pixel in a row
    bool has_key = false;                    // tRNS: a colour that is transparent
    png_color_16 key{};
    std::vector<unsigned char> row;
    // The last row, of clear_cols pixels, that had no pixel in the set: a
    // row of the same bytes has none either.
    std::vector<unsigned char> clear_row;
    png_uint_32 clear_cols = 0;
    pixel_cubes pixels;
    // Read as values instead: the grey level, or the luminance in thousandths.
    vormel::value_grid* values = nullptr;
    vormel::picture_values grey;
    std::array<double, 256> value_of{};  // by sample value (palette, grey <= 8 bits)
    std::array<bool, 256> enters{};

    png_decoding() = default;
    png_decoding(const png_decoding&) = delete;
    png_decoding& operator=(const png_decoding&) = delete;
    ~png_decoding() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }

    std::string report() const;
};

png_decoding& decoding_of(png_voidp p) { return *static_cast<png_decoding*>(p); }

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    png_decoding& d = decoding_of(png_get_error_ptr(png));
    std::snprintf(d.message, sizeof d.message, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

png_voidp on_malloc(png_structp png, png_alloc_size_t size) {
    void* p = std::malloc(size);
    if (p == nullptr) decoding_of(png_get_mem_ptr(png)).out_of_memory = true;
    return p;
}

void on_free(png_structp, png_voidp p) { std::free(p); }

void on_read(png_structp png, png_bytep data, png_size_t length) {
    png_decoding& d = decoding_of(png_get_io_ptr(png));
    const std::streamsize want = static_cast<std::streamsize>(length);
    if (d.in == nullptr || d.in->sgetn(reinterpret_cast<char*>(data), want) != want) {
        d.ended = true;
        png_error(png, "the file ends");
    }
}

std::string png_decoding::report() const {
    if (!fault.empty()) return fault;
    if (ended) {
        switch (at) {
        case stage::header: return "The file ends before the first row of pixels";
        case stage::rows: return "The file ends before the last row of pixels";
        case stage::trailer: return "The file ends before its end chunk";
        }
    }
    // libpng's message as one line of plain text.
    std::string text(message);
    for (char& c : text)
        if (c < ' ' || c > '~') c = '?';
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return "The PNG data is damaged: " + (text.empty() ? std::string("unknown error") : text);
}

bool opaque(unsigned alpha, unsigned max) { return 2 * alpha >= max; }
// 299 + 587 + 114 = 1000: the sums stay below 2^26 for 16-bit samples.
bool dark(unsigned r, unsigned g, unsigned b, unsigned max) {
    return 299 * r + 587 * g + 114 * b < 500 * max;
}

// The luminance in thousandths of a sample value.
double luminance(unsigned r, unsigned g, unsigned b) { return 299.0 * r + 587.0 * g + 114.0 * b; }

// The classes of the 2^depth sample values of a palette or grey picture.
void make_class_table(png_decoding& d) {
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    png_color_16p key = nullptr;
    const bool has_trns = png_get_tRNS(d.png, d.info, &alphas, &alpha_count, &key) != 0;
    const unsigned values = 1u << d.bit_depth;
    if (d.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(d.png, d.info, &palette, &entries) == 0) entries = 0;
        if (!has_trns) alpha_count = 0;
        for (unsigned i = 0; i < values; ++i) {
            if (i >= static_cast<unsigned>(entries)) {
                d.classes[i] = bad_index;
                continue;
            }
            const unsigned alpha = i < static_cast<unsigned>(alpha_count) ? alphas[i] : 255;
            const png_color& c = palette[i];
            d.classes[i] =
                opaque(alpha, 255) && dark(c.red, c.green, c.blue, 255) ? in_set : out_of_set;
            d.value_of[i] = luminance(c.red, c.green, c.blue);
            d.enters[i] = opaque(alpha, 255);
        }
        return;
    }
    for (unsigned v = 0; v < values; ++v) {
        const bool transparent = has_trns && key != nullptr && key->gray == v;
        d.classes[v] = !transparent && dark(v, v, v, values - 1) ? in_set : out_of_set;
        d.value_of[v] = v;
        d.enters[v] = !transparent;
    }
}

// Which bytes of a row of packed samples hold no sample in the set (nor a bad index).
void make_clear_bytes(png_decoding& d) {
    const int depth = d.bit_depth;
    const unsigned mask = (1u << depth) - 1;
    for (unsigned b = 0; b < 256; ++b) {
        bool clear = true;
        for (int shift = 8 - depth; shift >= 0; shift -= depth)
            clear = clear && d.classes[b >> shift & mask] == out_of_set;
        d.clear_byte[b] = clear;
    }
}

// The IHDR and what tRNS and PLTE make of it; false with d.fault set.
bool take_header(png_decoding& d) {
    int interlace = 0;
    png_get_IHDR(d.png, d.info, &d.width, &d.height, &d.bit_depth, &d.color_type, &interlace,
                 nullptr, nullptr);
    d.interlaced = interlace != PNG_INTERLACE_NONE;
    const png_size_t row_bytes = png_get_rowbytes(d.png, d.info);
    if (row_bytes > max_row_bytes) {
        d.fault = "The picture is too wide to be read";
        d.fault_kind = vormel::refusal_kind::input_too_large;
        return false;
    }
    // Compressed rows hold a thousand pixels a byte: what the picture may
    // make is known from its header alone, before its rows are decoded.
    if (d.values != nullptr) {
        if (std::optional<std::string> why = vormel::values_out_of_reach(
                {d.width, d.height}, vormel::picture_bytes_per_element)) {
            d.fault = *why;
            d.fault_kind = vormel::refusal_kind::input_too_large;
            return false;
        }
    } else if (std::uint64_t{d.width} * d.height > vormel::max_cells) {
        d.fault = "Its " + std::to_string(std::uint64_t{d.width} * d.height) +
                  " pixels could make more than the " + std::to_string(vormel::max_cells) +
                  " cells a set holds";
        d.fault_kind = vormel::refusal_kind::input_too_large;
        return false;
    }
    if (d.color_type == PNG_COLOR_TYPE_PALETTE ||
        (d.color_type == PNG_COLOR_TYPE_GRAY && d.bit_depth <= 8)) {
        make_class_table(d);
        make_clear_bytes(d);
        d.packed = true;
    } else if (d.color_type == PNG_COLOR_TYPE_GRAY || d.color_type == PNG_COLOR_TYPE_RGB) {
        png_bytep alphas = nullptr;
        int alpha_count = 0;
        png_color_16p key = nullptr;
        d.has_key = png_get_tRNS(d.png, d.info, &alphas, &alpha_count, &key) != 0 && key != nullptr;
        if (d.has_key) d.key = *key;
    }
    d.pixel_bits = d.bit_depth * png_get_channels(d.png, d.info);
    d.row.resize(row_bytes);
    d.pixels.reset(d.height);
    const bool colour =
        d.color_type == PNG_COLOR_TYPE_PALETTE || (d.color_type & PNG_COLOR_MASK_COLOR);
    d.grey.reset(d.width, d.height,
                 colour ? vormel::value_format::thousandths : vormel::value_format::integer);
    return true;
}

// A sample of 8 or 16 bits, big-endian as PNG stores it.
template <int Bytes>
unsigned sample_at(const unsigned char* p) {
    return Bytes == 1 ? p[0] : static_cast<unsigned>(p[0]) << 8 | p[1];
}

// Pixels of 8- or 16-bit samples: grey or RGB, with or without alpha.
// emit(j, in) is called for every pixel j, in or not in the set.
template <int Bytes, int Channels, class Emit>
void classify_samples(const png_decoding& d, png_uint_32 count, Emit emit) {
    constexpr unsigned max = Bytes == 1 ? 255 : 65535;
    constexpr bool colour = Channels >= 3, alpha = Channels % 2 == 0;
    const unsigned char* p = d.row.data();
    for (png_uint_32 j = 0; j < count; ++j, p += Bytes * Channels) {
        const unsigned r = sample_at<Bytes>(p);
        const unsigned g = colour ? sample_at<Bytes>(p + Bytes) : r;
        const unsigned b = colour ? sample_at<Bytes>(p + 2 * Bytes) : r;
        const bool shown =
            alpha ? opaque(sample_at<Bytes>(p + (Channels - 1) * Bytes), max)
                  : !d.has_key || (colour ? r != d.key.red || g != d.key.green || b != d.key.blue
                                          : r != d.key.gray);
        emit(j, shown && dark(r, g, b, max));
    }
}

// Pixels of samples looked up in d.classes: palette indices and grey of up
// to 8 bits, packed from the high bits of each byte. False on a bad index.
template <class Emit>
bool classify_values(const png_decoding& d, png_uint_32 count, Emit emit) {
    const unsigned char* p = d.row.data();
    const int depth = d.bit_depth;
    bool ok = true;
    if (depth == 8) {
        for (png_uint_32 j = 0; j < count; ++j) {
            const pixel_class c = d.classes[p[j]];
            emit(j, c == in_set);
            ok = ok && c != bad_index;
        }
        return ok;
    }
    const unsigned mask = (1u << depth) - 1;
    for (png_uint_32 j = 0; j < count; ++j) {
        const std::uint64_t bit = std::uint64_t{j} * static_cast<unsigned>(depth);
        const unsigned v = p[bit >> 3] >> (8 - depth - static_cast<int>(bit & 7)) & mask;
        const pixel_class c = d.classes[v];
        emit(j, c == in_set);
        ok = ok && c != bad_index;
    }
    return ok;
}

// The pixels in the set of the row just read, `count` of them; false on a bad index.
template <class Emit>
bool classify_row(const png_decoding& d, png_uint_32 count, Emit emit) {
    const bool wide = d.bit_depth == 16;
    switch (d.color_type) {
    case PNG_COLOR_TYPE_GRAY:
        if (!wide) return classify_values(d, count, emit);
        classify_samples<2, 1>(d, count, emit);
        return true;
    case PNG_COLOR_TYPE_PALETTE: return classify_values(d, count, emit);
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        wide ? classify_samples<2, 2>(d, count, emit) : classify_samples<1, 2>(d, count, emit);
        return true;
    case PNG_COLOR_TYPE_RGB:
        wide ? classify_samples<2, 3>(d, count, emit) : classify_samples<1, 3>(d, count, emit);
        return true;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        wide ? classify_samples<2, 4>(d, count, emit) : classify_samples<1, 4>(d, count, emit);
        return true;
    }
    return true;
}

// The values of the row just read: emit(j, value, enters) for every pixel j;
// false on a bad index.
template <class Emit>
bool value_row(const png_decoding& d, png_uint_32 count, Emit emit) {
    const unsigned char* p = d.row.data();
    if (d.color_type == PNG_COLOR_TYPE_PALETTE ||
        (d.color_type == PNG_COLOR_TYPE_GRAY && d.bit_depth <= 8)) {
        const int depth = d.bit_depth;
        const unsigned mask = (1u << depth) - 1;
        bool ok = true;
        for (png_uint_32 j = 0; j < count; ++j) {
            const std::uint64_t bit = std::uint64_t{j} * static_cast<unsigned>(depth);
            const unsigned v = p[bit >> 3] >> (8 - depth - static_cast<int>(bit & 7)) & mask;
            emit(j, d.value_of[v], d.enters[v]);
            ok = ok && d.classes[v] != bad_index;
        }
        return ok;
    }
    const int bytes = d.bit_depth == 16 ? 2 : 1;
    const unsigned max = bytes == 1 ? 255 : 65535;
    const bool colour = d.color_type & PNG_COLOR_MASK_COLOR;
    const bool alpha = d.color_type & PNG_COLOR_MASK_ALPHA;
    const int channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
    auto at = [&](const unsigned char* q) {
        return bytes == 1 ? q[0] : static_cast<unsigned>(q[0]) << 8 | q[1];
    };
    for (png_uint_32 j = 0; j < count; ++j, p += bytes * channels) {
        const unsigned r = at(p);
        const unsigned g = colour ? at(p + bytes) : r;
        const unsigned b = colour ? at(p + 2 * bytes) : r;
        const bool enters =
            alpha ? opaque(at(p + (channels - 1) * bytes), max)
                  : !d.has_key || (colour ? r != d.key.red || g != d.key.green || b != d.key.blue
                                          : r != d.key.gray);
        emit(j, colour ? luminance(r, g, b) : static_cast<double>(r), enters);
    }
    return true;
}

// The bytes that `count` pixels of a row fill.
std::size_t bytes_of_row(const png_decoding& d, png_uint_32 count) {
    return static_cast<std::size_t>(
        (std::uint64_t{count} * static_cast<unsigned>(d.pixel_bits) + 7) / 8);
}

// True when the row just read, of `count` pixels, is known to hold no pixel
// in the set without looking at each pixel: it repeats the last such row, or
// its samples are packed and no byte of them holds one. Rows of white paper
// cost a comparison or a table look-up a byte, as in a bitmap.
bool passed_over(png_decoding& d, png_uint_32 count) {
    const std::size_t bytes = bytes_of_row(d, count);
    const unsigned char* row = d.row.data();
    if (count == d.clear_cols && std::memcmp(row, d.clear_row.data(), bytes) == 0) return true;
    if (!d.packed) return false;
    // The last byte may hold bits past the row, which are not looked at.
    const std::uint64_t bits = std::uint64_t{count} * static_cast<unsigned>(d.bit_depth);
    const std::size_t whole = static_cast<std::size_t>(bits / 8);
    for (std::size_t i = 0; i < whole; ++i)
        if (!d.clear_byte[row[i]]) return false;
    const unsigned rest = static_cast<unsigned>(bits % 8);
    for (unsigned bit = 0; bit < rest; bit += static_cast<unsigned>(d.bit_depth)) {
        const unsigned v =
            row[whole] >> (8 - d.bit_depth - static_cast<int>(bit)) & ((1u << d.bit_depth) - 1);
        if (d.classes[v] != out_of_set) return false;
    }
    return true;
}

// Keeps the row just read, of `count` pixels, as one without a pixel in the set.
void remember_clear_row(png_decoding& d, png_uint_32 count) {
    const std::size_t bytes = bytes_of_row(d, count);
    d.clear_row.assign(d.row.data(), d.row.data() + bytes);
    d.clear_cols = count;
}

// Every row, pass by pass when interlaced: a pass row holds every
// 2^col_shift-th pixel of every 2^row_shift-th picture row, each put straight
// in its place. libpng skips the passes that hold no pixel.
bool read_rows(png_decoding& d) {
    const int passes = d.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 rows = d.interlaced ? PNG_PASS_ROWS(d.height, pass) : d.height;
        const png_uint_32 cols = d.interlaced ? PNG_PASS_COLS(d.width, pass) : d.width;
        if (rows == 0 || cols == 0) continue;
        const png_uint_32 row0 = d.interlaced ? PNG_PASS_START_ROW(pass) : 0;
        const png_uint_32 col0 = d.interlaced ? PNG_PASS_START_COL(pass) : 0;
        const int row_shift = d.interlaced ? PNG_PASS_ROW_SHIFT(pass) : 0;
        const int col_shift = d.interlaced ? PNG_PASS_COL_SHIFT(pass) : 0;
        for (png_uint_32 i = 0; i < rows; ++i) {
            png_read_row(d.png, d.row.data(), nullptr);
            // Rows are passed over only for the set: every value counts.
            if (d.values == nullptr && passed_over(d, cols)) {
                if (d.clear_cols != cols) remember_clear_row(d, cols);
                continue;
            }
            const png_uint_32 r = row0 + (i << row_shift);
            pixel_cubes& pixels = d.pixels;
            vormel::picture_values& grey = d.grey;
            const std::size_t before = pixels.count();
            const bool ok = d.values != nullptr
                                ? value_row(d, cols,
                                            [&](png_uint_32 j, double value, bool enters) {
                                                grey.set(col0 + (j << col_shift), r, value, enters);
                                            })
                                : classify_row(d, cols, [&](png_uint_32 j, bool in) {
                                      pixels.add_if(in, col0 + (j << col_shift), r);
                                  });
            if (!ok) {
                d.fault = "A pixel has an index outside the palette";
                return false;
            }
            if (d.values == nullptr && pixels.over_budget()) {
                d.fault = pixel_cubes::over_budget_text();
                d.fault_kind = vormel::refusal_kind::input_too_large;
                return false;
            }
            if (d.values == nullptr && pixels.count() == before) remember_clear_row(d, cols);
        }
    }
    return true;
}

// The decoding from the signature on; false on an error.
bool decode(png_decoding& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &d, on_read);
    png_set_sig_bytes(d.png, 8);
    png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, ignored_chunks, ignored_chunk_count);
    png_read_info(d.png, d.info);
    if (!take_header(d)) return false;
    d.at = stage::rows;
    if (!read_rows(d)) return false;
    d.at = stage::trailer;
    png_read_end(d.png, nullptr);
    return true;
}

// The decoding of a whole file into d; false with what is wrong.
bool decode_file(std::istream& in, png_decoding& d, std::string& wrong) {
    d.in = in.rdbuf();
    png_byte signature[8];
    if (d.in == nullptr || d.in->sgetn(reinterpret_cast<char*>(signature), 8) != 8 ||
        png_sig_cmp(signature, 0, 8) != 0) {
        wrong = "The file does not start with the PNG signature";
        return false;
    }
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning, &d, on_malloc,
                                     on_free);
    if (d.png == nullptr) throw std::bad_alloc();
    d.info = png_create_info_struct(d.png);
    if (d.info == nullptr) throw std::bad_alloc();
    if (!decode(d)) {
        if (d.out_of_memory) throw std::bad_alloc();
        wrong = d.report();
        return false;
    }
    return true;
}

}  // namespace

vormel::result<vormel::cellset> grid_file::read_png(std::istream& in) {
    png_decoding d;
    std::string wrong;
    if (!decode_file(in, d, wrong)) return refuse(d.fault_kind, "PNG picture", wrong);
    vormel::cellset cubes;
    d.pixels.finish(!d.interlaced, cubes);
    return cubes;
}

vormel::result<vormel::value_grid> grid_file::read_png_values(std::istream& in) {
    vormel::value_grid values;
    png_decoding d;
    d.values = &values;
    std::string wrong;
    if (!decode_file(in, d, wrong)) return refuse(d.fault_kind, "PNG picture", wrong);
    d.grey.finish(values);
    return values;
}

}  // namespace vormel
