// The working form: building the blocks, the cell order across blocks, and
// the bounds of the hulls. The merges that make the hulls are in
// hull_merges.cpp.

#include "cellset.h"
#include "key_sort.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <numeric>
#include <utility>

namespace vormel {
namespace {

// The rows of the block in `order`, which sorts them, each kept once.
void keep_rows_in_order(block& b, int n, const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> sorted;
    sorted.reserve(b.coordinates.size());
    std::size_t kept = 0;
    for (std::size_t j = 0; j < b.rows; ++j) {
        const std::uint32_t* r = b.row(order[j], n);
        if (kept > 0 && std::equal(r, r + n, sorted.end() - n)) continue;
        sorted.insert(sorted.end(), r, r + n);
        ++kept;
    }
    b.coordinates.swap(sorted);
    b.rows = kept;
}

// Rows compared directly, for blocks too small for a radix sort's buckets.
void sort_rows_by_comparison(block& b, int n) {
    std::vector<std::uint32_t> order(b.rows);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        return std::lexicographical_compare(b.row(x, n), b.row(x, n) + n, b.row(y, n),
                                            b.row(y, n) + n);
    });
    keep_rows_in_order(b, n, order);
}

// Rows of three or more coordinates: a stable radix sort on each coordinate,
// from the last to the first, of the row numbers, then the rows moved once.
void sort_rows_by_radix(block& b, int n) {
    std::vector<std::uint64_t> keys(b.rows);
    std::vector<std::uint32_t> order(b.rows);
    std::iota(order.begin(), order.end(), 0u);
    for (int i = n - 1; i >= 0; --i) {
        for (std::size_t j = 0; j < b.rows; ++j)
            keys[j] = std::uint64_t{b.row(order[j], n)[i]} << 32 | order[j];
        sort_keys(keys, 32, false);
        for (std::size_t j = 0; j < b.rows; ++j) order[j] = static_cast<std::uint32_t>(keys[j]);
    }
    std::vector<std::uint64_t>().swap(keys);
    keep_rows_in_order(b, n, order);
}

// The rows of a block into increasing order, without repeats.
void sort_block(block& b, int n) {
    bool sorted = true;
    for (std::size_t j = 1; j < b.rows && sorted; ++j)
        sorted = std::lexicographical_compare(b.row(j - 1, n), b.row(j - 1, n) + n, b.row(j, n),
                                              b.row(j, n) + n);
    if (sorted) return;
    if (n == 0) {
        b.rows = 1;
        return;
    }
    // Below this many rows the buckets of a radix sort cost more than the rows.
    constexpr std::size_t few_rows = 4096;
    if (b.rows < few_rows) return sort_rows_by_comparison(b, n);
    if (n <= 2) {
        // One or two coordinates make one number whose order is theirs.
        std::vector<std::uint64_t> keys(b.rows);
        for (std::size_t j = 0; j < b.rows; ++j)
            keys[j] = n == 1 ? b.coordinates[j]
                             : std::uint64_t{b.coordinates[2 * j]} << 32 | b.coordinates[2 * j + 1];
        sort_keys(keys, 0, false);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        b.rows = keys.size();
        b.coordinates.resize(b.rows * n);
        for (std::size_t j = 0; j < b.rows; ++j) {
            if (n == 1) {
                b.coordinates[j] = static_cast<std::uint32_t>(keys[j]);
            } else {
                b.coordinates[2 * j] = static_cast<std::uint32_t>(keys[j] >> 32);
                b.coordinates[2 * j + 1] = static_cast<std::uint32_t>(keys[j]);
            }
        }
        return;
    }
    sort_rows_by_radix(b, n);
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

std::size_t layer::count() const {
    std::size_t total = 0;
    for (const block& b : blocks) total += b.rows;
    return total;
}

cellset::cellset(int n)
    : embedding(n < 0 ? 0 : n),
      layers_(static_cast<std::size_t>(std::min(embedding, made_at_once)) + 1) {}

cellset cellset::of_cubes(int n, std::vector<std::uint32_t> coordinates) {
    cellset_builder out(n);
    if (coordinates.empty()) return out.finish();
    block cubes{axes(static_cast<std::size_t>(words_of(n)), 0), coordinates.size() / n,
                std::move(coordinates)};
    for (int i = 0; i < n; ++i) set_open(cubes.open, i, true);
    out.append(n, std::move(cubes));
    return out.finish();
}

std::vector<layer> cellset::release() && {
    known_closed_ = false;
    return std::move(layers_);
}

// Within a block the rows are in the cell order, so those before a cell are
// a prefix of them.
std::vector<std::size_t> cellset::cut_before(int d, const axes& open,
                                             const std::uint32_t* row) const {
    const int n = embedding;
    std::vector<std::size_t> cut;
    for (const block& b : at(d).blocks) {
        std::size_t low = 0, high = b.rows;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (before(b.open, b.row(middle, n), open, row, n))
                low = middle + 1;
            else
                high = middle;
        }
        cut.push_back(low);
    }
    return cut;
}

