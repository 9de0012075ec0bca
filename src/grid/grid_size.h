#ifndef VORMEL_GRID_SIZE_H
#define VORMEL_GRID_SIZE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vormel {

// Where the values of a grid sit: on its top cells, or on its points.
enum class values_on { top_cells, points };

// The cells of a grid of values with its axes of length 1 set aside (they
// change no class), and the numbers its persistence gives them: the vertices
// times 2^axes. An axis of s elements has s + 1 vertices and 2s + 1 cells
// with the values on the top cells, s vertices and 2s - 1 cells with them on
// the points; an axis that wraps (flagged in `periodic`, empty or one flag
// per axis) has s vertices and 2s cells in both, and is kept at length 1.
struct grid_size {
    int axes = 0;  // those of more than one element, or that wrap
    std::uint64_t cells = 1, numbers = 1;
    bool beyond = false;  // past 2^62: the figures only bound it from below
};

grid_size size_of_grid(const std::vector<std::uint32_t>& shape, values_on where,
                       const std::vector<bool>& periodic = {});

// Why the persistence of a grid of this size cannot be computed here, before
// any work: "the grid has N cells, too many to number in 32 bits", or "its N
// cells could need more than the M MB of memory of this machine" (the bytes
// of a hull's cell for each number, memory_budget.h); nothing when it can.
std::optional<std::string> beyond_reach(const grid_size& size);

// Why a grid of values of this shape is refused from its header, before a
// value is read: its persistence could be computed in neither construction
// (the one on the points having the fewer cells). The words of
// beyond_reach, begun with a capital.
std::optional<std::string> values_out_of_reach(const std::vector<std::uint32_t>& shape);

}  // namespace vormel

#endif
