// The limits of what a hull may hold on this machine.

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "hull_limits.h"
#include "memory_budget.h"

namespace vormel {

std::size_t machine_memory() {
    const std::size_t bytes = run_memory();
    return bytes == unlimited ? 0 : bytes;
}

// The peak of a run that reads a set of N cells as the hull of its cubes and
// writes its closed hull or its homology, over N, measured with
// /usr/bin/time -f %M (bench/memory_peaks.sh): 12 bytes a cell in one axis,
// 20 in two, 38 in three, 48 in four, 63 in six and 102 for the closed
// 14-cube, homology's chain complex being the largest part. The working form
// itself holds 4n bytes a cell.
std::size_t bytes_per_cell(int n) { return 12 + 10 * static_cast<std::size_t>(n); }

std::size_t cell_limit(int n) {
    const std::size_t memory = machine_memory();
    if (memory == 0) return max_cells;
    return std::min(max_cells, memory / bytes_per_cell(n));
}

namespace {

// The refusal of a hull for passing `limit` cells (cell_limit(n) or less).
refusal too_large(refusal_kind kind, const char* what, std::size_t limit) {
    const std::string start = std::string("Impossible to ") + what + ": it could ";
    if (limit >= max_cells)
        return {kind, start + "hold more than " + std::to_string(max_cells) + " cells."};
    return {kind, start + "need more than the " + std::to_string(machine_memory() / (1024 * 1024)) +
                      " MB of memory of this machine."};
}

}  // namespace

// Only a hull that really outgrows the limit is refused: one whose least size
// passes it at once, before any work, and any other as soon as it is made
// one cell past it. A closed set is its own closed hull, made in one walk.
result<cellset> hull_within_limits(const cellset& x, direction towards, const char* what,
                                   refusal_kind too_large_kind, thread_count threads) {
    const std::size_t limit = cell_limit(x.embedding);
    const std::size_t least = hull_least(x, towards, max_cells + 1);
    if (least > limit)
        return too_large(too_large_kind, what, least > max_cells ? max_cells : limit);
    cellset made;
    if (!hull_within(x, towards, limit, made, threads)) return too_large(too_large_kind, what, limit);
    return made;
}

}  // namespace vormel
