// The limits of what a hull may hold on this machine.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "vrxhulllimits.h"

std::size_t VRXhulllimits::machine_memory() {
    static const std::size_t bytes = [] {
        std::ifstream in("/proc/meminfo");
        std::string name;
        std::size_t kilobytes = 0;
        while (in >> name >> kilobytes) {
            if (name == "MemTotal:") return kilobytes * 1024;
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::size_t{0};
    }();
    return bytes;
}

// A result of embedding number n is computed in flat rows (8n bytes a cell)
// and then held in the tree (about 64 + 5n).
std::size_t VRXhulllimits::cell_limit(int n) {
    const std::size_t memory = machine_memory();
    if (memory == 0) return max_cells;
    return std::min(max_cells, memory / (64 + 13 * static_cast<std::size_t>(n)));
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
