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
    bool wraps = false;   // along some axis
    // The nodes of the union-finds: the vertices, and as many top cells
    // with a frame of one layer below the first axis and the outside.
    std::uint64_t nodes = 0;
};

grid_size size_of_grid(const std::vector<std::uint32_t>& shape, values_on where,
                       const std::vector<bool>& periodic = {});

// Whether the persistence can number the cells of a grid of this size: in
// 32 bits any grid; in more, with the value's rank above the number in the
// 64 bits of an order key, a grid of at most three axes that does not wrap
// and whose nodes number below 2^31.
bool numbered(const grid_size& size);

// The memory the persistence of a grid of this size needs, about: the
// value order's 16 bytes an element, or later the ranks, the forest of a
// union-find and the values, with a few bits a cell; and a little more for
// the program itself. The columns the middle dimensions reduce come on top,
// as many as the values' noise makes.
std::uint64_t persistence_bytes(const grid_size& size);

// Why the persistence of a grid of this size cannot be computed here, before
// any work: "the grid has N cells, too many to number in 32 bits" (or "...
// on V vertices, too many to number" for one of up to three axes), or "it
// needs about N MB, and M MB are available" (persistence_bytes against the
// memory this run may use, memory_budget.h); nothing when it can.
std::optional<std::string> beyond_reach(const grid_size& size);

// Why a grid of values of this shape is refused from its header, before a
// value is read: its cells could be numbered in neither construction (the
// one on the points having the fewer cells), or its values would not fit in
// memory as they are read, at the reader's bytes an element ("Its N cells
// could need more than the M MB of memory of this machine"). Past reading,
// persistence_bytes tells whether the pairs fit.
std::optional<std::string> values_out_of_reach(const std::vector<std::uint32_t>& shape,
                                               std::uint64_t bytes_per_element);
// An array's keys are read straight into their places; a picture's rows into
// room that grows as they come, then turned upright.
constexpr std::uint64_t array_bytes_per_element = 8;
constexpr std::uint64_t picture_bytes_per_element = 24;

}  // namespace vormel

#endif
