#include "pixel_cubes.h"

#include <algorithm>
#include <utility>

#include "cellset.h"
#include "hull_limits.h"
#include "key_sort.h"

namespace vormel {

namespace {

std::uint32_t column_of(std::uint64_t k) { return static_cast<std::uint32_t>(k >> 32); }
std::uint32_t y_of(std::uint64_t k) { return static_cast<std::uint32_t>(k); }

// The stored coordinates of the intervals low..high, made once each.
std::vector<std::uint32_t> interval_keys(std::uint32_t low, std::uint32_t high) {
    std::vector<std::uint32_t> keys;
    for (std::uint64_t c = low; c <= high; ++c)
        keys.push_back(vormel::cellset::biased(static_cast<int>(c)));
    return keys;
}

// A counting pass on columns needs a counter for each one between the least
// and the greatest column met, and takes no more.
constexpr std::uint32_t max_counted_columns = 1u << 16;

}  // namespace

void pixel_cubes::reset(std::uint32_t height) {
    height_ = height;
    keys_.clear();
    count_ = 0;
    over_ = false;
}

// The closure of N unit squares has at least 4N cells: each square has four
// edges, each edge bounds two squares at most, and four vertices, each in
// four squares at most. Past a quarter of what a hull may hold, the pixels
// are forgotten: the set would be refused all the same, and its pixels are
// not kept until then.
void pixel_cubes::grow() {
    const std::size_t most = vormel::cell_limit(2) / 4 + 1;
    if (count_ >= most) {
        over_ = true;
        count_ = 0;
        return;
    }
    keys_.resize(std::min(most, std::max<std::size_t>(4096, 2 * keys_.size())));
}

std::string pixel_cubes::over_budget_text() {
    return "Its pixels could need more than the " +
           std::to_string(vormel::machine_memory() / (1024 * 1024)) +
           " MB of memory of this machine with all their faces";
}

void pixel_cubes::finish(bool in_row_order, vormel::cellset& cubes) {
    keys_.resize(count_);
    std::uint32_t left = 0xFFFFFFFFu, right = 0, bottom = 0xFFFFFFFFu, top = 0;
    for (std::uint64_t k : keys_) {
        left = std::min(left, column_of(k));
        right = std::max(right, column_of(k));
        bottom = std::min(bottom, y_of(k));
        top = std::max(top, y_of(k));
    }
    // The rows met span no more rows than were read.
    const std::vector<std::uint32_t> y_keys = interval_keys(bottom, top);
    std::vector<std::uint32_t> layer(2 * keys_.size());
    if (in_row_order && !keys_.empty() && right - left < max_counted_columns) {
        // One counting pass by column puts each square in its place. Read
        // from the top, rows come in decreasing y: each column is filled from
        // its end, so that its squares come out in increasing y.
        const std::vector<std::uint32_t> column_keys = interval_keys(left, right);
        std::vector<std::size_t> end(column_keys.size() + 1, 0);
        for (std::uint64_t k : keys_) ++end[column_of(k) - left + 1];
        for (std::size_t c = 1; c < end.size(); ++c) end[c] += end[c - 1];
        for (std::uint64_t k : keys_) {
            const std::size_t at = --end[column_of(k) - left + 1];
            layer[2 * at] = column_keys[column_of(k) - left];
            layer[2 * at + 1] = y_keys[y_of(k) - bottom];
        }
    } else {
        vormel::sort_keys(keys_, in_row_order ? 32 : 0, in_row_order);
        std::uint32_t column = 0;
        std::uint32_t column_key = vormel::cellset::biased(0);
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (column_of(keys_[i]) != column)
                column_key =
                    vormel::cellset::biased(static_cast<int>(column = column_of(keys_[i])));
            layer[2 * i] = column_key;
            layer[2 * i + 1] = y_keys[y_of(keys_[i]) - bottom];
        }
    }
    std::vector<std::uint64_t>().swap(keys_);
    count_ = 0;
    cubes = vormel::cellset::of_cubes(2, std::move(layer));
}

void stack_cubes::reset(std::uint32_t height) {
    height_ = height;
    corners_.clear();
    count_ = 0;
    over_ = false;
}

// The closure of N unit cubes has at least 8N cells (N vertices, 3N edges,
// 3N squares and the N cubes, each face shared by as many cubes as it can
// be): past an eighth of what a hull may hold, the pixels are forgotten.
void stack_cubes::grow() {
    const std::size_t most = 3 * (vormel::cell_limit(3) / 8 + 1);
    if (count_ + 3 > most) {
        over_ = true;
        count_ = 0;
        return;
    }
    corners_.resize(std::min(most, std::max<std::size_t>(3 * 4096, 2 * corners_.size())));
}

void stack_cubes::finish(vormel::cellset& cubes) {
    const std::size_t n = count_ / 3;
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    const std::uint32_t* c = corners_.data();
    std::sort(order.begin(), order.end(), [c](std::uint32_t a, std::uint32_t b) {
        return std::lexicographical_compare(c + 3 * a, c + 3 * a + 3, c + 3 * b, c + 3 * b + 3);
    });
    std::vector<std::uint32_t> layer(3 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t a = 0; a < 3; ++a)
            layer[3 * i + a] =
                vormel::cellset::biased(static_cast<int>(corners_[3 * std::size_t{order[i]} + a]));
    std::vector<std::uint32_t>().swap(corners_);
    count_ = 0;
    cubes = vormel::cellset::of_cubes(3, std::move(layer));
}

}  // namespace vormel
