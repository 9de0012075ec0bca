// TIFF pictures, and stacks of pages of one size and kind, read with libtiff
// on the samples as stored: unsigned integers of 1 to 16 or 32 bits, signed
// ones of 8, 16 or 32 bits, floats of 16, 32 or 64 bits; grey (black- or
// white-is-zero), RGB or a palette, with or without an alpha that is not
// premultiplied; in strips or tiles, the samples of a pixel together or in
// planes of their own; with any compression libtiff decodes. JPEG-compressed
// YCbCr is turned to RGB by libtiff's JPEG codec. Other colour spaces (CMYK,
// YCbCr of other compressions, L*a*b* ...) are refused rather than
// approximated.
//
// libtiff wants to seek, and a pipe cannot: the file is taken into memory
// whole, as it comes, and handed to libtiff as a mapped file. libtiff's
// errors are caught by the handlers of this file's open options (never the
// process's own, which another library may have set) and become the report;
// its warnings are dropped. Pixels are read a row at a time from strips of
// interleaved samples, a strip of rows (one per plane) when the samples lie
// in planes, and a tile at a time from tiles.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cellset.h"
#include "element_values.h"
#include "grid_file.h"
#include "grid_size.h"
#include "hull_limits.h"
#include "pixel_cubes.h"
#include "value_grid.h"

namespace vormel {

namespace {

// The buffers allocated from a header's word: a row of interleaved samples,
// and a tile or a strip of rows in all its planes. Wider rows and larger
// pieces are refused before they are allocated.
constexpr std::uint64_t max_row_bytes = std::uint64_t{1} << 26;
constexpr std::uint64_t max_piece_bytes = std::uint64_t{1} << 28;
// What libtiff may allocate at once for itself (tables, decoding state).
constexpr tmsize_t max_library_allocation = tmsize_t{1} << 29;

const char* const file_ends = "The file ends before the last row of pixels";

// The file, whole, as libtiff reads it.
struct memory_file {
    std::vector<unsigned char> bytes;
    std::uint64_t at = 0;
};

memory_file& file_of(thandle_t h) { return *static_cast<memory_file*>(h); }

tmsize_t on_read(thandle_t h, void* to, tmsize_t n) {
    memory_file& f = file_of(h);
    if (n <= 0 || f.at >= f.bytes.size()) return 0;
    const std::uint64_t take =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(n), f.bytes.size() - f.at);
    std::memcpy(to, f.bytes.data() + f.at, static_cast<std::size_t>(take));
    f.at += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t on_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t on_seek(thandle_t h, toff_t offset, int whence) {
    memory_file& f = file_of(h);
    const std::uint64_t from = whence == SEEK_CUR ? f.at : whence == SEEK_END ? f.bytes.size() : 0;
    // libtiff passes signed offsets in an unsigned type.
    const std::uint64_t to = from + offset;
    if (whence != SEEK_SET && static_cast<std::int64_t>(offset) < 0 &&
        static_cast<std::uint64_t>(-static_cast<std::int64_t>(offset)) > from)
        return static_cast<toff_t>(-1);
    f.at = to;
    return to;
}

int on_close(thandle_t) { return 0; }
toff_t on_size(thandle_t h) { return file_of(h).bytes.size(); }

int on_map(thandle_t h, void** base, toff_t* size) {
    memory_file& f = file_of(h);
    *base = f.bytes.data();
    *size = f.bytes.size();
    return 1;
}

void on_unmap(thandle_t, void*, toff_t) {}

// libtiff's last error since the last look, kept as it was said: libtiff
// reports some faults it goes past (an unknown tag) as errors, and the one
// that stops it last.
struct tiff_messages {
    char last[400] = "";
    void clear() { last[0] = '\0'; }
    bool any() const { return last[0] != '\0'; }
};

int on_error(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    tiff_messages& m = *static_cast<tiff_messages*>(user);
    std::vsnprintf(m.last, sizeof m.last, format, arguments);
    return 1;  // and nothing more is done with it
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// How the samples of a page make its pixels.
enum class colours { grey, grey_inverted, rgb, palette };

struct page_kind {
    colours made_of = colours::grey;
    std::uint16_t samples = 1;  // per pixel
    std::uint16_t bits = 1;     // per sample
    std::uint16_t format = SAMPLEFORMAT_UINT;
    int alpha = -1;       // the sample that is the alpha, or none
    bool planes = false;  // each sample in a plane of its own

    // Two pages are of one kind when their pixels are made alike; their
    // palettes, compressions and layouts may differ.
    bool same_as(const page_kind& o) const {
        return made_of == o.made_of && samples == o.samples && bits == o.bits &&
               format == o.format && alpha == o.alpha;
    }
    vormel::value_format values() const {
        if (made_of == colours::rgb || made_of == colours::palette)
            return vormel::value_format::thousandths;
        if (format != SAMPLEFORMAT_IEEEFP) return vormel::value_format::integer;
        return bits == 16   ? vormel::value_format::half
               : bits == 32 ? vormel::value_format::single
                            : vormel::value_format::real;
    }
};

// A sample as the bits it is stored in: whole bytes in the machine's order
// (libtiff has turned them), narrower ones packed from the high bit.
std::uint64_t bits_at(const unsigned char* row, std::uint64_t index, int bits) {
    switch (bits) {
    case 8: return row[index];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * index, 2);
        return v;
    }
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * index, 4);
        return v;
    }
    case 64: {
        std::uint64_t v;
        std::memcpy(&v, row + 8 * index, 8);
        return v;
    }
    default: break;
    }
    std::uint64_t v = 0;
    const std::uint64_t first = index * static_cast<unsigned>(bits);
    for (std::uint64_t bit = first; bit < first + static_cast<unsigned>(bits); ++bit)
        v = v << 1 | (row[bit >> 3] >> (7 - (bit & 7)) & 1u);
    return v;
}

