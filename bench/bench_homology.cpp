// Times VRXhomology::of in-process on closed sets with many holes: the
// closure of an S x S grid of unit squares, or of an S^3 grid of unit cubes,
// with about 30 % of them missing (seeded). The flat closed set is built
// first; then only the homology is timed (best of five runs) and its peak
// heap use beyond the set is counted by the allocator below.
//   bench_homology              the four standard sizes: 2-D 500 and 1000, 3-D 60 and 95
//   bench_homology D S [runs]   one size (D = 2 or 3)
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vrxflatcells.h"
#include "vrxhomology.h"

namespace {

std::size_t live_bytes = 0, peak_bytes = 0;

void* counted_allocation(std::size_t n) {
    void* p = std::malloc(n > 0 ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    live_bytes += malloc_usable_size(p);
    peak_bytes = std::max(peak_bytes, live_bytes);
    return p;
}

void counted_release(void* p) {
    if (p == nullptr) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_allocation(n); }
void* operator new[](std::size_t n) { return counted_allocation(n); }
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }

namespace {

using clock_type = std::chrono::steady_clock;

// The closure of the unit cubes of [0,S]^D, each kept with probability 0.7.
VRXflatcells grid_with_holes(int dimension, int side) {
    std::mt19937 random(1);
    VRXflatcells cubes(dimension);
    std::vector<VRXflatcells::key> row(dimension);
    std::vector<int> at(dimension, 0);
    for (;;) {
        if (random() % 10 >= 3) {
            for (int i = 0; i < dimension; ++i) row[i] = VRXflatcells::interval(at[i]);
            cubes.push_row(row.data());
        }
        int i = dimension - 1;
        while (i >= 0 && ++at[i] == side) at[i--] = 0;
        if (i < 0) break;
    }
    cubes.normalize();
    return cubes.closure();
}

double peak_rss_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct measure {
    double seconds;
    std::size_t cells;
};

measure run(int dimension, int side, int runs) {
    const VRXflatcells set = grid_with_holes(dimension, side);
    const std::size_t before = live_bytes;
    peak_bytes = live_bytes;
    double best = 1e30;
    std::string groups;
    for (int r = 0; r < runs; ++r) {
        const auto start = clock_type::now();
        const std::optional<VRXhomology> h = VRXhomology::of(set);
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
        if (r == 0 && h) {
            std::ostringstream text;
            h->write(text);
            groups = text.str();
            std::replace(groups.begin(), groups.end(), '\n', ' ');
        }
    }
    const double added = static_cast<double>(peak_bytes - before);
    std::printf(
        "%d-D S=%-5d %9zu cells  %7.3f s  %8.1f MB added  %5.1f B/cell  (set %6.1f MB, "
        "max RSS %6.1f MB)  %s\n",
        dimension, side, set.size(), best, added / 1e6, added / set.size(), before / 1e6,
        peak_rss_megabytes(), groups.c_str());
    return {best, set.size()};
}

void growth(const measure& small, const measure& large) {
    std::printf("       cells x%.2f  time x%.2f\n", static_cast<double>(large.cells) / small.cells,
                large.seconds / small.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3) {
        run(std::atoi(argv[1]), std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 5);
        return 0;
    }
    const measure a = run(2, 500, 5), b = run(2, 1000, 5);
    growth(a, b);
    const measure c = run(3, 60, 5), d = run(3, 95, 5);
    growth(c, d);
    return 0;
}