const layer& cellset::no_cells() {
    static const layer none;
    return none;
}

std::size_t cellset::size() const {
    std::size_t total = 0;
    for (const layer& l : layers_) total += l.count();
    return total;
}

bool cellset::operator==(const cellset& other) const {
    if (embedding != other.embedding) return false;
    for (int d = 0; d <= std::max(top(), other.top()); ++d)
        if (at(d) != other.at(d)) return false;
    return true;
}

std::vector<key> cellset::rows(int d) const {
    std::vector<key> out;
    const int n = embedding;
    out.reserve(count(d) * (n > 0 ? n : 1));
    visit(d, [&](const axes& open, const std::uint32_t* row) {
        if (n == 0) out.push_back(0);
        for (int i = 0; i < n; ++i) out.push_back(row[i] | (is_open(open, i) ? open_bit : 0));
    });
    return out;
}

// A cell that comes after every cell of its block goes straight into it (a
// new block too, while the layer holds few); any other waits for
// normalize().
void cellset::push_row(const key* row) {
    known_closed_ = false;
    const int n = embedding;
    int d = 0;
    for (int i = 0; i < n; ++i) d += is_open(row[i]) ? 1 : 0;
    layer& l = layer_at(d);
    axes& open = pattern_;
    open.assign(static_cast<std::size_t>(words()), 0);
    for (int i = 0; i < n; ++i) set_open(open, i, is_open(row[i]));
    auto at = std::lower_bound(l.blocks.begin(), l.blocks.end(), open,
                               [](const block& b, const axes& o) { return b.open < o; });
    constexpr std::size_t few_blocks = 64;
    if ((at == l.blocks.end() || at->open != open) && l.blocks.size() < few_blocks)
        at = l.blocks.insert(at, block{open, 0, {}});
    const auto after_last = [&](const block& b) {
        const std::uint32_t* last = b.row(b.rows - 1, n);
        for (int i = 0; i < n; ++i)
            if (last[i] != static_cast<std::uint32_t>(row[i]))
                return last[i] < static_cast<std::uint32_t>(row[i]);
        return false;
    };
    if (at != l.blocks.end() && at->open == open && (at->rows == 0 || after_last(*at))) {
        for (int i = 0; i < n; ++i) at->coordinates.push_back(static_cast<std::uint32_t>(row[i]));
        ++at->rows;
        return;
    }
    if (pushed_.size() < layers_.size()) pushed_.resize(layers_.size());
    const int s = n > 0 ? n : 1;
    pushed_[d].insert(pushed_[d].end(), row, row + s);
}

