// JPEG pictures, grey or colour, read with libjpeg: the samples it decodes
// at its defaults (the exact integer transform, smooth upsampling), YCbCr
// turned to RGB by it. CMYK and other colour spaces are refused.
//
// libjpeg leaves an error by longjmp to the setjmp in decode(), as libpng
// does in png_reader.cpp: everything the decoding owns lives in a
// jpeg_decoding in the caller's frame, and the frames a longjmp can skip
// (decode and libjpeg's callbacks) hold no object with a destructor. Errors
// become the report, warnings are dropped, and an allocation that failed
// inside libjpeg becomes std::bad_alloc once libjpeg is left. The file is
// read as libjpeg asks for it; a picture is taken once its last row is
// decoded, whatever follows.

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "cellset.h"
#include "grid_file.h"
#include "grid_size.h"
#include "hull_limits.h"
#include "pixel_cubes.h"
#include "value_grid.h"

namespace vormel {

namespace {

// A progressive picture of a few scans is the rule; each scan of a hostile
// one can cost a pass over the whole picture.
constexpr int max_scans = 500;

constexpr std::size_t input_buffer_size = 64 * 1024;

enum class stage { header, rows };

// What ended the decoding inside libjpeg, beyond its own error: the
// callbacks only note it (they run in libjpeg's frames, where nothing may be
// allocated or thrown), and the report says it.
enum class stop { none, too_many_scans, data_ends, beyond_memory };

struct jpeg_decoding {
    std::streambuf* in = nullptr;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    bool created = false;
    std::jmp_buf jump{};

    stage at = stage::header;
    bool ended = false;          // the file ended where libjpeg wanted more
    bool out_of_memory = false;  // an allocation inside libjpeg failed
    stop stopped = stop::none;
    char message[JMSG_LENGTH_MAX] = "";
    std::string fault;  // an error found here, not by libjpeg
    vormel::refusal_kind fault_kind = vormel::refusal_kind::unreadable_input;

    std::vector<unsigned char> input;  // the bytes taken from the stream
    std::vector<unsigned char> row;
    bool colour = false;
    pixel_cubes pixels;
    // Read as values instead: the grey level, or the luminance in thousandths.
    vormel::value_grid* values = nullptr;
    vormel::picture_values grey;

    jpeg_decoding() = default;
    jpeg_decoding(const jpeg_decoding&) = delete;
    jpeg_decoding& operator=(const jpeg_decoding&) = delete;
    ~jpeg_decoding() {
        if (created) jpeg_destroy_decompress(&info);
    }

