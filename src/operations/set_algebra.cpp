// The set algebra: one merge of the sorted layers of two sets.

#include <algorithm>

#include "operations.h"

namespace vormel {
namespace {

// The first differing key decides, so (1, 5) comes before (2, 0). Layers must be sorted in this
// same order, or the merge would miss equal rows.
int compare_rows(const key* a, const key* b, int s) {
    for (int i = 0; i < s; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Which rows a merge keeps: those only in a, in both, only in b.
struct keeping {
    bool only_a, both, only_b;
};

// Both sets need the same embedding number, since a's stride also steps through the rows of b; the
// callers check this first.
cellset merged(const cellset& a, const cellset& b, keeping keep) {
    const int s = a.stride();
    cellset out(a.embedding);
    for (int d = 0; d <= std::max(a.top(), b.top()); ++d) {
        const std::vector<key>& x = a.layer(d);
        const std::vector<key>& y = b.layer(d);
        if (x.empty() && y.empty()) continue;
        std::vector<key>& to = out.layer_at(d);
        // An upper bound counted in keys, not rows: with 6 in x and 4 in y, a union reserves 10, a
        // difference 6, an intersection 4.
        to.reserve((keep.only_a ? x.size() : 0) + (keep.only_b ? y.size() : 0) +
                   (!keep.only_a && !keep.only_b ? std::min(x.size(), y.size()) : 0));
        std::size_t i = 0, j = 0;
        while (i < x.size() && j < y.size()) {
            const int c = compare_rows(&x[i], &y[j], s);
            if (c < 0) {
                if (keep.only_a) to.insert(to.end(), &x[i], &x[i] + s);
                i += s;
            } else if (c > 0) {
                if (keep.only_b) to.insert(to.end(), &y[j], &y[j] + s);
                j += s;
            } else {
                // Both sides advance even when the row is dropped, so a shared row is not taken
                // later for one found in a single set.
                if (keep.both) to.insert(to.end(), &x[i], &x[i] + s);
                i += s;
                j += s;
            }
        }
        // One side is used up by now, and the rest of the other sorts after the rows already
        // written, so appending keeps the order.
        if (keep.only_a) to.insert(to.end(), x.begin() + i, x.end());
        if (keep.only_b) to.insert(to.end(), y.begin() + j, y.end());
    }
    return out;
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

// Shared rows drop out: {1, 3} and {3, 4} give {1, 4}.
cellset disjoint_union(const cellset& a, const cellset& b) {
    if (a.embedding != b.embedding) return a;
    return merged(a, b, {true, false, true});
}

}  // namespace vormel
