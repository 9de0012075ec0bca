/*
 * Tells from its first bytes what a file is, and hands its stream to the matching reader, as a set
 * of cubes or as a grid of values. The kind that sniff returns is what read and read_values take,
 * with the stream standing at the file's first byte. A file that sniff calls text can still be put
 * to unread_kind, whose answer unread_reason turns into a message. Nothing is kept between calls.
 */
#include "grid_file.h"

#include <cstring>

namespace vormel {

namespace {

const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

// Each test checks count before it touches a byte, so a short file falls through to text: the
// first 5 bytes of a PNG signature match nothing. The test of the second byte for zero is needed
// because strchr also finds the terminating null of its string.
grid_file::kind grid_file::sniff(const unsigned char* first, std::size_t count) {
    if (count >= sizeof png_signature && std::memcmp(first, png_signature, 8) == 0)
        return kind::png;
    if (count >= sizeof npy_magic && std::memcmp(first, npy_magic, 6) == 0) return kind::npy;
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (count >= 4 && ((first[0] == 'I' && first[1] == 'I' && (first[2] == 42 || first[2] == 43) &&
                        first[3] == 0) ||
                       (first[0] == 'M' && first[1] == 'M' && first[2] == 0 &&
                        (first[3] == 42 || first[3] == 43))))
        return kind::tiff;
    if (count >= 3 && first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF) return kind::jpeg;
    // P3 and P6 (colour) are left to the text reader, which reports them.
    if (count >= 2 && first[0] == 'P' && first[1] != 0 && std::strchr("1245", first[1]))
        return kind::netpbm;
    return kind::text;
}

const char* grid_file::unread_kind(const unsigned char* first, std::size_t count) {
    struct signature {
        const char* bytes;
        std::size_t size;
        const char* kind;
    };
    static const signature signatures[] = {
        {"GIF87a", 6, "GIF picture"},
        {"GIF89a", 6, "GIF picture"},
        {"BM", 2, "BMP picture"},
        {"\x1F\x8B", 2, "gzip-compressed file"},
        {"PK\3\4", 4, "zip archive"},
        {"PK\5\6", 4, "zip archive"},  // an empty one
    };
    // The length is checked first, so "WEBP" at offset 8 can match only when 12 bytes are there.
    // Bytes 4 to 7, the container's length, are never compared.
    const auto holds = [&](std::size_t at, const char* bytes, std::size_t size) {
        return count >= at + size && std::memcmp(first + at, bytes, size) == 0;
    };
    for (const signature& s : signatures)
        if (holds(0, s.bytes, s.size)) return s.kind;
    // A RIFF container: its length, then the kind of its content.
    if (holds(0, "RIFF", 4) && holds(8, "WEBP", 4)) return "WebP picture";
    return nullptr;
}

// kind must not be null, so the null that unread_kind gives for other files has to be sorted out
// before this call.
std::string grid_file::unread_reason(const char* kind) {
    return std::string("It is a ") + kind +
           ", which is not read: pictures are read as PNG, TIFF, JPEG, PBM or PGM, arrays as "
           "NumPy .npy";
}

vormel::result<vormel::cellset> grid_file::read(std::istream& in, kind k) {
    switch (k) {
    case kind::netpbm: return read_netpbm(in);
    case kind::png: return read_png(in);
    case kind::npy: return read_npy(in);
    case kind::tiff: return read_tiff(in);
    case kind::jpeg: return read_jpeg(in);
    // With no default label a compiler can warn of a kind added without a case; text leaves the
    // switch for the refusal below.
    case kind::text: break;
    }
    return vormel::refusal{vormel::refusal_kind::unreadable_input, ""};
}

vormel::result<vormel::value_grid> grid_file::read_values(std::istream& in, kind k) {
    switch (k) {
    case kind::netpbm: return read_netpbm_values(in);
    case kind::png: return read_png_values(in);
    case kind::npy: return read_npy_values(in);
    case kind::tiff: return read_tiff_values(in);
    case kind::jpeg: return read_jpeg_values(in);
    case kind::text: break;
    }
    return vormel::refusal{vormel::refusal_kind::unreadable_input, ""};
}

// The full stops are added here, so both strings come without one.
vormel::refusal grid_file::refuse(vormel::refusal_kind kind, const char* what_file,
                                  const std::string& what_is_wrong) {
    return {kind, std::string("Error in the ") + what_file + ".\n" + what_is_wrong + ".",
            vormel::framing::marked};
}

}  // namespace vormel