    std::string report() const;
};

jpeg_decoding& decoding_of(j_common_ptr c) { return *static_cast<jpeg_decoding*>(c->client_data); }
jpeg_decoding& decoding_of(j_decompress_ptr c) {
    return *static_cast<jpeg_decoding*>(c->client_data);
}

[[noreturn]] void on_error(j_common_ptr c) {
    jpeg_decoding& d = decoding_of(c);
    const int code = c->err->msg_code;
    // With no backing store, a picture beyond the memory libjpeg may use
    // ends the same way as a failed allocation.
    if (code == JERR_OUT_OF_MEMORY) d.out_of_memory = true;
    if (code == JERR_NO_BACKING_STORE || code == JERR_TFILE_CREATE) d.stopped = stop::beyond_memory;
    (*c->err->format_message)(c, d.message);
    std::longjmp(d.jump, 1);
}

// Warnings are dropped, but for a marker met in the middle of the pixels'
// data: libjpeg would make up the rows that are not in the file.
void on_message(j_common_ptr c, int level) {
    if (level >= 0 || c->err->msg_code != JWRN_HIT_MARKER) return;
    jpeg_decoding& d = decoding_of(c);
    d.stopped = stop::data_ends;
    std::longjmp(d.jump, 1);
}
void on_output(j_common_ptr) {}

void on_init_source(j_decompress_ptr) {}
void on_term_source(j_decompress_ptr) {}

boolean on_fill(j_decompress_ptr c) {
    jpeg_decoding& d = decoding_of(c);
    const std::streamsize got = d.in == nullptr
                                    ? 0
                                    : d.in->sgetn(reinterpret_cast<char*>(d.input.data()),
                                                  static_cast<std::streamsize>(d.input.size()));
    if (got <= 0) {
        d.ended = true;
        std::longjmp(d.jump, 1);
    }
    d.source.next_input_byte = d.input.data();
    d.source.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

void on_skip(j_decompress_ptr c, long count) {
    jpeg_decoding& d = decoding_of(c);
    if (count <= 0) return;
    std::size_t n = static_cast<std::size_t>(count);
    while (n > d.source.bytes_in_buffer) {
        n -= d.source.bytes_in_buffer;
        d.source.bytes_in_buffer = 0;
        on_fill(c);
    }
    d.source.next_input_byte += n;
    d.source.bytes_in_buffer -= n;
}

void on_progress(j_common_ptr c) {
    if (!c->is_decompressor) return;
    jpeg_decoding& d = decoding_of(c);
    if (d.info.input_scan_number > max_scans) {
        d.stopped = stop::too_many_scans;
        std::longjmp(d.jump, 1);
    }
}

std::string jpeg_decoding::report() const {
    if (!fault.empty()) return fault;
    switch (stopped) {
    case stop::none: break;
    case stop::too_many_scans:
        return "The picture has more than " + std::to_string(max_scans) + " scans";
    case stop::data_ends: return "The data of the pixels ends before the last row";
    case stop::beyond_memory:
        return "Its decoding could need more than the " +
               std::to_string(vormel::machine_memory() / (1024 * 1024)) +
               " MB of memory of this machine";
    }
    if (ended)
        return at == stage::header ? "The file ends before the first row of pixels"
                                   : "The file ends before the last row of pixels";
    // libjpeg's message as one line of plain text.
    std::string text(message);
    for (char& ch : text)
        if (ch < ' ' || ch > '~') ch = '?';
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return "The JPEG data cannot be decoded: " +
           (text.empty() ? std::string("unknown error") : text);
}

// 299 + 587 + 114 = 1000, as for PNG.
bool dark(unsigned r, unsigned g, unsigned b) { return 299 * r + 587 * g + 114 * b < 500 * 255; }

// The header, and what it makes of the output; false with d.fault set.
bool take_header(jpeg_decoding& d) {
    jpeg_decompress_struct& info = d.info;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE: info.out_color_space = JCS_GRAYSCALE; break;
    case JCS_YCbCr:
    case JCS_RGB:
        info.out_color_space = JCS_RGB;
        d.colour = true;
        break;
    case JCS_CMYK:
    case JCS_YCCK: d.fault = "Its colours are CMYK, which are not read"; return false;
    default:
        d.fault = "Its " + std::to_string(info.num_components) +
                  " colour components are of a kind not read";
        return false;
    }
    const std::uint32_t width = info.image_width, height = info.image_height;
    if (d.values != nullptr) {
        if (std::optional<std::string> why = vormel::values_out_of_reach(
                {width, height}, vormel::picture_bytes_per_element)) {
            d.fault = *why;
            d.fault_kind = vormel::refusal_kind::input_too_large;
            return false;
        }
    } else if (std::uint64_t{width} * height > vormel::max_cells) {
        d.fault = "Its " + std::to_string(std::uint64_t{width} * height) +
                  " pixels could make more than the " + std::to_string(vormel::max_cells) +
                  " cells a set holds";
        d.fault_kind = vormel::refusal_kind::input_too_large;
        return false;
    }
    // libjpeg has no backing store: what it keeps of a picture (all its
    // coefficients, for a progressive one) stays within the run's memory.
    if (const std::size_t memory = vormel::machine_memory(); memory != 0)
        info.mem->max_memory_to_use = static_cast<long>(std::min<std::size_t>(memory, LONG_MAX));
    d.pixels.reset(height);
    d.grey.reset(width, height,
                 d.colour ? vormel::value_format::thousandths : vormel::value_format::integer);
    return true;
}

void take_row(jpeg_decoding& d, std::uint32_t r) {
    const std::uint32_t width = d.info.output_width;
    const unsigned char* p = d.row.data();
    if (d.values != nullptr) {
        vormel::picture_values& grey = d.grey;
        if (d.colour)
            for (std::uint32_t c = 0; c < width; ++c, p += 3)
                grey.set(c, r, 299 * p[0] + 587 * p[1] + 114 * p[2], true);
        else
            for (std::uint32_t c = 0; c < width; ++c) grey.set(c, r, p[c], true);
        return;
    }
    pixel_cubes& pixels = d.pixels;
    if (d.colour)
        for (std::uint32_t c = 0; c < width; ++c, p += 3)
            pixels.add_if(dark(p[0], p[1], p[2]), c, r);
    else
        for (std::uint32_t c = 0; c < width; ++c) pixels.add_if(2 * p[c] < 255, c, r);
}

// The decoding from the first byte on; false on an error.
bool decode(jpeg_decoding& d) {
    if (setjmp(d.jump)) return false;
    d.created = true;
    jpeg_create_decompress(&d.info);
    d.info.src = &d.source;
    d.info.progress = &d.progress;
    jpeg_read_header(&d.info, TRUE);
    if (!take_header(d)) return false;
    d.at = stage::rows;
    jpeg_start_decompress(&d.info);
    d.row.resize(std::size_t{d.info.output_width} *
                 static_cast<unsigned>(d.info.output_components));
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW rows[1] = {d.row.data()};
        const std::uint32_t r = d.info.output_scanline;
        // A source that never suspends gets every row it asks for.
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1) {
            d.fault = "The JPEG data cannot be decoded: a row is missing";
            return false;
        }
        take_row(d, r);
        if (d.values == nullptr && d.pixels.over_budget()) {
            d.fault = pixel_cubes::over_budget_text();
            d.fault_kind = vormel::refusal_kind::input_too_large;
            return false;
        }
    }
    return true;
}

