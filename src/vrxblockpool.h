#ifndef VRXBLOCKPOOL_H
#define VRXBLOCKPOOL_H

#include <cstddef>

// Small blocks for the tree nodes and the cells' arrays. A set of millions of
// cells makes three small allocations per cell; taking them from large chunks,
// with a free list per block size, halves the memory they use and most of the
// time spent allocating and releasing them. Chunks are kept for reuse until the
// program ends. Blocks above `largest` bytes, and every block in builds with
// AddressSanitizer (so that it sees each one), come from operator new.
//
// Not thread-safe: the program has one thread.
class VRXblockpool {
public:
    static constexpr std::size_t largest = 256;

    // A block of at least `bytes` bytes, aligned to 8 bytes: enough for the
    // nodes and arrays it serves.
    static void* allocate(std::size_t bytes);
    // Gives back a block obtained from allocate with the same size.
    static void release(void* block, std::size_t bytes);
};

#endif
