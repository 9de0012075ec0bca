/*
 * Shrinks an array's range inward to 2 MB boundaries and passes it to madvise, where MADV_HUGEPAGE
 * exists.
 */
#include "huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace vormel {

void advise_huge_pages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t page = std::uintptr_t{1} << 21;
    if (bytes < 4 * page) return;
    // Start rounds up and end down, sparing neighbouring memory: 3..13 MB becomes 4..12 MB.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace vormel
