#include "grid_size.h"

#include "hull_limits.h"

namespace vormel {

grid_size size_of_grid(const std::vector<std::uint32_t>& shape, values_on where,
                       const std::vector<bool>& periodic) {
    const bool top = where == values_on::top_cells;
    constexpr std::uint64_t cap = std::uint64_t{1} << 62;
    grid_size size;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const std::uint32_t s = shape[i];
        const bool wraps = !periodic.empty() && periodic[i];
        if (s == 1 && !wraps) continue;
        ++size.axes;
        if (s == 0) return {size.axes, 0, 0, false};
        const std::uint64_t cells =
            wraps ? 2 * std::uint64_t{s} : top ? 2 * std::uint64_t{s} + 1 : 2 * std::uint64_t{s} - 1;
        const std::uint64_t numbers = 2 * (std::uint64_t{s} + (top && !wraps ? 1 : 0));
        if (size.beyond || size.cells > cap / cells || size.numbers > cap / numbers) {
            size.beyond = true;
            continue;
        }
        size.cells *= cells;
        size.numbers *= numbers;
    }
    return size;
}

std::optional<std::string> beyond_reach(const grid_size& size) {
    const std::string cells =
        size.beyond ? "more than 4611686018427387904" : std::to_string(size.cells);
    // Cell numbers are 32 bits, one of them kept for no cell.
    if (size.beyond || size.numbers >= UINT32_MAX)
        return "the grid has " + cells + " cells, too many to number in 32 bits";
    const std::size_t memory = machine_memory();
    if (memory != 0 && size.numbers > memory / bytes_per_cell(size.axes))
        return "its " + cells + " cells could need more than the " +
               std::to_string(memory / (1024 * 1024)) + " MB of memory of this machine";
    return std::nullopt;
}

std::optional<std::string> values_out_of_reach(const std::vector<std::uint32_t>& shape) {
    std::optional<std::string> why = beyond_reach(size_of_grid(shape, values_on::points));
    if (why) (*why)[0] = static_cast<char>((*why)[0] - 'a' + 'A');
    return why;
}

}  // namespace vormel
