#include "vrxpixelcubes.h"

#include <utility>

#include "vrxflatcells.h"
#include "vrxkeysort.h"

void VRXpixelcubes::reset(std::uint32_t height) {
    height_ = height;
    keys_.clear();
}

void VRXpixelcubes::finish(bool in_row_order, VRXflatcells& cubes) {
    // Read from the top, the rows come in decreasing y: the ties of one
    // column, reversed, are then in increasing y.
    VRXsort_keys(keys_, in_row_order ? 32 : 0, in_row_order);
    VRXflatcells out(2);
    std::vector<VRXflatcells::key>& layer = out.layers[2];
    layer.resize(2 * keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        layer[2 * i] = VRXflatcells::interval(static_cast<int>(keys_[i] >> 32));
        layer[2 * i + 1] = VRXflatcells::interval(static_cast<int>(keys_[i] & 0xFFFFFFFFu));
    }
    std::vector<std::uint64_t>().swap(keys_);
    cubes = std::move(out);
}
