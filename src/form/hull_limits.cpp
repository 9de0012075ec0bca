// The limits of what a hull may hold on this machine.

#include <algorithm>
#include <iostream>
#include <limits>

#include "memory_budget.h"
#include "vrxhulllimits.h"

std::size_t VRXhulllimits::machine_memory() {
    const std::size_t bytes = vormel::run_memory();
    return bytes == vormel::unlimited ? 0 : bytes;
}

// The peak of a run that reads a set of N cells as the hull of its cubes and
// writes its closed hull or its homology, over N, measured with
// /usr/bin/time -f %M (bench/memory_peaks.sh): 91 bytes a cell in one axis,
// 108 in two, 136 in three, 145 in four, 186 in six and 358 for the closed
// 14-cube. The result is computed in flat rows and then held in the tree,
// each growing with the axes.
std::size_t VRXhulllimits::bytes_per_cell(int n) { return 68 + 24 * static_cast<std::size_t>(n); }

std::size_t VRXhulllimits::cell_limit(int n) {
    const std::size_t memory = machine_memory();
    if (memory == 0) return max_cells;
    return std::min(max_cells, memory / bytes_per_cell(n));
}

namespace {

// The line of a hull refused for passing `limit` cells (cell_limit(n) or less).
void too_large(const char* what, std::size_t limit) {
    if (limit >= VRXhulllimits::max_cells) {
        std::cout << "Impossible to " << what << ": it could hold more than "
                  << VRXhulllimits::max_cells << " cells." << std::endl;
        return;
    }
    std::cout << "Impossible to " << what << ": it could need more than the "
              << VRXhulllimits::machine_memory() / (1024 * 1024) << " MB of memory of this machine."
              << std::endl;
}

}  // namespace

// Only a hull that really outgrows the limit is refused: one whose least size
// passes it at once, before any work, and any other as soon as it is made
// one cell past it. A closed set is its own closed hull, made in one walk.
bool VRXhulllimits::hull_within(const VRXflatcells& x, VRXflatcells::direction towards,
                                const char* what, VRXflatcells& hull) {
    const std::size_t limit = cell_limit(x.embedding);
    const std::size_t least = x.hull_least(towards, max_cells + 1);
    if (least > limit) {
        too_large(what, least > max_cells ? max_cells : limit);
        return false;
    }
    if (x.hull_within(towards, limit, hull)) return true;
    too_large(what, limit);
    return false;
}
