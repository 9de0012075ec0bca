#ifndef VORMEL_VALUE_GRID_H
#define VORMEL_VALUE_GRID_H

#include <cstdint>
#include <vector>

namespace vormel {

// How values are written: as integers, as integers over 1000 (the exact
// luminance of a colour picture), or as reals in the shortest form that
// reads back to the same double, or to the same float for values read as
// floats (single).
enum class value_format { integer, thousandths, real, single };

// An n-axis grid of values, as read from a picture or an array: a picture of
// width W and height H has the shape (W, H), its pixel in column c and row r
// (0 at the top) being element (c, H-1-r), so that it stands upright.
struct value_grid {
    std::vector<std::uint32_t> shape;  // the sizes of the axes, axis 0 first
    // One value per element, axis 0 slowest (C order). A value that is NaN
    // or +inf never enters; in the thousandths format a value is 1000 times
    // the one shown.
    std::vector<double> values;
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

// The values of a picture as a decoder meets them, row by row from the top
// or in any order, put out as a grid of values. Memory follows the pixels
// actually met, never the size a header claims.
class picture_values {
public:
    void reset(std::uint32_t width, std::uint32_t height, value_format format);
    void set(std::uint32_t column, std::uint32_t row, double value, bool enters) {
        const std::size_t at = std::size_t{row} * width_ + column;
        if (at >= values_.size()) grow(at);
        values_[at] = value;
        if (!enters) absent(at);
    }
    // The grid, shape (width, height); the values are forgotten.
    void finish(value_grid& grid);

private:
    void grow(std::size_t at);
    void absent(std::size_t at);

    std::uint32_t width_ = 0, height_ = 0;
    value_format format_ = value_format::integer;
    std::vector<double> values_;  // row by row from the top
    std::vector<bool> absent_;    // empty while every pixel enters
};

}  // namespace vormel

#endif
