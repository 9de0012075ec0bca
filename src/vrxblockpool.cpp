/*
 * Serves small requests by size class: the size is rounded up to a multiple of 8, and the block
 * comes from that class's free list or, when the list is empty, from the unused end of its chunk.
 * release finds the class again from the size it is given, so a wrong size would put the block on
 * another class's list.
 */
#include "vrxblockpool.h"

#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VRXBLOCKPOOL_DIRECT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRXBLOCKPOOL_DIRECT 1
#endif
#endif

#ifndef VRXBLOCKPOOL_DIRECT
namespace {

constexpr std::size_t granule = 8;
constexpr std::size_t classes = VRXblockpool::largest / granule;
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

// The link is written into the freed block itself, so a free list takes no memory of its own.
struct free_block {
    free_block* next;
};

struct size_class {
    free_block* free = nullptr;
    char* fresh = nullptr;  // unused space of the newest chunk
    char* end = nullptr;
};

struct pool_state {
    size_class sizes[classes];
    std::vector<void*> chunks;  // keeps every chunk reachable until the end
};

pool_state& state() {
    // Never destroyed: cells held by other static objects may be released
    // after the end of main.
    static pool_state* pool = new pool_state;
    return *pool;
}

// 1 to 8 bytes give class 0, 9 to 16 class 1, 256 class 31; 0 is handled apart because bytes - 1
// would wrap.
std::size_t class_of(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / granule; }

}  // namespace
#endif

void* VRXblockpool::allocate(std::size_t bytes) {
#ifdef VRXBLOCKPOOL_DIRECT
    return ::operator new(bytes);
#else
    if (bytes > largest) return ::operator new(bytes);
    const std::size_t c = class_of(bytes);
    pool_state& pool = state();
    size_class& sc = pool.sizes[c];
    if (sc.free) {
        free_block* block = sc.free;
        sc.free = block->next;
        return block;
    }
    const std::size_t size = (c + 1) * granule;
    if (sc.fresh == sc.end) {
        char* chunk = static_cast<char*>(::operator new(chunk_bytes));
        pool.chunks.push_back(chunk);
        sc.fresh = chunk;
        // Cut to whole blocks so that fresh meets end exactly: 43690 blocks of 24 bytes fit, and
        // 16 bytes stay unused.
        sc.end = chunk + chunk_bytes / size * size;
    }
    void* block = sc.fresh;
    sc.fresh += size;
    return block;
#endif
}

void VRXblockpool::release(void* block, std::size_t bytes) {
    if (!block) return;
#ifdef VRXBLOCKPOOL_DIRECT
    (void)bytes;
    ::operator delete(block);
#else
    if (bytes > largest) {
        ::operator delete(block);
        return;
    }
    size_class& sc = state().sizes[class_of(bytes)];
    free_block* freed = ::new (block) free_block{sc.free};
    sc.free = freed;
#endif
}
