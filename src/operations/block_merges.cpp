// The set algebra: one merge of the blocks of two sets, and within blocks of
// one pattern of their sorted rows; over threads the merge of two large
// blocks in slabs of the first axis.

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// The rows kept of x's rows from i to i_end and y's from j to j_end, onto
// the end of `out`.
void merge_rows(const block& x, std::size_t i, std::size_t i_end, const block& y, std::size_t j,
                std::size_t j_end, int n, keeping keep, std::vector<std::uint32_t>& out) {
    out.reserve(((keep.only_a ? i_end - i : 0) + (keep.only_b ? j_end - j : 0) +
                 (!keep.only_a && !keep.only_b ? std::min(i_end - i, j_end - j) : 0)) *
                static_cast<std::size_t>(n));
    const auto take = [&](const block& b, std::size_t r) {
        out.insert(out.end(), b.row(r, n), b.row(r, n) + n);
    };
    while (i < i_end && j < j_end) {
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
    for (; keep.only_a && i < i_end; ++i) take(x, i);
    for (; keep.only_b && j < j_end; ++j) take(y, j);
}

// The first row of b from which the first coordinate is at least c.
std::size_t first_not_below(const block& b, std::uint32_t c, int n) {
    std::size_t low = 0, high = b.rows;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (b.row(middle, n)[0] < c)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Over threads in slabs of the first axis, cut at even steps through the
// longer block: the rows of one first coordinate all fall into one slab, so
// that the slabs joined in order are the rows of one merge.
block merged(const block& x, const block& y, int n, keeping keep, thread_count threads) {
    block out{x.open, 0, {}};
    const std::size_t s = static_cast<std::size_t>(n > 0 ? n : 1);
    const block& longer = x.rows >= y.rows ? x : y;
    std::vector<std::uint32_t> cuts;
    if (n > 0 && threads != thread_count::one() && x.rows + y.rows >= rows_worth_a_split) {
        const std::size_t slabs = std::size_t{4} * threads.value();
        std::uint32_t last = longer.row(0, n)[0];
        for (std::size_t k = 1; k < slabs; ++k) {
            const std::uint32_t c = longer.row(longer.rows * k / slabs, n)[0];
            if (c != last) cuts.push_back(last = c);
        }
    }
    if (cuts.empty()) {
        merge_rows(x, 0, x.rows, y, 0, y.rows, n, keep, out.coordinates);
        // Of embedding number 0, the one cell there is, in both.
        out.rows = n > 0 ? out.coordinates.size() / s : (keep.both ? 1 : 0);
        return out;
    }
    std::vector<std::size_t> at_x{0}, at_y{0};
    for (std::uint32_t c : cuts) {
        at_x.push_back(first_not_below(x, c, n));
        at_y.push_back(first_not_below(y, c, n));
    }
    at_x.push_back(x.rows);
    at_y.push_back(y.rows);
    std::vector<std::vector<std::uint32_t>> slabs(cuts.size() + 1);
    run_parts(slabs.size(), threads, [&](std::size_t k) {
        // Filled apart from the others, whose ends would share its cache line.
        std::vector<std::uint32_t> mine;
        merge_rows(x, at_x[k], at_x[k + 1], y, at_y[k], at_y[k + 1], n, keep, mine);
        slabs[k] = std::move(mine);
    });
    std::vector<std::size_t> offset(slabs.size() + 1, 0);
    for (std::size_t k = 0; k < slabs.size(); ++k) offset[k + 1] = offset[k] + slabs[k].size();
    out.coordinates.resize(offset.back());
    run_parts(slabs.size(), threads, [&](std::size_t k) {
        if (!slabs[k].empty())
            std::memcpy(out.coordinates.data() + offset[k], slabs[k].data(),
                        slabs[k].size() * sizeof(std::uint32_t));
        std::vector<std::uint32_t>().swap(slabs[k]);
    });
    out.rows = out.coordinates.size() / s;
    return out;
}

cellset merged(const cellset& a, const cellset& b, keeping keep, thread_count threads) {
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
                out.append(d, merged(x[i++], y[j++], n, keep, threads));
            }
        }
    }
    return out.finish();
}

}  // namespace

cellset set_union(const cellset& a, const cellset& b, thread_count threads) {
    if (a.embedding != b.embedding) return a;
    return merged(a, b, {true, true, true}, threads);
}

cellset set_intersection(const cellset& a, const cellset& b, thread_count threads) {
    if (a.embedding != b.embedding) return cellset(a.embedding);
    return merged(a, b, {false, true, false}, threads);
}

cellset set_difference(const cellset& a, const cellset& b, thread_count threads) {
    if (a.embedding != b.embedding) return a;
    return merged(a, b, {true, false, false}, threads);
}

cellset disjoint_union(const cellset& a, const cellset& b, thread_count threads) {
    if (a.embedding != b.embedding) return a;
    return merged(a, b, {true, false, true}, threads);
}

}  // namespace vormel
