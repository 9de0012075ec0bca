// Times the homology in-process on closed sets with many holes: the
// closure of an S x S grid of unit squares, or of an S^3 grid of unit cubes,
// with about 30 % of them missing (seeded). The flat closed set is built
// first; then only the homology is timed, best of five runs, and its peak
// heap use beyond the set is counted by the allocator below.
//
// Each run is made in a child process forked after the set is built, so that
// every run meets the memory as a run of the program does: pages it writes
// are new to it. (Repeated in one process, the allocator would keep the
// smaller sets' memory mapped from one run to the next, but not the larger
// ones', and the sizes would not compare.)
//   bench_homology              the four standard sizes: 2-D 500 and 1000, 3-D 60 and 95
//   bench_homology D S [runs]   one size (D = 2 or 3)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cellset.h"
#include "homology.h"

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
vormel::cellset grid_with_holes(int dimension, int side) {
    std::mt19937 random(1);
    vormel::cellset cubes(dimension);
    std::vector<vormel::key> row(dimension);
    std::vector<int> at(dimension, 0);
    for (;;) {
        if (random() % 10 >= 3) {
            for (int i = 0; i < dimension; ++i) row[i] = vormel::cellset::interval(at[i]);
            cubes.push_row(row.data());
        }
        int i = dimension - 1;
        while (i >= 0 && ++at[i] == side) at[i--] = 0;
        if (i < 0) break;
    }
    cubes.normalize();
    return vormel::closure(cubes);
}

struct measure {
    double seconds;
    std::size_t cells;
};

// What one run in a child process found.
struct child_result {
    double seconds = 0;
    std::size_t added = 0;
    char groups[512] = {};
};

child_result run_in_child(const vormel::cellset& set) {
    int channel[2];
    if (pipe(channel) != 0) std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        child_result r;
        const std::size_t before = live_bytes;
        peak_bytes = live_bytes;
        const auto start = clock_type::now();
        const vormel::result<vormel::homology> h = vormel::homology_of(set);
        r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        r.added = peak_bytes - before;
        if (h) {
            std::ostringstream text;
            h->write(text);
            std::string line = text.str();
            std::replace(line.begin(), line.end(), '\n', ' ');
            line.copy(r.groups, sizeof r.groups - 1);
        }
        if (write(channel[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
        _exit(0);
    }
    child_result r;
    if (read(channel[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::exit(1);
    waitpid(child, nullptr, 0);
    close(channel[0]);
    close(channel[1]);
    return r;
}

measure run(int dimension, int side, int runs) {
    const vormel::cellset set = grid_with_holes(dimension, side);
    child_result best;
    best.seconds = 1e30;
    for (int r = 0; r < runs; ++r) {
        const child_result one = run_in_child(set);
        if (one.seconds < best.seconds) best = one;
    }
    const double added = static_cast<double>(best.added);
    std::printf(
        "%d-D S=%-5d %9zu cells  %7.3f s  %8.1f MB added  %5.1f B/cell  (set %6.1f MB)  %s\n",
        dimension, side, set.size(), best.seconds, added / 1e6, added / set.size(),
        live_bytes / 1e6, best.groups);
    return {best.seconds, set.size()};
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
