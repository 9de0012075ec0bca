// The summaries of slabs for their homology, and their join.

#include "slab_homology.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "distributed.h"
#include "union_find.h"

namespace vormel {
namespace {

// The Euler characteristic of the closure of a row of unit intervals: its
// components, the runs of intervals in the set.
std::int64_t row_euler(const std::uint8_t* row, std::uint32_t n) {
    std::int64_t runs = 0;
    for (std::uint32_t k = 0; k < n; ++k) runs += row[k] && (k == 0 || !row[k - 1]);
    return runs;
}

// The Euler characteristic of the closure of a layer's squares (either of
// two layers in the set, the second null for none), row by row: a cell of
// the layer is a point or an interval of axis 1 times a cell of a row, and
// lies in the closure when the row of a square beside it does. Every cell is
// counted with the sign of its dimension within the layer.
std::int64_t layer_euler(const std::uint8_t* one, const std::uint8_t* other, std::uint32_t rows,
                         std::uint32_t columns, std::vector<std::uint8_t>& row) {
    const auto in = [&](std::uint32_t y, std::uint32_t k) {
        const std::size_t at = std::size_t{y} * columns + k;
        return one[at] || (other != nullptr && other[at]);
    };
    row.assign(columns, 0);
    std::int64_t euler = 0;
    for (std::uint32_t y = 0; y <= rows; ++y) {
        for (std::uint32_t k = 0; k < columns; ++k)
            row[k] = (y > 0 && in(y - 1, k)) || (y < rows && in(y, k));
        euler += row_euler(row.data(), columns);
        if (y == rows) break;
        for (std::uint32_t k = 0; k < columns; ++k) row[k] = in(y, k);
        euler -= row_euler(row.data(), columns);
    }
    return euler;
}

// A forest of union-find over indices.
class forest {
public:
    explicit forest(std::size_t nodes) : parent_(nodes) {
        std::iota(parent_.begin(), parent_.end(), std::uint32_t{0});
    }
    std::uint32_t root(std::uint32_t v) {
        return root_of([this](std::uint32_t u) -> std::uint32_t& { return parent_[u]; }, v);
    }
    // True when a and b were apart: the lesser root stays a root.
    bool unite(std::uint32_t a, std::uint32_t b) {
        a = root(a);
        b = root(b);
        if (a == b) return false;
        if (a < b) std::swap(a, b);
        parent_[a] = b;
        return true;
    }

private:
    std::vector<std::uint32_t> parent_;
};

}  // namespace

namespace {

// Layers of a slab's cubes, and the layer before them (null for none).
struct layers_view {
    const std::uint8_t* in;
    const std::uint8_t* before;
    std::uint64_t first, count, layers;
    std::uint32_t rows, columns;
};

slab_summary summary_of(const layers_view& slab, std::uint64_t labels_from) {
    const std::uint32_t R = slab.rows, C = slab.columns;
    const std::uint64_t layer = std::uint64_t{R} * C, cubes = slab.count * layer;
    const std::uint8_t* in = slab.in;
    const std::uint32_t outside = static_cast<std::uint32_t>(cubes);
    forest f(cubes + 1);
    for (std::uint64_t i = 0; i < slab.count; ++i)
        for (std::uint32_t j = 0; j < R; ++j)
            for (std::uint32_t k = 0; k < C; ++k) {
                const std::uint32_t v = static_cast<std::uint32_t>((i * R + j) * C + k);
                if (in[v]) {
                    // The 13 cubes before it in the slab's order that its closed cube meets.
                    for (int di = -1; di <= 0; ++di)
                        for (int dj = -1; dj <= 1; ++dj)
                            for (int dk = -1; dk <= 1; ++dk) {
                                if (di == 0 && (dj > 0 || (dj == 0 && dk >= 0))) continue;
                                if ((di < 0 && i == 0) || (dj < 0 && j == 0) ||
                                    (dj > 0 && j + 1 == R) || (dk < 0 && k == 0) ||
                                    (dk > 0 && k + 1 == C))
                                    continue;
                                const std::uint32_t u = static_cast<std::uint32_t>(
                                    v + di * static_cast<std::int64_t>(layer) +
                                    dj * std::int64_t{C} + dk);
                                if (in[u]) f.unite(v, u);
                            }
                } else {
                    // The complement's cubes across a shared square, and the
                    // outside beyond the box.
                    if (i > 0 && !in[v - layer]) f.unite(v, static_cast<std::uint32_t>(v - layer));
                    if (j > 0 && !in[v - C]) f.unite(v, v - C);
                    if (k > 0 && !in[v - 1]) f.unite(v, v - 1);
                    const std::uint64_t x = slab.first + i;
                    if (j == 0 || j + 1 == R || k == 0 || k + 1 == C || x == 0 ||
                        x + 1 == slab.layers)
                        f.unite(v, outside);
                }
            }

    slab_summary s;
    s.holds_layers = true;
    for (std::uint32_t v = 0; v <= outside; ++v)
        if (f.root(v) == v) {
            if (v < outside && in[v])
                ++s.set_components;
            else
                ++s.complement_components;
        }
    s.outside = labels_from + f.root(outside);
    const auto labels = [&](std::uint64_t i, std::vector<std::uint8_t>& cubes_in,
                            std::vector<std::uint64_t>& named) {
        cubes_in.assign(in + i * layer, in + (i + 1) * layer);
        named.resize(layer);
        for (std::uint64_t c = 0; c < layer; ++c)
            named[c] = labels_from + f.root(static_cast<std::uint32_t>(i * layer + c));
    };
    labels(0, s.first_in, s.first_labels);
    labels(slab.count - 1, s.last_in, s.last_labels);

    // A cell is a point x or an interval (x,x+1) of axis 0 times a cell of a
    // layer: the slab counts the points and intervals from its first layer
    // on, and the last slab the point at the end of the axis too. The point
    // x lies on the layers x-1 and x.
    std::vector<std::uint8_t> row;
    for (std::uint64_t i = 0; i < slab.count; ++i) {
        const std::uint8_t* here = in + i * layer;
        const std::uint8_t* before = i > 0 ? here - layer : slab.before;
        s.euler += layer_euler(here, before, R, C, row);
        s.euler -= layer_euler(here, nullptr, R, C, row);
    }
    if (slab.first + slab.count == slab.layers)
        s.euler += layer_euler(in + (slab.count - 1) * layer, nullptr, R, C, row);
    return s;
}

}  // namespace

slab_summary summary_of(const slab_cubes& slab, std::uint64_t labels_from, thread_count threads) {
    const std::uint64_t layer = std::uint64_t{slab.rows} * slab.columns;
    const std::size_t parts =
        static_cast<std::size_t>(std::min<std::uint64_t>(threads.value(), slab.count));
    std::vector<slab_summary> summaries(parts);
    run_parts(parts, threads, [&](std::size_t p) {
        const vormel::slab part = slab_of(static_cast<int>(p), static_cast<int>(parts), slab.count);
        const std::uint8_t* in = slab.in.data() + part.first * layer;
        const std::uint8_t* before = part.first > 0        ? in - layer
                                     : slab.before.empty() ? nullptr
                                                           : slab.before.data();
        // Each part's labels from past the last of the part before it.
        summaries[p] = summary_of(layers_view{in, before, slab.first + part.first, part.count,
                                              slab.layers, slab.rows, slab.columns},
                                  labels_from + part.first * layer + p);
    });
    slab_summary whole;
    for (const slab_summary& part : summaries) whole = joined(whole, part, slab.rows, slab.columns);
    return whole;
}

slab_summary joined(const slab_summary& a, const slab_summary& b, std::uint32_t rows,
                    std::uint32_t columns) {
    if (a.short_rank >= 0 || b.short_rank >= 0) {
        slab_summary failed;
        failed.short_rank = a.short_rank >= 0 ? a.short_rank : b.short_rank;
        return failed;
    }
    if (!b.holds_layers) return a;
    if (!a.holds_layers) return b;
    // The labels of the face between them, and the two outsides, numbered.
    std::vector<std::uint64_t> keys(a.last_labels);
    keys.insert(keys.end(), b.first_labels.begin(), b.first_labels.end());
    keys.push_back(a.outside);
    keys.push_back(b.outside);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const auto index = [&](std::uint64_t label) {
        return static_cast<std::uint32_t>(std::lower_bound(keys.begin(), keys.end(), label) -
                                          keys.begin());
    };
    forest f(keys.size());
    std::uint64_t set_joins = 0, complement_joins = f.unite(index(a.outside), index(b.outside));
    for (std::uint32_t j = 0; j < rows; ++j)
        for (std::uint32_t k = 0; k < columns; ++k) {
            const std::size_t at = std::size_t{j} * columns + k;
            const std::uint32_t here = index(a.last_labels[at]);
            if (!a.last_in[at]) {
                if (!b.first_in[at]) complement_joins += f.unite(here, index(b.first_labels[at]));
                continue;
            }
            for (std::uint32_t j2 = j > 0 ? j - 1 : 0; j2 <= j + 1 && j2 < rows; ++j2)
                for (std::uint32_t k2 = k > 0 ? k - 1 : 0; k2 <= k + 1 && k2 < columns; ++k2) {
                    const std::size_t there = std::size_t{j2} * columns + k2;
                    if (b.first_in[there]) set_joins += f.unite(here, index(b.first_labels[there]));
                }
        }

    const auto named = [&](std::uint64_t label) {
        const auto at = std::lower_bound(keys.begin(), keys.end(), label);
        if (at == keys.end() || *at != label) return label;
        return keys[f.root(static_cast<std::uint32_t>(at - keys.begin()))];
    };
    slab_summary s;
    s.holds_layers = true;
    s.set_components = a.set_components + b.set_components - set_joins;
    s.complement_components = a.complement_components + b.complement_components - complement_joins;
    s.outside = named(a.outside);
    s.euler = a.euler + b.euler;
    s.first_in = a.first_in;
    s.last_in = b.last_in;
    s.first_labels.reserve(a.first_labels.size());
    for (std::uint64_t label : a.first_labels) s.first_labels.push_back(named(label));
    s.last_labels.reserve(b.last_labels.size());
    for (std::uint64_t label : b.last_labels) s.last_labels.push_back(named(label));
    return s;
}

homology groups_of(const slab_summary& whole, int axes) {
    const long long b0 = static_cast<long long>(whole.set_components);
    const long long b2 =
        whole.holds_layers ? static_cast<long long>(whole.complement_components) - 1 : 0;
    const long long betti[3] = {b0, b0 + b2 - whole.euler, b2};
    homology h;
    h.groups.resize(static_cast<std::size_t>(axes) + 1);
    for (int d = 0; d < axes && d < 3; ++d) h.groups[static_cast<std::size_t>(d)].rank = betti[d];
    return h;
}

namespace {

void put(std::string& out, std::uint64_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
void put(std::string& out, const std::vector<T>& v) {
    put(out, static_cast<std::uint64_t>(v.size()));
    if (!v.empty()) out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

struct taker {
    const std::string& in;
    std::size_t at = 0;

    std::uint64_t number() {
        std::uint64_t v = 0;
        std::memcpy(&v, in.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    template <class T>
    void items(std::vector<T>& v) {
        v.resize(number());
        if (v.empty()) return;  // of a run that holds no layer
        std::memcpy(v.data(), in.data() + at, v.size() * sizeof(T));
        at += v.size() * sizeof(T);
    }
};

}  // namespace

std::string bytes_of(const slab_summary& s) {
    std::string out;
    put(out, s.holds_layers);
    put(out, s.set_components);
    put(out, s.complement_components);
    put(out, s.outside);
    put(out, static_cast<std::uint64_t>(s.euler));
    put(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.short_rank)));
    put(out, s.first_in);
    put(out, s.last_in);
    put(out, s.first_labels);
    put(out, s.last_labels);
    return out;
}

slab_summary summary_from(const std::string& bytes) {
    taker in{bytes};
    slab_summary s;
    s.holds_layers = in.number() != 0;
    s.set_components = in.number();
    s.complement_components = in.number();
    s.outside = in.number();
    s.euler = static_cast<std::int64_t>(in.number());
    s.short_rank = static_cast<int>(static_cast<std::int64_t>(in.number()));
    in.items(s.first_in);
    in.items(s.last_in);
    in.items(s.first_labels);
    in.items(s.last_labels);
    return s;
}

}  // namespace vormel