std::int64_t signed_of(std::uint64_t raw, int bits) {
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    return static_cast<std::int64_t>((raw ^ sign) - sign);
}

double real_of(std::uint64_t raw, int bits) {
    if (bits == 16) return vormel::half_value(static_cast<std::uint16_t>(raw));
    if (bits == 32) {
        const std::uint32_t b = static_cast<std::uint32_t>(raw);
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
}

// What one pixel is: the key of its value, whether it enters the grid of
// values, and whether it is in the set.
struct pixel {
    std::uint64_t key;
    bool enters, in_set;
};

// A stretch of a page in memory: rows row0 .. row0 + rows - 1 and columns
// col0 .. col0 + cols - 1, row i of plane p at plane[p] + i * stride (plane
// 0 alone when the samples are interleaved).
struct piece {
    std::uint32_t row0 = 0, rows = 0, col0 = 0, cols = 0;
    std::vector<const unsigned char*> plane;
    std::size_t stride = 0;
};

struct tiff_decoding {
    memory_file file;
    tiff_messages messages;
    TIFF* tif = nullptr;
    std::string fault;
    vormel::refusal_kind fault_kind = vormel::refusal_kind::unreadable_input;

    std::uint32_t width = 0, height = 0, pages = 0;
    page_kind first;                                  // of page 1, which every page matches
    page_kind kind;                                   // of the page being read
    std::uint64_t max = 1;                            // of an unsigned sample
    std::vector<std::uint8_t> palette;                // red, green, blue of each entry
    std::vector<std::vector<unsigned char>> buffers;  // one per plane read

    pixel_cubes pixels;  // one page
    stack_cubes voxels;  // more
    vormel::value_grid* values = nullptr;
    vormel::picture_values grid;

    tiff_decoding() = default;
    tiff_decoding(const tiff_decoding&) = delete;
    tiff_decoding& operator=(const tiff_decoding&) = delete;
    ~tiff_decoding() {
        if (tif != nullptr) TIFFClose(tif);
    }

    bool fail(const std::string& what) {
        fault = what;
        return false;
    }
    bool too_large(const std::string& what) {
        fault_kind = vormel::refusal_kind::input_too_large;
        return fail(what);
    }
    // libtiff's error, as one line of plain text.
    bool failed_in_library() {
        std::string text(messages.last);
        for (char& c : text)
            if (c < ' ' || c > '~') c = '?';
        while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
        return fail("The TIFF data cannot be decoded: " +
                    (text.empty() ? std::string("unknown error") : text));
    }
};

// The whole stream, as it comes: memory follows the bytes there are.
void take_file(std::istream& in, memory_file& file) {
    std::streambuf* source = in.rdbuf();
    std::vector<unsigned char>& bytes = file.bytes;
    std::size_t used = 0;
    while (source != nullptr) {
        if (bytes.size() - used < 4096)
            bytes.resize(std::max<std::size_t>(64 * 1024, 2 * bytes.size()));
        const std::streamsize got =
            source->sgetn(reinterpret_cast<char*>(bytes.data() + used),
                          static_cast<std::streamsize>(bytes.size() - used));
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    bytes.shrink_to_fit();
}

const char* colour_space_name(std::uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_MASK: return "a transparency mask";
    case PHOTOMETRIC_SEPARATED: return "separated (CMYK)";
    case PHOTOMETRIC_YCBCR: return "YCbCr without JPEG compression";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "L*a*b*";
    case PHOTOMETRIC_CFA: return "a colour filter array";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    default: return nullptr;
    }
}

// The kind of the current page from its tags; false with the fault set.
bool describe(tiff_decoding& d, page_kind& k) {
    TIFF* tif = d.tif;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (format == SAMPLEFORMAT_VOID) format = SAMPLEFORMAT_UINT;
    k.samples = samples;
    k.bits = bits;
    k.format = format;
    k.planes = planar == PLANARCONFIG_SEPARATE && samples > 1;
    const std::string size = std::to_string(bits);
    switch (format) {
    case SAMPLEFORMAT_UINT:
        if (bits == 0 || (bits > 16 && bits != 32))
            return d.fail("Samples of " + size + " bits are not read");
        break;
    case SAMPLEFORMAT_INT:
        if (bits != 8 && bits != 16 && bits != 32)
            return d.fail("Signed samples of " + size + " bits are not read");
        break;
    case SAMPLEFORMAT_IEEEFP:
        if (bits != 16 && bits != 32 && bits != 64)
            return d.fail("Float samples of " + size + " bits are not read");
        break;
    case SAMPLEFORMAT_COMPLEXINT:
    case SAMPLEFORMAT_COMPLEXIEEEFP: return d.fail("Complex samples are not read");
    default: return d.fail("Samples of format " + std::to_string(format) + " are not read");
    }
    int colour_samples = 1;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: k.made_of = colours::grey; break;
    case PHOTOMETRIC_MINISWHITE: k.made_of = colours::grey_inverted; break;
    case PHOTOMETRIC_RGB:
        k.made_of = colours::rgb;
        colour_samples = 3;
        break;
    case PHOTOMETRIC_PALETTE: k.made_of = colours::palette; break;
    case PHOTOMETRIC_YCBCR:
        if (compression == COMPRESSION_JPEG && bits == 8 && !k.planes) {
            // libtiff's JPEG codec hands out RGB.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            k.made_of = colours::rgb;
            colour_samples = 3;
            break;
        }
        [[fallthrough]];
    default:
        if (const char* name = colour_space_name(photometric))
            return d.fail(std::string("Its colours are ") + name + ", which are not read");
        return d.fail("Its colours are of the photometric interpretation " +
                      std::to_string(photometric) + ", which is not read");
    }
    if (samples < colour_samples)
        return d.fail("A pixel has " + std::to_string(samples) +
                      " samples, too few for its colours");
    if (k.made_of != colours::grey && format != SAMPLEFORMAT_UINT)
        return d.fail(k.made_of == colours::grey_inverted
                          ? "White-is-zero samples that are not unsigned integers are not read"
                          : "Colours of samples that are not unsigned integers are not read");
    if (k.made_of == colours::palette && bits > 16)
        return d.fail("Palette indices of " + size + " bits are not read");
    k.alpha = -1;
    if (samples > colour_samples) {
        std::uint16_t extras = 0;
        std::uint16_t* types = nullptr;
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &types) == 1 && extras > 0 &&
            types != nullptr) {
            if (types[0] == EXTRASAMPLE_ASSOCALPHA)
                return d.fail("Colours premultiplied by their alpha are not read");
            if (types[0] == EXTRASAMPLE_UNASSALPHA) k.alpha = colour_samples;
        }
    }
    return true;
}

