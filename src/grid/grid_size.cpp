/*
 * Works out from a grid's shape alone how many cells it has, and whether they can be numbered and
 * held in memory. size_of_grid yields the figures and numbered judges them; beyond_reach and
 * values_out_of_reach test the numbering before the memory, since the memory sums need figures
 * that were not cut short at the cap. An empty optional means that nothing was found in the way.
 */
#include "grid_size.h"

#include <algorithm>

#include "hull_limits.h"

namespace vormel {

grid_size size_of_grid(const std::vector<std::uint32_t>& shape, values_on where,
                       const std::vector<bool>& periodic) {
    const bool top = where == values_on::top_cells;
    constexpr std::uint64_t cap = std::uint64_t{1} << 62;
    grid_size size;
    std::uint64_t first_vertices = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const std::uint32_t s = shape[i];
        const bool wraps = !periodic.empty() && periodic[i];
        if (s == 1 && !wraps) continue;
        ++size.axes;
        if (s == 0) return {size.axes, 0, 0, false};
        const std::uint64_t cells =
            wraps ? 2 * std::uint64_t{s} : top ? 2 * std::uint64_t{s} + 1 : 2 * std::uint64_t{s} - 1;
        const std::uint64_t numbers = 2 * (std::uint64_t{s} + (top && !wraps ? 1 : 0));
        // Dividing the cap tests each product before it is formed, so neither can overflow. The
        // loop still goes on, because a later axis of length 0 makes the whole grid empty.
        if (size.beyond || size.cells > cap / cells || size.numbers > cap / numbers) {
            size.beyond = true;
            continue;
        }
        size.cells *= cells;
        size.numbers *= numbers;
        size.wraps = size.wraps || wraps;
        if (first_vertices == 0) first_vertices = numbers / 2;
    }
    if (!size.beyond) {
        // numbers carries a factor 2 for each axis kept, which the shift takes out. A 3 x 4 grid
        // on top cells has numbers 8 * 10 = 80, so 20 vertices, and 20 + 20 / 4 + 1 = 26 nodes.
        const std::uint64_t vertices = size.numbers >> size.axes;
        size.nodes = vertices + vertices / std::max<std::uint64_t>(first_vertices, 1) + 1;
    }
    return size;
}

bool numbered(const grid_size& size) {
    if (size.beyond) return false;
    if (size.numbers < UINT32_MAX) return true;
    // A cube of 1024 points a side has numbers 2^33, past 32 bits, but 2^30 + 2^20 + 1 nodes, so
    // it passes here.
    return size.axes <= 3 && !size.wraps && size.nodes < (std::uint64_t{1} << 31);
}

namespace {

constexpr std::uint64_t megabyte = 1024 * 1024;

std::optional<std::string> beyond_numbers(const grid_size& size) {
    if (numbered(size)) return std::nullopt;
    const std::string cells =
        size.beyond ? "more than 4611686018427387904" : std::to_string(size.cells);
    if (size.beyond || size.axes > 3 || size.wraps)
        return "the grid has " + cells + " cells, too many to number in 32 bits";
    return "the grid has " + cells + " cells on " + std::to_string(size.numbers >> size.axes) +
           " vertices, too many to number";
}

}  // namespace

// 16 bytes a vertex, 3 bits a cell and 32 MB on top: 1024 x 1024 points come to about 16 + 1.5 +
// 32 = 49.5 MB.
std::uint64_t persistence_bytes(const grid_size& size) {
    const std::uint64_t vertices = size.numbers >> size.axes;
    return 16 * vertices + 3 * size.cells / 8 + 32 * megabyte;
}

std::optional<std::string> beyond_reach(const grid_size& size) {
    if (std::optional<std::string> why = beyond_numbers(size)) return why;
    const std::size_t memory = machine_memory();
    const std::uint64_t need = persistence_bytes(size);
    // A memory of 0 turns the check off. The need is rounded up and the memory down, so the two
    // figures in the text always differ.
    if (memory != 0 && need > memory)
        return "it needs about " + std::to_string((need + megabyte - 1) / megabyte) + " MB, and " +
               std::to_string(memory / megabyte) + " MB are available";
    return std::nullopt;
}

std::optional<std::string> values_out_of_reach(const std::vector<std::uint32_t>& shape,
                                               std::uint64_t bytes_per_element) {
    const grid_size size = size_of_grid(shape, values_on::points);
    std::optional<std::string> why = beyond_numbers(size);
    const std::size_t memory = machine_memory();
    if (!why && memory != 0 &&
        bytes_per_element * (size.numbers >> size.axes) + 8 * megabyte > memory)
        why = "its " + std::to_string(size.cells) + " cells could need more than the " +
              std::to_string(memory / megabyte) + " MB of memory of this machine";
    // Either text begins with a lower-case ASCII letter, which the subtraction relies on: "the
    // grid" becomes "The grid".
    if (why) (*why)[0] = static_cast<char>((*why)[0] - 'a' + 'A');
    return why;
}

}  // namespace vormel
