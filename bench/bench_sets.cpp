// Times the set operations in-process on a closed 2-D set: the closure of an
// S x S grid of unit squares with about 30 % of them missing (seeded), read
// from its cubical text. Prints the time of each step, the peak memory after
// it, and the size of its result.
//   bench_sets [S]        (default 500: about 880,000 cells)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "vrxrepresentableset.h"

namespace {

using clock_type = std::chrono::steady_clock;

// ru_maxrss is a high-water mark of the whole process, in kilobytes on Linux, so the figure can
// only stay or grow from one step to the next, and a step that needs less than an earlier one
// shows the earlier peak.
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Runs one step and prints its line.
void step(const char* name, const std::function<long long()>& work) {
    // The clock stops only once work has returned, so whatever a lambda destroys on its way out,
    // such as a temporary result set, is timed with the operation.
    const auto start = clock_type::now();
    const long long size = work();
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    std::printf("  %-28s %8.3f s   peak %7.1f MB   %10lld\n", name, seconds, peak_megabytes(),
                size);
}

std::string grid_with_holes(int side) {
    // The constant seed gives the same text for the same side on every run; 7 of the 10 remainders
    // below keep a square.
    std::mt19937 random(1);
    std::ostringstream text;
    text << "Type of set : C\nSpace Dimension : 2\n";
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            if (random() % 10 >= 3)
                text << '[' << i << ',' << i + 1 << "] x [" << j << ',' << j + 1 << "]\n";
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 500;
    const std::string cubes = grid_with_holes(side);
    // The representable text goes through a file, as the program's would, in
    // the system's folder for temporary files.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("bench_sets_" + std::to_string(side) + ".txt"))
            .string();
    std::printf(
        "grid of %d x %d unit squares, 30%% missing; the closed set X is read from "
        "its %zu-byte cubical text\n",
        side, side, cubes.size());
    std::printf("  %-28s %10s   %15s   %10s\n", "step", "time", "memory", "cells");

    VRXrepresentableset x;
    step("build X (read cubical)", [&] {
        std::istringstream in(cubes);
        x.read(in);
        return x.get_numberelemcell();
    });
    std::size_t bytes = 0;
    step("write X, representable", [&] {
        std::ofstream out(file);
        x.write(out, 0);
        bytes = static_cast<std::size_t>(out.tellp());
        return x.get_numberelemcell();
    });
    VRXrepresentableset back;
    step("read X, representable", [&] {
        std::ifstream in(file);
        back.read(in);
        return back.get_numberelemcell();
    });
    std::printf("  (the representable file has %zu bytes)\n", bytes);
    step("closedhull", [&] { return x.closedhull().get_numberelemcell(); });
    step("openhull", [&] { return x.openhull().get_numberelemcell(); });
    step("get_properfaces", [&] { return x.get_properfaces().get_numberelemcell(); });
    step("get_maximalfaces", [&] { return x.get_maximalfaces().get_numberelemcell(); });
    step("get_freefaces", [&] { return x.get_freefaces().get_numberelemcell(); });
    step("get_topologicalbound", [&] { return x.get_topologicalbound().get_numberelemcell(); });
    step("get_elemcelldimk(1)", [&] { return x.get_elemcelldimk(1).get_numberelemcell(); });
    step("set_union with a copy", [&] { return x.set_union(back).get_numberelemcell(); });
    step("set_intersection", [&] { return x.set_intersection(back).get_numberelemcell(); });
    step("set_disjointunion", [&] { return x.set_disjointunion(back).get_numberelemcell(); });
    std::remove(file.c_str());
    return 0;
}