// The palette of the current page in 8 bits: the high byte of each entry,
// or the entry itself when none is above 255 (as old writers stored them).
bool take_palette(tiff_decoding& d) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(d.tif, TIFFTAG_COLORMAP, &r, &g, &b) != 1 || r == nullptr || g == nullptr ||
        b == nullptr)
        return d.fail("The palette picture has no palette");
    const std::size_t entries = std::size_t{1} << d.kind.bits;
    bool wide = false;
    for (std::size_t i = 0; i < entries; ++i) wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
    const int shift = wide ? 8 : 0;
    d.palette.resize(3 * entries);
    for (std::size_t i = 0; i < entries; ++i) {
        d.palette[3 * i] = static_cast<std::uint8_t>(r[i] >> shift);
        d.palette[3 * i + 1] = static_cast<std::uint8_t>(g[i] >> shift);
        d.palette[3 * i + 2] = static_cast<std::uint8_t>(b[i] >> shift);
    }
    return true;
}

// Whether an alpha sample is in the upper half of its range.
bool opaque(const tiff_decoding& d, std::uint64_t raw) {
    switch (d.kind.format) {
    case SAMPLEFORMAT_INT: return signed_of(raw, d.kind.bits) >= 0;
    case SAMPLEFORMAT_IEEEFP: return real_of(raw, d.kind.bits) >= 0.5;
    default: return 2 * raw >= d.max;
    }
}