// The decoding of a whole file into d; false with what is wrong.
bool decode_file(std::istream& in, jpeg_decoding& d, std::string& wrong) {
    d.in = in.rdbuf();
    d.input.resize(input_buffer_size);
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = on_error;
    d.errors.emit_message = on_message;
    d.errors.output_message = on_output;
    d.info.client_data = &d;
    d.source.init_source = on_init_source;
    d.source.fill_input_buffer = on_fill;
    d.source.skip_input_data = on_skip;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = on_term_source;
    d.progress.progress_monitor = on_progress;
    if (!decode(d)) {
        if (d.out_of_memory) throw std::bad_alloc();
        if (d.stopped == stop::beyond_memory) d.fault_kind = vormel::refusal_kind::input_too_large;
        wrong = d.report();
        return false;
    }
    return true;
}

}  // namespace

vormel::result<vormel::cellset> grid_file::read_jpeg(std::istream& in) {
    jpeg_decoding d;
    std::string wrong;
    if (!decode_file(in, d, wrong)) return refuse(d.fault_kind, "JPEG picture", wrong);
    vormel::cellset cubes;
    d.pixels.finish(true, cubes);
    return cubes;
}

vormel::result<vormel::value_grid> grid_file::read_jpeg_values(std::istream& in) {
    vormel::value_grid values;
    jpeg_decoding d;
    d.values = &values;
    std::string wrong;
    if (!decode_file(in, d, wrong)) return refuse(d.fault_kind, "JPEG picture", wrong);
    d.grey.finish(values);
    return values;
}

}  // namespace vormel
