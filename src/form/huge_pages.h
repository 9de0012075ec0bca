#ifndef VORMEL_HUGE_PAGES_H
#define VORMEL_HUGE_PAGES_H

// Large arrays that are met all over, as the union-finds and the passes over
// a grid meet theirs, miss the page table about as often as the cache: on
// pages of 2 MB instead of 4 KB the table of a few gigabytes fits the cache
// of translations. Where the kernel gives such pages on request (transparent
// huge pages, "madvise"), the arrays ask for them before they are touched.

#include <cstddef>
#include <vector>

namespace vormel {

// Asks for huge pages under the whole pages of [data, data + bytes), for an
// array of some megabytes; a hint only: where the kernel has none, or
// refuses, nothing changes.
void advise_huge_pages(const void* data, std::size_t bytes);

// v emptied and given room for n elements, the room advised before any of
// it is touched.
template <class T>
void reserve_on_huge_pages(std::vector<T>& v, std::size_t n) {
    std::vector<T>().swap(v);
    v.reserve(n);
    advise_huge_pages(v.data(), n * sizeof(T));
}

// n copies of `value`, on huge pages where they are given.
template <class T>
std::vector<T> on_huge_pages(std::size_t n, const T& value) {
    std::vector<T> v;
    reserve_on_huge_pages(v, n);
    v.assign(n, value);
    return v;
}

}  // namespace vormel

#endif
