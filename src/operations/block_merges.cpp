// The set algebra: one merge of the blocks of two sets, and within blocks of
// one pattern of their sorted rows.

#include <algorithm>
#include <cstdint>

#include "operations.h"

namespace vormel {
namespace {

int compare_rows(const std::uint32_t* a, const std::uint32_t* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Which rows a merge keeps: those only in a, in both, only in b.
struct keeping {
    bool only_a, both, only_b;
};

block merged(const block& x, const block& y, int n, keeping keep) {
    block out{x.open, 0, {}};
    out.coordinates.reserve(((keep.only_a ? x.rows : 0) + (keep.only_b ? y.rows : 0) +
                             (!keep.only_a && !keep.only_b ? std::min(x.rows, y.rows) : 0)) *
                            static_cast<std::size_t>(n));
    const auto take = [&](const block& b, std::size_t j) {
        out.coordinates.insert(out.coordinates.end(), b.row(j, n), b.row(j, n) + n);
        ++out.rows;
    };
    std::size_t i = 0, j = 0;
    while (i < x.rows && j < y.rows) {
        const int c = n > 0 ? compare_rows(x.row(i, n), y.row(j, n), n) : 0;
        if (c < 0) {
            if (keep.only_a) take(x, i);
            ++i;
        } else if (c > 0) {
            if (keep.only_b) take(y, j);
            ++j;
        } else {
            if (keep.both) take(x, i);
            ++i;
            ++j;
        }
    }
    for (; keep.only_a && i < x.rows; ++i) take(x, i);
    for (; keep.only_b && j < y.rows; ++j) take(y, j);
    return out;
}

cellset merged(const cellset& a, const cellset& b, keeping keep) {
    const int n = a.embedding;
    cellset_builder out(n);
    for (int d = 0; d <= std::max(a.top(), b.top()); ++d) {
        const std::vector<block>& x = a.at(d).blocks;
        const std::vector<block>& y = b.at(d).blocks;
        std::size_t i = 0, j = 0;
        while (i < x.size() || j < y.size()) {
            if (j == y.size() || (i < x.size() && x[i].open < y[j].open)) {
                if (keep.only_a) out.append(d, x[i]);
                ++i;
            } else if (i == x.size() || y[j].open < x[i].open) {
                if (keep.only_b) out.append(d, y[j]);
                ++j;
            } else {
                out.append(d, merged(x[i++], y[j++], n, keep));
            }
        }
    }
    return out.finish();
}

}  // namespace

cellset set_union(const cellset& a, const cellset& b) {
    if (a.embedding != b.embedding) return a;
    return merged(a, b, {true, true, true});
}

cellset set_intersection(const cellset& a, const cellset& b) {
    if (a.embedding != b.embedding) return cellset(a.embedding);
    return merged(a, b, {false, true, false});
}

cellset set_difference(const cellset& a, const cellset& b) {
    if (a.embedding != b.embedding) return a;
    return merged(a, b, {true, false, false});
}

cellset disjoint_union(const cellset& a, const cellset& b) {
    if (a.embedding != b.embedding) return a;
    return merged(a, b, {true, false, true});
}

}  // namespace vormel
