// Inserts distinct 2-D cells into a cell tree one by one, in random order,
// walks them in order, and prints the time of each phase and the peak memory.
//   bench_tree [cells]        (default 1000000)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "avltree.h"
#include "vrxelementarycell.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

long peak_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const long before = peak_kilobytes();
    // Cells of a 2-D grid of every kind, shuffled with a fixed seed.
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    const int side = 1 + static_cast<int>(std::sqrt(static_cast<double>(count)));

    AVLtree<VRXelementarycell> tree;
    auto start = clock_type::now();
    VRXelementarycell cell(2);
    for (int i : order) {
        cell.modify_coordinate(0, i % side, (i / side) % 2 == 0);
        cell.modify_coordinate(1, i / side, i % 3 != 0);
        tree.insert(cell);
    }
    const double insert_time = seconds_since(start);
    const long after_insert = peak_kilobytes();

    start = clock_type::now();
    long long checksum = 0;
    tree.visit([&](const VRXelementarycell& c) { checksum += c.coordinate[0] + c.dimension; });
    const double walk_time = seconds_since(start);

    // The same cells inserted in increasing order, and built at once from that order.
    std::vector<const VRXelementarycell*> sorted;
    tree.visit([&](const VRXelementarycell& c) { sorted.push_back(&c); });
    start = clock_type::now();
    AVLtree<VRXelementarycell> increasing;
    for (const VRXelementarycell* c : sorted) increasing.insert(*c);
    const double increasing_time = seconds_since(start);
    start = clock_type::now();
    AVLtree<VRXelementarycell> built;
    std::size_t next = 0;
    built.assign_sorted(static_cast<int>(sorted.size()), [&]() { return *sorted[next++]; });
    const double build_time = seconds_since(start);

    const double bytes_per_cell =
        1024.0 * static_cast<double>(after_insert - before) / tree.get_numberofdata();
    std::printf(
        "cells %d\n"
        "  insert in random order     %.3f s\n"
        "  in-order walk              %.3f s\n"
        "  insert in increasing order %.3f s\n"
        "  build from sorted cells    %.3f s\n"
        "  peak after the first tree  %.1f MB, %.0f bytes per cell  (checksum %lld)\n",
        tree.get_numberofdata(), insert_time, walk_time, increasing_time, build_time,
        after_insert / 1024.0, bytes_per_cell, checksum);
    return 0;
}
