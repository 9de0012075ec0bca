#ifndef VORMEL_PIXEL_CUBES_H
#define VORMEL_PIXEL_CUBES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vormel {

class cellset;

// The pixels in the set of a picture, gathered as a decoder meets them, then
// put out as the picture's unit squares in cell order: pixel (c, r), row 0 at
// the top, is the square [c,c+1] x [H-1-r,H-r]. Memory: 8 bytes per pixel
// in the set, 16 more while the squares are made.
class pixel_cubes {
public:
    // Forgets the pixels and takes a picture of this height (at most
    // 2147483647); allocates nothing.
    void reset(std::uint32_t height);

    // Pixel (column, row) is in the set when `in`; column < 2147483647,
    // row < height, each pixel once at most. Costs no branch on `in`, which
    // in a picture of fine detail no predictor foresees.
    void add_if(bool in, std::uint32_t column, std::uint32_t row) {
        if (count_ == keys_.size()) grow();
        keys_[count_] = std::uint64_t{column} << 32 | (height_ - 1 - row);
        count_ += in ? 1 : 0;
    }
    std::size_t count() const { return count_; }
    // True once the pixels in the set are more than their closure could hold
    // in the memory of the run (hull_limits.h): they are no longer kept, and
    // the picture is to be refused.
    bool over_budget() const { return over_; }
    // The refusal's words for such a picture.
    static std::string over_budget_text();

    // The squares of the pixels in the set, as a set of embedding number 2 in
    // `cubes`; the pixels are forgotten. in_row_order: they were met row by
    // row from the top (in any order within a row), which spares the sort by
    // row.
    void finish(bool in_row_order, vormel::cellset& cubes);

private:
    void grow();

    std::uint32_t height_ = 0;
    std::vector<std::uint64_t> keys_;  // column << 32 | y, increasing in cell order
    std::size_t count_ = 0;            // of keys_ in use
    bool over_ = false;
};

// The pixels in the set of a stack of pages of one size, each page a
// picture of height H: pixel (c, r) of page k is the cube
// [c,c+1] x [H-1-r,H-r] x [k,k+1]. Met in any order; memory: 12 bytes per
// pixel in the set, as many again while the cubes are made.
class stack_cubes {
public:
    // Forgets the pixels and takes pages of this height; allocates nothing.
    void reset(std::uint32_t height);
    // Pixel (column, row) of page `page` is in the set when `in`; each
    // pixel once at most, every coordinate below 2147483647.
    void add_if(bool in, std::uint32_t column, std::uint32_t row, std::uint32_t page) {
        if (count_ + 3 > corners_.size()) grow();
        corners_[count_] = column;
        corners_[count_ + 1] = height_ - 1 - row;
        corners_[count_ + 2] = page;
        count_ += in ? 3 : 0;
    }
    // As pixel_cubes::over_budget, for the closure of cubes in 3 axes.
    bool over_budget() const { return over_; }
    // The cubes of the pixels in the set, as a set of embedding number 3 in
    // `cubes`; the pixels are forgotten.
    void finish(vormel::cellset& cubes);

private:
    void grow();

    std::uint32_t height_ = 0;
    std::vector<std::uint32_t> corners_;  // (column, y, page) of each pixel in the set
    std::size_t count_ = 0;               // of corners_ in use
    bool over_ = false;
};

}  // namespace vormel

#endif
