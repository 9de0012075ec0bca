#include "value_grid.h"

#include <algorithm>

namespace vormel {

void picture_values::reset(std::uint32_t width, std::uint32_t height, value_format format,
                           std::uint32_t pages) {
    width_ = width;
    height_ = height;
    pages_ = pages;
    format_ = format;
    values_.clear();
    absent_.clear();
}

// Room doubles as the pixels come, up to the picture: a header's size is
// taken at its word only as far as the file fills it.
void picture_values::grow(std::size_t at) {
    const std::size_t all = std::size_t{width_} * height_ * pages_;
    values_.resize(std::min(all, std::max(at + 1, 2 * values_.size() + 4096)), key_of_signed(0));
    if (!absent_.empty()) absent_.resize(values_.size(), false);
}

void picture_values::absent(std::size_t at) {
    if (absent_.empty()) absent_.assign(values_.size(), false);
    absent_[at] = true;
}

// Row r, column c of page k is element (c, H-1-r, k): the picture's rows
// become the columns of the grid, the top one last, and the pages its last
// axis.
void picture_values::finish(value_grid& grid) {
    const std::size_t pages = pages_;
    grid.shape = {width_, height_};
    if (pages_ > 1) grid.shape.push_back(pages_);
    grid.format = format_;
    values_.resize(std::size_t{width_} * height_ * pages, key_of_signed(0));
    grid.values.assign(values_.size(), 0);
    if (!absent_.empty()) absent_.resize(values_.size(), false);
    grid.absent.assign(absent_.empty() ? 0 : values_.size(), false);
    for (std::size_t k = 0; k < pages; ++k)
        for (std::uint32_t r = 0; r < height_; ++r) {
            const std::size_t from = (k * height_ + r) * width_, y = height_ - 1 - r;
            for (std::uint32_t c = 0; c < width_; ++c) {
                const std::size_t to = (std::size_t{c} * height_ + y) * pages + k;
                grid.values[to] = values_[from + c];
                if (!absent_.empty()) grid.absent[to] = absent_[from + c];
            }
        }
    std::vector<std::uint64_t>().swap(values_);
    std::vector<bool>().swap(absent_);
}

}  // namespace vormel
