// Times the decoders of pictures and arrays against the text reader on one
// set: the picture that `bench/gen.py picture2 S` writes as a raw PBM, a PNG,
// a .npy and the cubical text listing its squares. Each step runs in a child
// process of its own, so that its peak memory is its own, and is timed as the
// least of a few runs from bytes already in memory.
//   python3 bench/gen.py picture2 2000 p.pbm p.png p.npy p.txt
//   bench_gridfile p.pbm p.png p.npy p.txt [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "vrxflatcells.h"
#include "vrxgridfile.h"
#include "vrxrepresentableset.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_gridfile: cannot read %s\n", path);
        std::exit(2);
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct outcome {
    double seconds;
    double peak_megabytes;
    long long size;
};

// Runs work `runs` times in a child process: the least time, the child's
// peak memory and the size of the last result.
outcome measure(int runs, const std::function<long long()>& work) {
    int channel[2];
    if (pipe(channel) != 0) std::exit(2);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        outcome o{1e30, 0, 0};
        for (int i = 0; i < runs; ++i) {
            const auto start = clock_type::now();
            o.size = work();
            o.seconds = std::min(o.seconds,
                                 std::chrono::duration<double>(clock_type::now() - start).count());
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        o.peak_megabytes = usage.ru_maxrss / 1024.0;
        const bool sent = write(channel[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    outcome o{0, 0, -1};
    const bool got = read(channel[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || status != 0) {
        std::fprintf(stderr, "bench_gridfile: a step failed\n");
        std::exit(1);
    }
    return o;
}

VRXflatcells decode(const std::string& bytes) {
    const VRXgridfile::kind k =
        VRXgridfile::sniff(reinterpret_cast<const unsigned char*>(bytes.data()),
                           std::min<std::size_t>(bytes.size(), 8));
    std::istringstream in(bytes);
    VRXflatcells cubes;
    if (!VRXgridfile::read(in, k, cubes)) std::exit(1);
    return cubes;
}

VRXrepresentableset read_text(const std::string& bytes) {
    std::istringstream in(bytes);
    VRXrepresentableset set;
    set.read(in);
    return set;
}

// What the text reader makes of a cube file: the cubes and all their faces, in a tree.
VRXrepresentableset closed_set(const VRXflatcells& cubes) {
    VRXrepresentableset set(cubes.embedding);
    cubes.closure().to_tree(set.cells);
    return set;
}

void line(const char* step, const outcome& o, const char* unit) {
    std::printf("  %-34s %8.3f s   peak %7.1f MB   %10lld %s\n", step, o.seconds, o.peak_megabytes,
                o.size, unit);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_gridfile PBM PNG NPY TXT [RUNS]\n");
        return 2;
    }
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
    const std::string pbm = file_bytes(argv[1]), png = file_bytes(argv[2]),
                      npy = file_bytes(argv[3]), txt = file_bytes(argv[4]);

    // The four files hold one set, or the figures compare nothing.
    const VRXflatcells cubes = decode(pbm);
    const std::vector<VRXflatcells::key>& squares = cubes.layers[2];
    if (decode(png).layers[2] != squares || decode(npy).layers[2] != squares ||
        read_text(txt) != closed_set(cubes)) {
        std::fprintf(stderr, "bench_gridfile: the files do not hold the same set\n");
        return 1;
    }
    std::printf("%s and the others: %zu squares; least time of %d runs, from memory\n", argv[1],
                cubes.count(2), runs);
    std::printf("  %-34s %10s   %15s   %10s\n", "step", "time", "memory", "result");
    auto cubes_of = [](const std::string& bytes) {
        return [&bytes]() { return static_cast<long long>(decode(bytes).count(2)); };
    };
    line("decode PBM (P4)", measure(runs, cubes_of(pbm)), "cubes");
    line("decode PNG (8-bit grey)", measure(runs, cubes_of(png)), "cubes");
    line("decode NumPy (uint8)", measure(runs, cubes_of(npy)), "cubes");
    line("parse the cubical text",
         measure(runs,
                 [&]() {
                     std::istringstream in(txt);
                     VRXrepresentableset set;
                     set.read(in);
                     return static_cast<long long>(set.get_numberelemcell());
                 }),
         "cells");
    line("decode PBM, close, into a tree",
         measure(runs,
                 [&]() {
                     return static_cast<long long>(closed_set(decode(pbm)).get_numberelemcell());
                 }),
         "cells");
    return 0;
}