// The pixel whose samples sample(s) gives.
template <class Sample>
pixel pixel_of(const tiff_decoding& d, Sample sample) {
    const page_kind& k = d.kind;
    pixel p{0, true, false};
    switch (k.made_of) {
    case colours::grey:
    case colours::grey_inverted:
        if (k.format == SAMPLEFORMAT_IEEEFP) {
            const double v = real_of(sample(0), k.bits);
            p.key = vormel::key_of_real(v);
            p.in_set = v < 0.5;
        } else if (k.format == SAMPLEFORMAT_INT) {
            const std::int64_t v = signed_of(sample(0), k.bits);
            p.key = vormel::key_of_signed(v);
            p.in_set = v < 0;
        } else {
            std::uint64_t v = sample(0);
            if (k.made_of == colours::grey_inverted) v = d.max - v;
            p.key = vormel::key_of_signed(static_cast<std::int64_t>(v));
            p.in_set = 2 * v < d.max;
        }
        break;
    case colours::rgb: {
        const std::uint64_t lum = 299 * sample(0) + 587 * sample(1) + 114 * sample(2);
        p.key = vormel::key_of_signed(static_cast<std::int64_t>(lum));
        p.in_set = lum < 500 * d.max;
        break;
    }
    case colours::palette: {
        const std::uint8_t* rgb = d.palette.data() + 3 * static_cast<std::size_t>(sample(0));
        const std::uint64_t lum = 299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2];
        p.key = vormel::key_of_signed(static_cast<std::int64_t>(lum));
        p.in_set = lum < 500 * 255;
        break;
    }
    }
    if (k.alpha >= 0) {
        p.enters = opaque(d, sample(k.alpha));
        p.in_set = p.in_set && p.enters;
    }
    return p;
}

