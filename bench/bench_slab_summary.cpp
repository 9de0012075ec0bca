// The summaries of slabs that vormel-mpi's homology sends between ranks,
// made and joined in one process as the ranks would: for each number of
// slabs K, the mask (a .npy of one byte an element, three axes, C order) is
// cut along axis 0 as vormel-mpi cuts it, each slab summed up on one thread,
// and the summaries joined in the rounds of the ranks (rank r takes in rank
// r + 2^k in round k). Prints per K the seconds a slab takes per element,
// the bytes a slab sends, and per round the largest message and the seconds
// of its join, per cube of a face; and checks that every K gives the groups
// of one slab.
//   bench_slab_summary mask.npy [K...]      K defaults to 1 2 4 8 16
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "distributed.h"
#include "grid_file.h"
#include "slab_homology.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string groups_text(const vormel::homology& h) {
    std::string out;
    for (const vormel::homology::group& g : h.groups) out += std::to_string(g.rank) + " ";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_slab_summary mask.npy [K...]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    vormel::result<vormel::grid_file::npy_layout> layout =
        vormel::grid_file::read_npy_layout(file, false);
    if (!layout || layout->shape.size() != 3 || layout->element_size != 1 || layout->fortran) {
        std::fprintf(stderr, "bench_slab_summary: %s is not a C-order array of bytes in 3 axes\n",
                     argv[1]);
        return 2;
    }
    file.seekg(static_cast<std::streamoff>(layout->data_offset));
    std::vector<std::uint8_t> in((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    const std::uint64_t layers = layout->shape[0];
    const std::uint32_t rows = layout->shape[1], columns = layout->shape[2];
    const std::uint64_t face = std::uint64_t{rows} * columns;
    if (in.size() != layers * face) {
        std::fprintf(stderr, "bench_slab_summary: %s is cut short\n", argv[1]);
        return 2;
    }
    for (std::uint8_t& b : in) b = b != 0;
    std::vector<int> counts;
    for (int a = 2; a < argc; ++a) counts.push_back(std::atoi(argv[a]));
    if (counts.empty()) counts = {1, 2, 4, 8, 16};

    std::printf("# %s: %llu x %u x %u, a face %llu cubes\n", argv[1],
                static_cast<unsigned long long>(layers), rows, columns,
                static_cast<unsigned long long>(face));
    std::printf(
        "| K | slab ns/element (slowest) | bytes a slab sends | bytes per face cube |"
        " rounds | largest message, bytes per face cube, by round |"
        " join ns per face cube, by round | groups |\n|---|---|---|---|---|---|---|---|\n");
    std::string reference;
    for (int k : counts) {
        std::vector<vormel::slab_summary> summaries(static_cast<std::size_t>(k));
        double slowest = 0;
        std::size_t sent = 0;
        for (int r = 0; r < k; ++r) {
            const vormel::slab part = vormel::slab_of(r, k, layers);
            if (part.count == 0) continue;
            vormel::slab_cubes cubes;
            cubes.first = part.first;
            cubes.count = part.count;
            cubes.layers = layers;
            cubes.rows = rows;
            cubes.columns = columns;
            const auto from = in.begin() + static_cast<std::ptrdiff_t>(part.first * face);
            cubes.in.assign(from, from + static_cast<std::ptrdiff_t>(part.count * face));
            if (part.first > 0) cubes.before.assign(from - static_cast<std::ptrdiff_t>(face), from);
            const clock_type::time_point start = clock_type::now();
            summaries[static_cast<std::size_t>(r)] =
                vormel::summary_of(cubes, std::uint64_t(r) << 32, vormel::thread_count::one());
            slowest =
                std::max(slowest, seconds_since(start) / static_cast<double>(part.count * face));
            sent = std::max(sent, vormel::bytes_of(summaries[static_cast<std::size_t>(r)]).size());
        }
        std::string messages, joins;
        int rounds = 0;
        for (int step = 1; step < k; step *= 2, ++rounds) {
            std::size_t largest = 0;
            double longest = 0;
            for (int r = 0; r + step < k; r += 2 * step) {
                const std::string bytes =
                    vormel::bytes_of(summaries[static_cast<std::size_t>(r + step)]);
                largest = std::max(largest, bytes.size());
                const clock_type::time_point start = clock_type::now();
                summaries[static_cast<std::size_t>(r)] =
                    vormel::joined(summaries[static_cast<std::size_t>(r)],
                                   vormel::summary_from(bytes), rows, columns);
                longest = std::max(longest, seconds_since(start));
            }
            char cell[64];
            std::snprintf(cell, sizeof cell, "%s%.1f", rounds ? " " : "",
                          static_cast<double>(largest) / static_cast<double>(face));
            messages += cell;
            std::snprintf(cell, sizeof cell, "%s%.1f", rounds ? " " : "",
                          longest * 1e9 / static_cast<double>(face));
            joins += cell;
        }
        const std::string groups = groups_text(vormel::groups_of(summaries[0], 3));
        if (reference.empty()) reference = groups;
        std::printf("| %d | %.2f | %zu | %.1f | %d | %s | %s | %s%s |\n", k, slowest * 1e9, sent,
                    static_cast<double>(sent) / static_cast<double>(face), rounds,
                    messages.empty() ? "-" : messages.c_str(), joins.empty() ? "-" : joins.c_str(),
                    groups.c_str(), groups == reference ? "" : "(not those of K = 1)");
        if (groups != reference) return 1;
    }
    return 0;
}
