// The working form: sorting the layers, and the bounds of the hulls. The
// merges that make the hulls are in hulls.cpp.

#include "cellset.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <numeric>

namespace vormel {
namespace {

int compare_rows(const key* a, const key* b, int s) {
    for (int i = 0; i < s; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

template <std::size_t S>
void sort_fixed(std::vector<key>& layer) {
    std::vector<std::array<key, S>> rows(layer.size() / S);
    for (std::size_t j = 0; j < rows.size(); ++j)
        std::copy(&layer[j * S], &layer[j * S] + S, rows[j].begin());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    layer.resize(rows.size() * S);
    for (std::size_t j = 0; j < rows.size(); ++j)
        std::copy(rows[j].begin(), rows[j].end(), &layer[j * S]);
}

void sort_any(std::vector<key>& layer, int s) {
    const std::size_t count = layer.size() / s;
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const key* base = layer.data();
    auto less = [&](std::size_t a, std::size_t b) {
        return compare_rows(base + a * s, base + b * s, s) < 0;
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<key> sorted;
    sorted.reserve(layer.size());
    for (std::size_t j = 0; j < count; ++j) {
        const key* r = base + order[j] * s;
        if (!sorted.empty() && compare_rows(&sorted[sorted.size() - s], r, s) == 0) continue;
        sorted.insert(sorted.end(), r, r + s);
    }
    layer.swap(sorted);
}

bool strictly_increasing(const std::vector<key>& layer, int s) {
    for (std::size_t j = s; j < layer.size(); j += s)
        if (compare_rows(&layer[j - s], &layer[j], s) >= 0) return false;
    return true;
}

std::size_t saturating_mul(std::size_t a, std::size_t b, std::size_t limit) {
    if (a == 0 || b == 0) return 0;
    return a >= limit || b > limit / a ? limit : a * b;
}

std::size_t power_of_three(int e, std::size_t limit) {
    std::size_t p = 1;
    for (int i = 0; i < e && p < limit; ++i) p = saturating_mul(p, 3, limit);
    return p;
}

// The number of cells of the hull of one cell of dimension d: its faces, or
// the cells having it as a face.
std::size_t hull_of_one(direction towards, int n, int d, std::size_t limit) {
    return power_of_three(towards == direction::faces ? d : n - d, limit);
}

}  // namespace

cellset::cellset(int n)
    : embedding(n < 0 ? 0 : n),
      layers(static_cast<std::size_t>(std::min(embedding, made_at_once)) + 1) {}

const std::vector<key>& cellset::no_cells() {
    static const std::vector<key> none;
    return none;
}

std::size_t cellset::size() const {
    std::size_t total = 0;
    for (int d = 0; d <= top(); ++d) total += count(d);
    return total;
}

bool cellset::operator==(const cellset& other) const {
    if (embedding != other.embedding) return false;
    for (int d = 0; d <= std::max(top(), other.top()); ++d)
        if (layer(d) != other.layer(d)) return false;
    return true;
}

void cellset::push_row(const key* row) {
    int d = 0;
    for (int i = 0; i < embedding; ++i) d += is_open(row[i]) ? 1 : 0;
    std::vector<key>& layer = layer_at(d);
    const std::size_t end = layer.size();
    layer.resize(end + stride());
    std::copy(row, row + stride(), layer.data() + end);
}

void cellset::normalize() {
    const int s = stride();
    for (std::vector<key>& layer : layers) {
        if (strictly_increasing(layer, s)) continue;
        switch (s) {
        case 1: sort_fixed<1>(layer); break;
        case 2: sort_fixed<2>(layer); break;
        case 3: sort_fixed<3>(layer); break;
        case 4: sort_fixed<4>(layer); break;
        default: sort_any(layer, s); break;
        }
    }
}

namespace {

bool has_interval_at_top(const cellset& x) {
    if (x.embedding == 0) return false;
    const key top = cellset::interval(INT_MAX);
    for (const std::vector<key>& layer : x.layers)
        if (std::find(layer.begin(), layer.end(), top) != layer.end()) return true;
    return false;
}

bool has_point_at_an_end(const cellset& x) {
    if (x.embedding == 0) return false;
    const key low = cellset::point(INT_MIN), high = cellset::point(INT_MAX);
    for (const std::vector<key>& layer : x.layers)
        for (key k : layer)
            if (k == low || k == high) return true;
    return false;
}

}  // namespace

bool hull_fits_coordinates(const cellset& x, direction towards) {
    return towards == direction::faces ? !has_interval_at_top(x) : !has_point_at_an_end(x);
}

std::size_t hull_least(const cellset& x, direction towards, std::size_t limit) {
    std::size_t least = std::min(x.size(), limit);
    for (int d = 0; d <= x.top(); ++d)
        if (x.count(d) > 0) least = std::max(least, hull_of_one(towards, x.embedding, d, limit));
    return least;
}

}  // namespace vormel
