#ifndef VORMEL_VALUE_GRID_H
#define VORMEL_VALUE_GRID_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vormel {

// How values are written, each in its own type: as integers of 64 bits with
// a sign (every integer type but the next), or without one (uint64), as
// integers over 1000 (the exact luminance of a colour picture), or as reals
// in the shortest form that reads back to the same double, to the same float
// for values read as float32 (single), or to the same float16 (half).
enum class value_format { integer, thousandths, real, single, unsigned_integer, half };

// The order of values: every value is kept as a key, an unsigned integer of
// 64 bits whose order is that of the values in their own type, and from
// which the value comes back exactly. An integer with a sign has its sign bit
// flipped, one without is its own key; a real (a float32 or float16 as the
// double it is exactly) has the bits of its double made to increase with it,
// -0 taken as 0. The key of +inf comes after every finite real's, and the one
// key of NaN after it, so that a filtration can tell the two apart.
inline std::uint64_t key_of_signed(std::int64_t v) {
    return static_cast<std::uint64_t>(v) ^ std::uint64_t{1} << 63;
}
inline std::uint64_t key_of_unsigned(std::uint64_t v) { return v; }
constexpr std::uint64_t real_infinity_key = 0xfff0000000000000;
constexpr std::uint64_t real_nan_key = UINT64_MAX;
inline std::uint64_t key_of_real(double v) {
    if (std::isnan(v)) return real_nan_key;
    if (v == 0) v = 0;  // -0 is 0
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits >> 63 ? ~bits : bits | std::uint64_t{1} << 63;
}

inline std::int64_t signed_of_key(std::uint64_t k) {
    return static_cast<std::int64_t>(k ^ std::uint64_t{1} << 63);
}
inline std::uint64_t unsigned_of_key(std::uint64_t k) { return k; }
inline double real_of_key(std::uint64_t k) {
    if (k > real_infinity_key) return std::nan("");
    const std::uint64_t bits = k >> 63 ? k & ~(std::uint64_t{1} << 63) : ~k;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// True when the values of the format are reals, whose keys are not spaced
// like the values.
inline bool is_real(value_format f) {
    return f == value_format::real || f == value_format::single || f == value_format::half;
}
// Whether a key enters a sublevel filtration at all: every integer does, a
// real NaN or +inf never.
inline bool enters(std::uint64_t k, value_format f) { return !is_real(f) || k < real_infinity_key; }
// Whether it enters a superlevel filtration: every integer does, a real NaN
// or -inf never (the key of -inf is that of +inf reversed).
inline bool enters_from_above(std::uint64_t k, value_format f) {
    return !is_real(f) || (k != real_nan_key && k != ~real_infinity_key);
}
// The value of a key as the nearest double, thousandths over 1000.
inline double number_of(std::uint64_t k, value_format f) {
    switch (f) {
    case value_format::integer: return static_cast<double>(signed_of_key(k));
    case value_format::thousandths: return static_cast<double>(signed_of_key(k)) / 1000;
    case value_format::unsigned_integer: return static_cast<double>(unsigned_of_key(k));
    case value_format::real:
    case value_format::single:
    case value_format::half: break;
    }
    return real_of_key(k);
}

// An n-axis grid of values, as read from a picture or an array: a picture of
// width W and height H has the shape (W, H), its pixel in column c and row r
// (0 at the top) being element (c, H-1-r), so that it stands upright; a stack
// of P > 1 such pages has the shape (W, H, P), the pixel of page k being
// element (c, H-1-r, k).
struct value_grid {
    std::vector<std::uint32_t> shape;  // the sizes of the axes, axis 0 first
    // The key of each element's value (above), axis 0 slowest (C order). A
    // real NaN never enters, nor +inf below a threshold (-inf above one); in
    // the thousandths format a value is 1000 times the one shown.
    std::vector<std::uint64_t> values;
    // Empty, or one flag per element: true for an element that never enters.
    std::vector<bool> absent;
    value_format format = value_format::real;

    // The number of elements; 0 for a grid of no axes.
    std::uint64_t elements() const {
        std::uint64_t n = shape.empty() ? 0 : 1;
        for (std::uint32_t s : shape) n *= s;
        return n;
    }
};

// The values of a picture, or of a stack of pages of one size, as a decoder
// meets them, row by row from the top or in any order, put out as a grid of
// values. Memory follows the pixels actually met, never the size a header
// claims.
class picture_values {
public:
    void reset(std::uint32_t width, std::uint32_t height, value_format format,
               std::uint32_t pages = 1);
    // A sample or a luminance in thousandths: an integer.
    void set(std::uint32_t column, std::uint32_t row, std::int64_t value, bool enters) {
        put(std::size_t{row} * width_ + column, key_of_signed(value), enters);
    }
    // The key of a value in the format (value_grid.h), on a page.
    void set_key(std::uint32_t column, std::uint32_t row, std::uint32_t page, std::uint64_t key,
                 bool enters) {
        put((std::size_t{page} * height_ + row) * width_ + column, key, enters);
    }
    // The grid, shape (width, height), or (width, height, pages) for more
    // than one page; the values are forgotten.
    void finish(value_grid& grid);

private:
    void put(std::size_t at, std::uint64_t key, bool enters) {
        if (at >= values_.size()) grow(at);
        values_[at] = key;
        if (!enters) absent(at);
    }
    void grow(std::size_t at);
    void absent(std::size_t at);

    std::uint32_t width_ = 0, height_ = 0, pages_ = 1;
    value_format format_ = value_format::integer;
    std::vector<std::uint64_t> values_;  // keys, page by page, row by row from the top
    std::vector<bool> absent_;    // empty while every pixel enters
};

}  // namespace vormel

#endif
