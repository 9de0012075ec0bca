#include "value_grid.h"

#include <algorithm>

namespace vormel {

void picture_values::reset(std::uint32_t width, std::uint32_t height, value_format format) {
    width_ = width;
    height_ = height;
    format_ = format;
    values_.clear();
    absent_.clear();
}

// Room doubles as the pixels come, up to the picture: a header's size is
// taken at its word only as far as the file fills it.
void picture_values::grow(std::size_t at) {
    const std::size_t all = std::size_t{width_} * height_;
    values_.resize(std::min(all, std::max(at + 1, 2 * values_.size() + 4096)), key_of_signed(0));
    if (!absent_.empty()) absent_.resize(values_.size(), false);
}

void picture_values::absent(std::size_t at) {
    if (absent_.empty()) absent_.assign(values_.size(), false);
    absent_[at] = true;
}

// Row r, column c is element (c, H-1-r): the picture's rows become the
// columns of the grid, the top one last.
void picture_values::finish(value_grid& grid) {
    grid.shape = {width_, height_};
    grid.format = format_;
    values_.resize(std::size_t{width_} * height_, key_of_signed(0));
    grid.values.assign(values_.size(), 0);
    if (!absent_.empty()) absent_.resize(values_.size(), false);
    grid.absent.assign(absent_.empty() ? 0 : values_.size(), false);
    for (std::uint32_t r = 0; r < height_; ++r) {
        const std::size_t from = std::size_t{r} * width_, y = height_ - 1 - r;
        for (std::uint32_t c = 0; c < width_; ++c) {
            grid.values[std::size_t{c} * height_ + y] = values_[from + c];
            if (!absent_.empty()) grid.absent[std::size_t{c} * height_ + y] = absent_[from + c];
        }
    }
    std::vector<std::uint64_t>().swap(values_);
    std::vector<bool>().swap(absent_);
}

}  // namespace vormel
