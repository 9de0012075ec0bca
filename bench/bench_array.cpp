// Times reading an array as a set two ways, on one .npy file: decoding the
// file's bytes (held in memory), and reading the same elements where they
// stand in memory, as the Python module's Set.from_array does; each alone,
// and each followed by the closed hull that makes the set. Prints one line
// per step, the least time of RUNS runs, and checks that both ways give one
// set.
//   bench_array mask.npy [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "array_cubes.h"
#include "cellset.h"
#include "grid_file.h"

namespace {

using clock_type = std::chrono::steady_clock;

double least_seconds(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        work();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
    }
    return best;
}

// The elements of a .npy file of version 1 holding a C-order uint8 or bool array.
vormel::array_layout layout_of(const std::string& bytes) {
    const std::size_t header =
        10 + (static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8);
    const std::string dict = bytes.substr(10, header - 10);
    if (bytes[6] != 1 || dict.find("'fortran_order': False") == std::string::npos ||
        (dict.find("'|u1'") == std::string::npos && dict.find("'|b1'") == std::string::npos)) {
        std::fprintf(stderr, "bench_array: needs a version 1 .npy of C-order uint8 or bool\n");
        std::exit(2);
    }
    vormel::array_layout a;
    a.data = reinterpret_cast<const unsigned char*>(bytes.data() + header);
    a.kind = 'u';
    a.itemsize = 1;
    const std::size_t open = dict.find('(', dict.find("'shape'"));
    std::istringstream sizes(dict.substr(open + 1, dict.find(')', open) - open - 1));
    for (std::string size; std::getline(sizes, size, ',');)
        if (size.find_first_of("0123456789") != std::string::npos)
            a.shape.push_back(std::stoll(size));
    a.strides.assign(a.shape.size(), 1);
    for (std::size_t k = a.shape.size() - 1; k > 0; --k)
        a.strides[k - 1] = a.strides[k] * a.shape[k];
    return a;
}

vormel::cellset decoded(const std::string& bytes) {
    std::istringstream in(bytes);
    vormel::result<vormel::cellset> cubes =
        vormel::grid_file::read(in, vormel::grid_file::kind::npy);
    if (!cubes) std::exit(1);
    return std::move(*cubes);
}

vormel::cellset in_place(const vormel::array_layout& a) { return vormel::array_cubes(a); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_array NPY [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string bytes = content.str();
    const vormel::array_layout a = layout_of(bytes);
    if (decoded(bytes) != in_place(a)) {
        std::fprintf(stderr, "bench_array: the two ways give two sets\n");
        return 1;
    }
    const double file_decode = least_seconds(runs, [&] { decoded(bytes); });
    const double memory_decode = least_seconds(runs, [&] { in_place(a); });
    const double file_close = least_seconds(runs, [&] { vormel::closure(decoded(bytes)); });
    const double memory_close = least_seconds(runs, [&] { vormel::closure(in_place(a)); });
    std::printf("decode the .npy bytes            %8.3f s\n", file_decode);
    std::printf("read the elements in memory      %8.3f s   (%.2f x)\n", memory_decode,
                memory_decode / file_decode);
    std::printf("decode the .npy bytes, close     %8.3f s\n", file_close);
    std::printf("read in memory, close            %8.3f s   (%.2f x)\n", memory_close,
                memory_close / file_close);
    return 0;
}
