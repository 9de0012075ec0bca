// Times the decoders of pictures and arrays against the text reader on one
// set: the picture that `bench/gen.py picture2 S` writes as a raw PBM, a PNG,
// a .npy and the cubical text listing its squares. Each run of a step is a
// child process of its own that reads its input file first, so that its peak
// memory is its own; a step's time is the least of a few runs, from the bytes
// in memory.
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
#include <utility>

#include "cellset.h"
#include "grid_file.h"
#include "operations.h"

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

// One run in a child process of its own, which loads the input first: the
// time of the work alone, the child's peak memory, the size of the result.
// A fresh process runs as the program does, its memory not yet touched.
outcome run_once(const std::function<std::string()>& load,
                 const std::function<long long(const std::string&)>& work) {
    int channel[2];
    if (pipe(channel) != 0) std::exit(2);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string input = load();
        const auto start = clock_type::now();
        outcome o{0, 0, work(input)};
        o.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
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

// The least time and the largest peak of `runs` runs.
outcome measure(int runs, const std::function<std::string()>& load,
                const std::function<long long(const std::string&)>& work) {
    outcome best = run_once(load, work);
    for (int i = 1; i < runs; ++i) {
        const outcome o = run_once(load, work);
        best.seconds = std::min(best.seconds, o.seconds);
        best.peak_megabytes = std::max(best.peak_megabytes, o.peak_megabytes);
    }
    return best;
}

vormel::cellset decode(const std::string& bytes) {
    const vormel::grid_file::kind k =
        vormel::grid_file::sniff(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 std::min<std::size_t>(bytes.size(), 8));
    std::istringstream in(bytes);
    vormel::result<vormel::cellset> cubes = vormel::grid_file::read(in, k);
    if (!cubes) std::exit(1);
    return std::move(*cubes);
}

vormel::cellset read_text(const std::string& bytes) {
    std::istringstream in(bytes);
    vormel::result<vormel::cellset> set = vormel::read_set(in);
    if (!set) std::exit(1);
    return std::move(*set);
}

// What the text reader makes of a cube file: the cubes and all their faces.
vormel::cellset closed_set(const vormel::cellset& cubes) { return vormel::closure(cubes); }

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
    const char *pbm = argv[1], *png = argv[2], *npy = argv[3], *txt = argv[4];

    // The four files hold one set, or the figures compare nothing.
    const outcome same = measure(
        1, [&]() { return std::string(); },
        [&](const std::string&) {
            const vormel::cellset cubes = decode(file_bytes(pbm));
            const std::vector<vormel::key> squares = cubes.rows(2);
            if (decode(file_bytes(png)).rows(2) != squares ||
                decode(file_bytes(npy)).rows(2) != squares ||
                read_text(file_bytes(txt)) != closed_set(cubes))
                return -1LL;
            return static_cast<long long>(cubes.count(2));
        });
    if (same.size < 0) {
        std::fprintf(stderr, "bench_gridfile: the files do not hold the same set\n");
        return 1;
    }
    std::printf(
        "%s and the others: %lld squares; least time of %d fresh processes, from the bytes\n"
        "in memory; the peak memory of a step holds its input file\n",
        pbm, same.size, runs);
    std::printf("  %-34s %10s   %15s   %10s\n", "step", "time", "memory", "result");
    auto load = [](const char* path) { return [path]() { return file_bytes(path); }; };
    auto cubes = [](const std::string& bytes) {
        return static_cast<long long>(decode(bytes).count(2));
    };
    line("decode PBM (P4)", measure(runs, load(pbm), cubes), "cubes");
    line("decode PNG (8-bit grey)", measure(runs, load(png), cubes), "cubes");
    line("decode NumPy (uint8)", measure(runs, load(npy), cubes), "cubes");
    line("parse the cubical text",
         measure(runs, load(txt),
                 [](const std::string& bytes) {
                     return static_cast<long long>(read_text(bytes).size());
                 }),
         "cells");
    line("decode PBM, close",
         measure(runs, load(pbm),
                 [](const std::string& bytes) {
                     return static_cast<long long>(closed_set(decode(bytes)).size());
                 }),
         "cells");
    return 0;
}