// Every pixel of a piece of page `page`, put where it belongs.
void take_piece(tiff_decoding& d, const piece& s, std::uint32_t page) {
    const page_kind& k = d.kind;
    const int bits = k.bits;
    for (std::uint32_t i = 0; i < s.rows; ++i) {
        const std::uint32_t r = s.row0 + i;
        const std::size_t offset = std::size_t{i} * s.stride;
        for (std::uint32_t j = 0; j < s.cols; ++j) {
            const pixel p =
                k.planes
                    ? pixel_of(d,
                               [&](int sample) {
                                   return bits_at(
                                       s.plane[static_cast<std::size_t>(sample)] + offset, j, bits);
                               })
                    : pixel_of(d, [&](int sample) {
                          return bits_at(
                              s.plane[0] + offset,
                              std::uint64_t{j} * k.samples + static_cast<unsigned>(sample), bits);
                      });
            const std::uint32_t c = s.col0 + j;
            if (d.values != nullptr)
                d.grid.set_key(c, r, page, p.key, p.enters);
            else if (d.pages == 1)
                d.pixels.add_if(p.in_set, c, r);
            else
                d.voxels.add_if(p.in_set, c, r, page);
        }
    }
}

// The planes a pixel is made of: all of them when the samples are
// interleaved (plane 0), else the colour samples and the alpha.
int planes_read(const page_kind& k) {
    if (!k.planes) return 1;
    return k.alpha >= 0 ? k.alpha + 1 : (k.made_of == colours::rgb ? 3 : 1);
}

// Whether strip or tile `strile` lies within the file.
bool in_file(const tiff_decoding& d, std::uint32_t strile) {
    const std::uint64_t offset = TIFFGetStrileOffset(d.tif, strile);
    const std::uint64_t count = TIFFGetStrileByteCount(d.tif, strile);
    const std::uint64_t size = d.file.bytes.size();
    return offset <= size && count <= size - offset;
}

bool over_budget(const tiff_decoding& d) {
    return d.values == nullptr && (d.pages == 1 ? d.pixels.over_budget() : d.voxels.over_budget());
}

bool read_tiles(tiff_decoding& d, std::uint32_t page) {
    TIFF* tif = d.tif;
    d.messages.clear();
    std::uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height);
    const std::uint64_t tile_bytes = TIFFTileSize64(tif);
    const std::uint64_t row_bytes = TIFFTileRowSize64(tif);
    const int planes = planes_read(d.kind);
    if (tile_width == 0 || tile_height == 0 || tile_bytes == 0 || row_bytes == 0)
        return d.failed_in_library();
    if (tile_bytes > max_piece_bytes / static_cast<unsigned>(planes))
        return d.too_large("A tile is too large to be read");
    d.buffers.resize(static_cast<std::size_t>(planes));
    for (std::vector<unsigned char>& b : d.buffers) b.resize(static_cast<std::size_t>(tile_bytes));
    piece s;
    s.stride = static_cast<std::size_t>(row_bytes);
    s.plane.resize(static_cast<std::size_t>(planes));
    for (std::uint64_t y = 0; y < d.height; y += tile_height) {
        for (std::uint64_t x = 0; x < d.width; x += tile_width) {
            for (int p = 0; p < planes; ++p) {
                const std::uint32_t tile = TIFFComputeTile(tif, static_cast<std::uint32_t>(x),
                                                           static_cast<std::uint32_t>(y), 0,
                                                           static_cast<std::uint16_t>(p));
                if (!in_file(d, tile)) return d.fail(file_ends);
                d.messages.clear();
                std::vector<unsigned char>& b = d.buffers[static_cast<std::size_t>(p)];
                if (TIFFReadEncodedTile(tif, tile, b.data(), static_cast<tmsize_t>(b.size())) < 0)
                    return d.failed_in_library();
                s.plane[static_cast<std::size_t>(p)] = b.data();
            }
            s.row0 = static_cast<std::uint32_t>(y);
            s.col0 = static_cast<std::uint32_t>(x);
            s.rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(tile_height, d.height - y));
            s.cols = static_cast<std::uint32_t>(std::min<std::uint64_t>(tile_width, d.width - x));
            take_piece(d, s, page);
            if (over_budget(d)) return false;
        }
    }
    return true;
}

