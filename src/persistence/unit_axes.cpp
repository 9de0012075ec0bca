// The persistence of a grid with its axes of length 1 set aside, and the
// bound on its work before any is done.
//
// An axis of length 1 changes no class, and its cells are known without
// computing them. With the values on the points it has one vertex, so every
// cell is a point (0) along it: the grid is the grid without it, each cell
// with (0) put in. With the values on the top cells it has two vertices and
// every top cell is open along it: the grid is the grid without it times a
// segment [0,1] whose three cells each take the value of the cell they go
// with, so that the filtration is that of the smaller grid times a segment
// that is there from the start. The cells of one value enter by dimension,
// then by their lowest vertex, then by their open axes, and those of the
// lower end (0) of the segment come first within each of these: the classes
// are made and filled by the cells of the smaller grid times (0), the same
// as the reduction of the whole grid pairs. The same holds when other axes
// wrap; an axis of length 1 that wraps is a circle, and is kept.

#include <algorithm>
#include <string>
#include <utility>

#include "grid_pairs.h"
#include "grid_size.h"
#include "persistence.h"

namespace vormel {

namespace {

// For each row of a wrapped grid's cells, the element whose value is the
// cell's: of the elements around it, along an axis that wraps past its last
// one the first, the one of least key for top cells or greatest for points,
// of equal keys the one of the lowest index, as for a grid that does not
// wrap. From the keys as the filtration orders them.
std::vector<std::uint32_t> wrapped_elements(const diagram& d, const value_grid& grid,
                                            construction how, const std::vector<bool>& wraps) {
    const int n = static_cast<int>(grid.shape.size());
    const bool top = how == construction::top_cells;
    const std::size_t rows = d.cells.size() / static_cast<std::size_t>(n);
    std::vector<std::uint32_t> elements(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const key* cell = d.cells.data() + r * static_cast<std::size_t>(n);
        bool found = false, best_never = false;
        std::uint64_t best_key = 0, best = 0;
        for (unsigned pick = 0; pick < (1u << n); ++pick) {
            std::uint64_t at = 0;
            bool inside = true;
            for (int i = 0; i < n; ++i) {
                const bool open = cellset::is_open(cell[i]), picked = pick >> i & 1;
                const std::int64_t m = grid.shape[i];
                std::int64_t e = cellset::coordinate_of(cell[i]);
                // Top cells: one element along an open axis, two along a
                // closed one; points: two along an open axis, one along a
                // closed one.
                if (top ? open && picked : !open && picked) inside = false;
                if (top && !open && picked) e -= 1;
                if (!top && open && picked) e += 1;
                if (wraps[static_cast<std::size_t>(i)]) e = (e % m + m) % m;
                if (e < 0 || e >= m) inside = false;
                at = at * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(e < 0 ? 0 : e);
            }
            if (!inside) continue;
            // An element that never enters comes after every value.
            const std::uint64_t k = grid.values[at];
            const bool never = !enters(k, grid.format) || (!grid.absent.empty() && grid.absent[at]);
            const auto after = [](bool a_never, std::uint64_t a, bool b_never, std::uint64_t b) {
                return a_never != b_never ? a_never : a > b;
            };
            const bool better =
                !found ||
                (top ? after(best_never, best_key, never, k) : after(never, k, best_never, best_key)) ||
                (never == best_never && k == best_key && at < best);
            if (better) found = true, best_never = never, best_key = k, best = at;
        }
        elements[r] = static_cast<std::uint32_t>(best);
    }
    return elements;
}

}  // namespace

result<diagram> pairs_with_unit_axes(value_grid grid, construction how,
                                     const std::vector<bool>& periodic, std::uint32_t p,
                                     thread_count threads, progress& shown,
                                     element_indices elements) {
    const std::vector<std::uint32_t> shape = grid.shape;
    const auto wraps = [&](std::size_t i) { return !periodic.empty() && periodic[i]; };
    if (shape.empty() || grid.elements() == 0)
        return pairs_of_whole_grid(std::move(grid), how, p, threads, shown, elements);
    // The axes kept; of a grid of no other axis, its last, so that the one
    // element still has a vertex to make its class.
    std::vector<bool> kept(shape.size()), kept_wrapping;
    for (std::size_t i = 0; i < shape.size(); ++i) kept[i] = shape[i] != 1 || wraps(i);
    if (std::none_of(kept.begin(), kept.end(), [](bool k) { return k; })) kept.back() = true;
    grid.shape.clear();
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (kept[i]) {
            grid.shape.push_back(shape[i]);
            kept_wrapping.push_back(wraps(i));
        }
    // The elements in C order are the same with the axes of length 1 left out.
    const int axes = static_cast<int>(grid.shape.size());
    const values_on where =
        how == construction::top_cells ? values_on::top_cells : values_on::points;
    if (std::optional<std::string> why = beyond_reach(size_of_grid(shape, where, periodic)))
        return refusal{refusal_kind::result_too_large,
                       "Impossible to compute the persistence: " + *why + "."};
    const bool any_wraps = std::any_of(kept_wrapping.begin(), kept_wrapping.end(),
                                       [](bool w) { return w; });
    // A grid that wraps has its elements found from a copy of its keys.
    value_grid keys;
    if (any_wraps && elements == element_indices::kept) keys = grid;
    result<diagram> made =
        any_wraps
            ? pairs_of_wrapped_grid(std::move(grid), how, kept_wrapping, p, threads, shown)
            : pairs_of_whole_grid(std::move(grid), how, p, threads, shown, elements);
    if (made && any_wraps && elements == element_indices::kept) {
        made->elements = wrapped_elements(*made, keys, how, kept_wrapping);
        made->shape = shape;
    }
    if (!made || axes == static_cast<int>(shape.size())) return made;
    // Each cell with the point (0) put in along the axes set aside; the
    // elements keep their indices, the same in C order of either shape.
    diagram& d = *made;
    if (elements == element_indices::kept) d.shape = shape;
    const std::size_t rows = d.cells.size() / static_cast<std::size_t>(axes);
    std::vector<key> cells;
    cells.reserve(rows * shape.size());
    for (std::size_t r = 0; r < rows; ++r) {
        const key* row = d.cells.data() + r * static_cast<std::size_t>(axes);
        for (std::size_t i = 0; i < shape.size(); ++i)
            cells.push_back(kept[i] ? *row++ : cellset::point(0));
    }
    d.cells = std::move(cells);
    d.embedding = static_cast<int>(shape.size());
    return made;
}

}  // namespace vormel
