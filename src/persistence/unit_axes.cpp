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
// as the reduction of the whole grid pairs.

#include <algorithm>
#include <string>
#include <utility>

#include "grid_pairs.h"
#include "grid_size.h"
#include "persistence.h"

namespace vormel {

namespace {

result<diagram> pairs_with_unit_axes(value_grid grid, construction how, std::uint32_t p,
                                     thread_count threads, progress& shown,
                                     element_indices elements) {
    const std::vector<std::uint32_t> shape = grid.shape;
    if (shape.empty() || grid.elements() == 0)
        return pairs_of_whole_grid(std::move(grid), how, p, threads, shown, elements);
    // The axes kept; of a grid of no other axis, its last, so that the one
    // element still has a vertex to make its class.
    std::vector<bool> kept(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) kept[i] = shape[i] != 1;
    if (std::none_of(kept.begin(), kept.end(), [](bool k) { return k; })) kept.back() = true;
    grid.shape.clear();
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (kept[i]) grid.shape.push_back(shape[i]);
    // The elements in C order are the same with the axes of length 1 left out.
    const int axes = static_cast<int>(grid.shape.size());
    const values_on where =
        how == construction::top_cells ? values_on::top_cells : values_on::points;
    if (std::optional<std::string> why = beyond_reach(size_of_grid(shape, where)))
        return refusal{refusal_kind::result_too_large,
                       "Impossible to compute the persistence: " + *why + "."};
    result<diagram> made = pairs_of_whole_grid(std::move(grid), how, p, threads, shown, elements);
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

}  // namespace

result<diagram> persistence_of(value_grid grid, construction how, std::uint32_t p,
                               thread_count threads, progress& shown,
                               element_indices elements) {
    return pairs_with_unit_axes(std::move(grid), how, p, threads, shown, elements);
}

}  // namespace vormel
