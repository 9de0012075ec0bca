#include "block_pool.h"

#include <new>
#include <vector>

namespace vormel {

block_pool::size_class block_pool::sizes[block_pool::largest / block_pool::granule];

#ifndef VORMEL_BLOCK_POOL_DIRECT
namespace {

constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

// Every chunk, so that they stay reachable until the end. Never destroyed:
// cells held by other static objects may be released after the end of main.
std::vector<void*>* chunks = nullptr;

}  // namespace
#endif

void* block_pool::allocate_more(std::size_t bytes) {
#ifndef VORMEL_BLOCK_POOL_DIRECT
    if (bytes - 1 < largest) {
        // The free list and the newest chunk are used up: a new chunk.
        const std::size_t size = ((bytes - 1) / granule + 1) * granule;
        if (!chunks) chunks = new std::vector<void*>;
        chunks->reserve(chunks->size() + 1);
        char* chunk = static_cast<char*>(::operator new(chunk_bytes));
        chunks->push_back(chunk);
        size_class& sc = sizes[(bytes - 1) / granule];
        sc.fresh = chunk + size;
        sc.end = chunk + chunk_bytes / size * size;
        return chunk;
    }
#endif
    return ::operator new(bytes);
}

void block_pool::release_large(void* block, std::size_t bytes) {
    (void)bytes;
    ::operator delete(block);
}

}  // namespace vormel