// The rows of each pattern are gathered into their block, then sorted there:
// rows of one or two coordinates as single numbers by a radix sort.
void cellset::normalize() {
    const int n = embedding;
    const int s = n > 0 ? n : 1;
    for (std::size_t d = 0; d < pushed_.size(); ++d) {
        std::vector<key>& rows = pushed_[d];
        if (rows.empty()) continue;
        std::vector<block> blocks = std::move(layers_[d].blocks);
        std::map<axes, std::size_t> index;  // pattern -> block
        for (std::size_t b = 0; b < blocks.size(); ++b) index.emplace(blocks[b].open, b);
        axes open(static_cast<std::size_t>(words()), 0);
        std::size_t last = blocks.size();
        for (std::size_t j = 0; j < rows.size(); j += s) {
            std::fill(open.begin(), open.end(), 0);
            for (int i = 0; i < n; ++i) set_open(open, i, is_open(rows[j + i]));
            if (last == blocks.size() || blocks[last].open != open) {
                auto at = index.find(open);
                if (at == index.end()) {
                    at = index.emplace(open, blocks.size()).first;
                    // Most patterns hold few cells when there are many.
                    blocks.push_back(block{open, 0, {}});
                    blocks.back().coordinates.reserve(static_cast<std::size_t>(n));
                }
                last = at->second;
            }
            block& b = blocks[last];
            for (int i = 0; i < n; ++i)
                b.coordinates.push_back(static_cast<std::uint32_t>(rows[j + i]));
            ++b.rows;
        }
        std::vector<key>().swap(rows);
        layers_[d].blocks.clear();
        for (const auto& [pattern, b] : index) {
            sort_block(blocks[b], n);
            layers_[d].blocks.push_back(std::move(blocks[b]));
        }
    }
    pushed_.clear();
}

namespace {

int open_count(const axes& open, int n) {
    int d = 0;
    for (int i = 0; i < n; ++i) d += cellset::is_open(open, i) ? 1 : 0;
    return d;
}

}  // namespace

bool may_follow(const layer& l, int d, const block& b, int n) {
    if (b.rows == 0 || b.coordinates.size() != b.rows * static_cast<std::size_t>(n)) return false;
    if (b.open.size() != static_cast<std::size_t>(cellset::words_of(n))) return false;
    if (open_count(b.open, n) != d) return false;
    if (!l.blocks.empty() && !(l.blocks.back().open < b.open)) return false;
    if (n == 0) return b.rows == 1;
    for (std::size_t j = 1; j < b.rows; ++j)
        if (!std::lexicographical_compare(b.row(j - 1, n), b.row(j, n), b.row(j, n),
                                          b.row(j, n) + n))
            return false;
    return true;
}

bool is_well_formed(const cellset& x) {
    for (int d = 0; d <= x.top(); ++d) {
        layer so_far;
        for (const block& b : x.at(d).blocks) {
            if (!may_follow(so_far, d, b, x.embedding)) return false;
            so_far.blocks.push_back(block{b.open, 0, {}});
        }
    }
    return true;
}

namespace {

// The open axes of a pattern, in increasing order.
std::vector<int> open_axes(const axes& open, int n) {
    std::vector<int> out;
    for (std::size_t w = 0; w < open.size(); ++w)
        for (std::uint64_t bits = open[w]; bits != 0; bits &= bits - 1)
            out.push_back(static_cast<int>(w * 64) + 63 - __builtin_ctzll(bits));
    std::sort(out.begin(), out.end());
    while (!out.empty() && out.back() >= n) out.pop_back();
    return out;
}

bool has_interval_at_top(const cellset& x) {
    const std::uint32_t top = cellset::biased(INT_MAX);
    for (int d = 1; d <= x.top(); ++d)
        for (const block& b : x.at(d).blocks)
            for (int i : open_axes(b.open, x.embedding))
                for (std::size_t j = 0; j < b.rows; ++j)
                    if (b.row(j, x.embedding)[i] == top) return true;
    return false;
}

bool has_point_at_an_end(const cellset& x) {
    const std::uint32_t low = cellset::biased(INT_MIN), high = cellset::biased(INT_MAX);
    const int n = x.embedding;
    for (int d = 0; d < n && d <= x.top(); ++d)
        for (const cell_view c : x.cells(d))
            for (int i = 0; i < n; ++i)
                if ((c.row[i] == low || c.row[i] == high) && !cellset::is_open(c.open, i))
                    return true;
    return false;
}

}  // namespace

bool hull_fits_coordinates(const cellset& x, direction towards) {
    if (x.embedding == 0) return true;
    return towards == direction::faces ? !has_interval_at_top(x) : !has_point_at_an_end(x);
}

std::size_t hull_least(const cellset& x, direction towards, std::size_t limit) {
    std::size_t least = std::min(x.size(), limit);
    for (int d = 0; d <= x.top(); ++d)
        if (x.count(d) > 0) least = std::max(least, hull_of_one(towards, x.embedding, d, limit));
    return least;
}

}  // namespace vormel
