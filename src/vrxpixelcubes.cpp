#include "vrxpixelcubes.h"

#include <algorithm>
#include <utility>

#include "vrxflatcells.h"
#include "vrxkeysort.h"

void VRXpixelcubes::reset(std::uint32_t height) {
    height_ = height;
    keys_.clear();
    count_ = 0;
}

void VRXpixelcubes::grow() { keys_.resize(std::max<std::size_t>(4096, 2 * keys_.size())); }

void VRXpixelcubes::finish(bool in_row_order, VRXflatcells& cubes) {
    keys_.resize(count_);
    // Read from the top, the rows come in decreasing y: the ties of one
    // column, reversed, are then in increasing y.
    VRXsort_keys(keys_, in_row_order ? 32 : 0, in_row_order);
    // The keys of the rows met, made once: they span no more rows than were read.
    std::uint32_t low = 0xFFFFFFFFu, high = 0;
    for (std::uint64_t k : keys_) {
        low = std::min(low, static_cast<std::uint32_t>(k));
        high = std::max(high, static_cast<std::uint32_t>(k));
    }
    std::vector<VRXflatcells::key> rows;
    for (std::uint64_t y = low; y <= high; ++y)
        rows.push_back(VRXflatcells::interval(static_cast<int>(y)));
    VRXflatcells out(2);
    std::vector<VRXflatcells::key>& layer = out.layers[2];
    layer.resize(2 * keys_.size());
    std::uint32_t column = 0;
    VRXflatcells::key column_key = VRXflatcells::interval(0);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(keys_[i] >> 32);
        if (c != column) column_key = VRXflatcells::interval(static_cast<int>(column = c));
        layer[2 * i] = column_key;
        layer[2 * i + 1] = rows[static_cast<std::uint32_t>(keys_[i]) - low];
    }
    std::vector<std::uint64_t>().swap(keys_);
    count_ = 0;
    cubes = std::move(out);
}
