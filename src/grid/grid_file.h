#ifndef VORMEL_GRID_FILE_H
#define VORMEL_GRID_FILE_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cellset.h"
#include "refusal.h"
#include "value_grid.h"

namespace vormel {

// A picture (Netpbm, PNG, TIFF, JPEG) or a NumPy array read as a cubical set:
// each pixel or element "in the set" becomes one closed unit cube, stored as
// the open cell of its interior (the form in which a cube file lists its
// cubes).
//
// A picture of width W and height H has embedding number 2; the pixel in
// column c (0 at the left) and row r (0 at the top) is the cube
// [c,c+1] x [H-1-r,H-r], so that the picture stands upright in the plane.
// A TIFF file of P > 1 pages of one size and kind is a volume of embedding
// number 3, pixel (c, r) of page k (0 first) the cube
// [c,c+1] x [H-1-r,H-r] x [k,k+1]. An array of k axes has embedding number
// k; the element at (i_1, ..., i_k) is the cube [i_1,i_1+1] x ... x [i_k,i_k+1].
//
// In the set are: a PBM pixel of value 1 (black); a PGM pixel with
// 2 * value < maxval; a PNG pixel that is opaque (2 * alpha >= max) and dark
// (299 R + 587 G + 114 B < 500 max), on the samples as stored, palette
// entries and tRNS applied, no gamma; a TIFF pixel by the same rule on its
// samples (grey stored white-is-zero turned round, palette entries of 16 bits
// taken to their high byte), a signed sample dark below 0, a float one below
// 0.5, an alpha that is not premultiplied opaque in the upper half of its
// range; a JPEG pixel by the same rule on the samples libjpeg decodes (grey,
// or YCbCr turned to RGB); an array element that is not zero (nor NaN).
// Every decoder reads row by row (a TIFF tile by tile) or element by
// element, so memory follows the pixels actually read, never the sizes a
// header claims, but for a TIFF file, which is kept whole in memory while
// it is read; a PNG row of more than 8 MiB (as stored) is refused as too
// wide, and so is a TIFF row of more than 64 MiB or a strip or tile of more
// than 256 MiB.
class grid_file {
public:
    enum class kind { text, netpbm, png, npy, tiff, jpeg };

    // The first bytes of a NumPy array.
    static constexpr unsigned char npy_magic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};

    // The kind of a file from its first `count` bytes (up to 8 are looked
    // at): "P1", "P2", "P4", "P5" are Netpbm, the PNG signature is PNG,
    // "\x93NUMPY" is NumPy, "II*\0", "MM\0*" (and BigTIFF's "II+\0",
    // "MM\0+") are TIFF, "\xFF\xD8\xFF" is JPEG, anything else (P3 and P6
    // included) is text.
    static kind sniff(const unsigned char* first, std::size_t count);

    // What a file of a kind that is known but not read is, from its first
    // `count` bytes (up to 12 are looked at): "GIF picture", "BMP picture",
    // "WebP picture", "gzip-compressed file" or "zip archive"; null for any
    // other file. No set file begins like one.
    static const char* unread_kind(const unsigned char* first, std::size_t count);
    // Why a file of such a kind is not read, without a full stop: "It is a
    // GIF picture, which is not read: pictures are read as PNG, TIFF, JPEG,
    // PBM or PGM, arrays as NumPy .npy".
    static std::string unread_reason(const char* kind);

    // Reads a whole file of kind k (not kind::text) from `in`, positioned at
    // its first byte: the set of embedding number 2 (pictures), 3 (a TIFF
    // stack of pages) or k (arrays),
    // one block of open cubes in layer n, rows in increasing order, no
    // repeats, and every other layer empty. A malformed, unsupported or too
    // large file is refused with two report lines, " -!- Error in the
    // <kind>." and " -!- <what is wrong>.". Prints nothing. std::bad_alloc
    // propagates; kind::text is refused with an empty text.
    static vormel::result<vormel::cellset> read(std::istream& in, kind k);

    // The same file read as a grid of values (value_grid.h), with the same
    // reports: a PGM or grey PNG sample as it is, a colour PNG pixel as its
    // luminance 299 R + 587 G + 114 B over 1000, exactly (in thousandths), a
    // PBM pixel 0 for black and 1 for white; a PNG pixel whose alpha is below
    // half (or the tRNS colour) never enters. A TIFF pixel as a PNG one: a
    // grey sample as it is (integers of up to 32 bits, signed or not; floats
    // of 16, 32 and 64 bits in their own type; white-is-zero turned round,
    // max - sample), a colour or palette pixel as its luminance in
    // thousandths on its samples (palette entries to 8 bits); a pixel whose
    // alpha is below half of its range never enters, nor a float NaN or +inf.
    // A JPEG pixel as its grey sample or its luminance in thousandths. An
    // array element as its value, a boolean as 0 or 1; its NaN and +inf
    // never enter.
    static vormel::result<vormel::value_grid> read_values(std::istream& in, kind k);

    // Where the elements of a NumPy array lie in its file, so that a part of
    // them can be read by offset: the elements follow the header, element
    // (i_1, ..., i_k) at data_offset + element_size * its index in C order
    // (axis 0 slowest), or in Fortran order (axis 0 fastest).
    struct npy_layout {
        std::vector<std::uint32_t> shape;
        char element_kind = 'f';  // 'b' bool, 'i' or 'u' integer, 'f' IEEE float
        int element_size = 1;
        bool big_endian = false;
        bool fortran = false;
        std::uint64_t data_offset = 0;  // the bytes of magic, version, length and header

        std::uint64_t elements() const {
            std::uint64_t n = 1;
            for (std::uint32_t s : shape) n *= s;
            return n;
        }
    };
    // The layout from the header of an array, `in` positioned at its first
    // byte; how far past the header it is read is not said. Refused with the
    // report read() gives for that header, or, as_values, read_values.
    static vormel::result<npy_layout> read_npy_layout(std::istream& in, bool as_values);

    // The report of a file that cannot be read: malformed (unreadable_input)
    // or too large for this machine or the program's sizes (input_too_large).
    static vormel::refusal refuse(vormel::refusal_kind kind, const char* what_file,
                                  const std::string& what_is_wrong);

private:
    static vormel::result<vormel::cellset> read_netpbm(std::istream& in);
    static vormel::result<vormel::cellset> read_png(std::istream& in);
    static vormel::result<vormel::cellset> read_npy(std::istream& in);
    static vormel::result<vormel::cellset> read_tiff(std::istream& in);
    static vormel::result<vormel::cellset> read_jpeg(std::istream& in);
    static vormel::result<vormel::value_grid> read_netpbm_values(std::istream& in);
    static vormel::result<vormel::value_grid> read_png_values(std::istream& in);
    static vormel::result<vormel::value_grid> read_npy_values(std::istream& in);
    static vormel::result<vormel::value_grid> read_tiff_values(std::istream& in);
    static vormel::result<vormel::value_grid> read_jpeg_values(std::istream& in);
};

}  // namespace vormel

#endif
