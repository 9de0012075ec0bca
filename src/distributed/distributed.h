#ifndef VORMEL_DISTRIBUTED_H
#define VORMEL_DISTRIBUTED_H

#include <cstdint>
#include <optional>
#include <string>

#include "grid_file.h"

// The program over the processes (ranks) of an MPI job: rank 0 runs the
// command line as the program itself does, with its console, files and
// status, and an array given to it is read by all the ranks, each its slab
// of the first axis, by offset in the file. The homology of an array of up
// to three axes is summed up slab by slab and the summaries joined in
// rounds (slab_homology.h); for the rest the slabs are brought together on
// rank 0, where the computation runs on rank 0's threads. Pictures are read
// by rank 0 alone. The other ranks print nothing. Every step that could wait
// on a rank that failed is preceded by one where all the ranks say how they
// stand, so a rank that fails ends the run with the status and the report
// of the input it could not read, never a wait without end.

namespace vormel {

// The layers [first, first + count) of axis 0.
struct slab {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// The slab of `rank` of `ranks` over an axis of `length` layers: as even as
// possible, the first length % ranks slabs one layer thicker; empty for the
// ranks past the length.
slab slab_of(int rank, int ranks, std::uint64_t length);

// The bytes of the slab's elements, in the order of the file, read by offset
// from the open file `fd` laid out as `layout`, into `out`: in C order the
// slab is one stretch of the file, in Fortran order one run of its layers
// for each line of axis 0. Why it could not be, as a sentence to follow
// "Rank R of K", or nothing.
std::optional<std::string> read_slab(int fd, const grid_file::npy_layout& layout, slab part,
                                     unsigned char* out);

// The bytes of a slab's elements.
std::uint64_t slab_bytes(const grid_file::npy_layout& layout, slab part);

// One run of the command line, argv as the program is given it, on every
// rank of MPI_COMM_WORLD at once; MPI is initialised and stays so. Returns
// the run's status, the same on every rank.
int run_on_ranks(int argc, char** argv);

}  // namespace vormel

#endif