bool read_strips(tiff_decoding& d, std::uint32_t page) {
    TIFF* tif = d.tif;
    d.messages.clear();
    const std::uint64_t row_bytes = TIFFScanlineSize64(tif);
    if (row_bytes == 0) return d.failed_in_library();
    if (row_bytes > max_row_bytes) return d.too_large("The picture is too wide to be read");
    piece s;
    s.stride = static_cast<std::size_t>(row_bytes);
    s.col0 = 0;
    s.cols = d.width;
    if (!d.kind.planes) {
        // Row by row: libtiff decodes each strip once, in order.
        d.buffers.resize(1);
        d.buffers[0].resize(static_cast<std::size_t>(row_bytes));
        s.plane = {d.buffers[0].data()};
        s.rows = 1;
        std::uint32_t strip = UINT32_MAX;
        for (std::uint32_t r = 0; r < d.height; ++r) {
            const std::uint32_t now = TIFFComputeStrip(tif, r, 0);
            if (now != strip && !in_file(d, strip = now)) return d.fail(file_ends);
            d.messages.clear();
            if (TIFFReadScanline(tif, d.buffers[0].data(), r, 0) < 0) return d.failed_in_library();
            s.row0 = r;
            take_piece(d, s, page);
            if (over_budget(d)) return false;
        }
        return true;
    }
    // The planes of a strip of rows, one whole strip each.
    std::uint32_t rows_per_strip = d.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::max<std::uint32_t>(1, std::min(rows_per_strip, d.height));
    const std::uint64_t strip_bytes = TIFFStripSize64(tif);
    const int planes = planes_read(d.kind);
    if (strip_bytes == 0) return d.failed_in_library();
    if (strip_bytes > max_piece_bytes / static_cast<unsigned>(planes))
        return d.too_large("A strip is too large to be read");
    d.buffers.resize(static_cast<std::size_t>(planes));
    for (std::vector<unsigned char>& b : d.buffers) b.resize(static_cast<std::size_t>(strip_bytes));
    s.plane.resize(static_cast<std::size_t>(planes));
    for (std::uint64_t r = 0; r < d.height; r += rows_per_strip) {
        for (int p = 0; p < planes; ++p) {
            const std::uint32_t strip =
                TIFFComputeStrip(tif, static_cast<std::uint32_t>(r), static_cast<std::uint16_t>(p));
            if (!in_file(d, strip)) return d.fail(file_ends);
            d.messages.clear();
            std::vector<unsigned char>& b = d.buffers[static_cast<std::size_t>(p)];
            if (TIFFReadEncodedStrip(tif, strip, b.data(), static_cast<tmsize_t>(b.size())) < 0)
                return d.failed_in_library();
            s.plane[static_cast<std::size_t>(p)] = b.data();
        }
        s.row0 = static_cast<std::uint32_t>(r);
        s.rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows_per_strip, d.height - r));
        take_piece(d, s, page);
        if (over_budget(d)) return false;
    }
    return true;
}

// The sizes and kind of page 1, and what they allow; false with the fault set.
bool take_first_page(tiff_decoding& d) {
    if (!describe(d, d.first)) return false;
    if (d.width == 0 || d.height == 0) return d.fail("The picture has no pixels");
    const vormel::value_format format = d.first.values();
    if (d.values != nullptr) {
        std::vector<std::uint32_t> shape = {d.width, d.height};
        if (d.pages > 1) shape.push_back(d.pages);
        // The file is held whole beside the values: up to 8 bytes a sample.
        if (std::optional<std::string> why =
                vormel::values_out_of_reach(shape, vormel::picture_bytes_per_element + 8))
            return d.too_large(*why);
        d.grid.reset(d.width, d.height, format, d.pages);
        return true;
    }
    const std::uint64_t plane = std::uint64_t{d.width} * d.height;
    const std::uint64_t all =
        plane > vormel::max_cells ? plane : plane * d.pages;  // no wrap: pages < 2^32
    if (all > vormel::max_cells)
        return d.too_large("Its " + std::to_string(all) + " pixels could make more than the " +
                           std::to_string(vormel::max_cells) + " cells a set holds");
    d.pixels.reset(d.height);
    d.voxels.reset(d.height);
    return true;
}

