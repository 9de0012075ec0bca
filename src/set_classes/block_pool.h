#ifndef VORMEL_BLOCK_POOL_H
#define VORMEL_BLOCK_POOL_H

#include <cstddef>
#include <new>

// Builds with AddressSanitizer take every block from operator new, so that it
// sees each one.
#if defined(__SANITIZE_ADDRESS__)
#define VORMEL_BLOCK_POOL_DIRECT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORMEL_BLOCK_POOL_DIRECT 1
#endif
#endif

namespace vormel {

// Small blocks for the tree nodes and the cells' arrays. A set of millions of
// cells makes three small allocations per cell; taking them from large chunks,
// with a free list per block size, halves the memory they use and most of the
// time spent allocating and releasing them. Chunks are kept for reuse until the
// program ends. Blocks above `largest` bytes come from operator new.
//
// Not thread-safe: the program has one thread.
class block_pool {
public:
    static constexpr std::size_t largest = 256;

    // A block of at least `bytes` bytes, aligned to 8 bytes: enough for the
    // nodes and arrays it serves.
    static void* allocate(std::size_t bytes) {
#ifndef VORMEL_BLOCK_POOL_DIRECT
        if (bytes - 1 < largest) {
            size_class& sc = sizes[(bytes - 1) / granule];
            if (sc.free) {
                free_block* block = sc.free;
                sc.free = block->next;
                return block;
            }
            if (sc.fresh != sc.end) {
                void* block = sc.fresh;
                sc.fresh += ((bytes - 1) / granule + 1) * granule;
                return block;
            }
        }
#endif
        return allocate_more(bytes);
    }

    // Gives back a block obtained from allocate with the same size.
    static void release(void* block, std::size_t bytes) {
#ifndef VORMEL_BLOCK_POOL_DIRECT
        if (block && bytes - 1 < largest) {
            size_class& sc = sizes[(bytes - 1) / granule];
            sc.free = ::new (block) free_block{sc.free};
            return;
        }
#endif
        release_large(block, bytes);
    }

private:
    static constexpr std::size_t granule = 8;

    struct free_block {
        free_block* next;
    };
    struct size_class {
        free_block* free;
        char* fresh;  // unused space of the newest chunk of this size
        char* end;
    };

    // Zero before anything runs: no order of construction to care about.
    static size_class sizes[largest / granule];

    static void* allocate_more(std::size_t bytes);
    static void release_large(void* block, std::size_t bytes);
};

}  // namespace vormel

#endif