bool read_page(tiff_decoding& d, std::uint32_t page) {
    std::uint32_t width = 0, height = 0;
    TIFFGetField(d.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(d.tif, TIFFTAG_IMAGELENGTH, &height);
    if (page == 0) {
        d.width = width;
        d.height = height;
        if (!take_first_page(d)) return false;
        d.kind = d.first;
    } else {
        const std::string number = "Page " + std::to_string(page + 1);
        if (width != d.width || height != d.height)
            return d.fail(number + " is " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels, page 1 " + std::to_string(d.width) + " x " +
                          std::to_string(d.height));
        if (!describe(d, d.kind)) return false;
        if (!d.kind.same_as(d.first))
            return d.fail(number + " holds samples of another kind than page 1");
    }
    d.max = d.kind.format == SAMPLEFORMAT_UINT && d.kind.bits <= 32
                ? (std::uint64_t{1} << d.kind.bits) - 1
                : 0;
    if (d.kind.made_of == colours::palette && !take_palette(d)) return false;
    const bool ok = TIFFIsTiled(d.tif) ? read_tiles(d, page) : read_strips(d, page);
    if (!ok && d.fault.empty() && over_budget(d))
        return d.too_large(pixel_cubes::over_budget_text());
    return ok;
}

// The decoding of a whole file into d; false with the fault set.
bool decode_file(std::istream& in, tiff_decoding& d) {
    take_file(in, d.file);
    const std::vector<unsigned char>& bytes = d.file.bytes;
    const bool big = bytes.size() >= 4 && bytes[2] + bytes[3] == 43;
    if (bytes.size() < (big ? 16u : 8u))
        return d.fail("The file ends before the end of the header");
    // The offset of the first page's directory, in the file's byte order.
    std::uint64_t first = 0;
    const std::size_t from = big ? 8 : 4, width = big ? 8 : 4;
    for (std::size_t i = 0; i < width; ++i)
        first |= std::uint64_t{bytes[from + i]} << (8 * (bytes[0] == 'I' ? i : width - 1 - i));
    if (first == 0) return d.fail("The file holds no page");
    if (first >= bytes.size()) return d.fail("The file ends before the directory of page 1");
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &d.messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &d.messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, max_library_allocation);
    d.tif = TIFFClientOpenExt("TIFF file", "r", &d.file, on_read, on_write, on_seek, on_close,
                              on_size, on_map, on_unmap, options);
    TIFFOpenOptionsFree(options);
    if (d.tif == nullptr) return d.failed_in_library();
    d.messages.clear();
    d.pages = TIFFNumberOfDirectories(d.tif);
    // A chain of directories that breaks off (or loops) is damaged.
    if (d.messages.any()) return d.failed_in_library();
    if (d.pages == 0) return d.fail("The file holds no page");
    for (std::uint32_t page = 0; page < d.pages; ++page) {
        d.messages.clear();
        if (page > 0 && TIFFReadDirectory(d.tif) != 1) return d.failed_in_library();
        if (!read_page(d, page)) return false;
    }
    return true;
}

}  // namespace

vormel::result<vormel::cellset> grid_file::read_tiff(std::istream& in) {
    tiff_decoding d;
    if (!decode_file(in, d)) return refuse(d.fault_kind, "TIFF picture", d.fault);
    vormel::cellset cubes;
    if (d.pages == 1)
        d.pixels.finish(!TIFFIsTiled(d.tif), cubes);
    else
        d.voxels.finish(cubes);
    return cubes;
}

vormel::result<vormel::value_grid> grid_file::read_tiff_values(std::istream& in) {
    vormel::value_grid values;
    tiff_decoding d;
    d.values = &values;
    if (!decode_file(in, d)) return refuse(d.fault_kind, "TIFF picture", d.fault);
    d.grid.finish(values);
    return values;
}

}  // namespace vormel
