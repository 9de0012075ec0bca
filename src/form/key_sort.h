#ifndef VORMEL_KEY_SORT_H
#define VORMEL_KEY_SORT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "threads.h"

namespace vormel {

// Sorts keys into increasing order of their bits from `from_bit` (0..63) up;
// the bits below are carried along, not compared. Keys equal in the compared
// bits keep their input order, or its reverse when ties_reversed. A radix
// sort on digits of up to 16 bits, over the bits that vary only: linear in the
// number of keys, with one extra array of them while it runs. Over more than
// one thread and at least parallel_sort_keys keys, each digit is counted and
// moved in contiguous chunks of the keys, one a thread: the order is that of
// one thread exactly.
void sort_keys(std::vector<std::uint64_t>& keys, int from_bit, bool ties_reversed,
               thread_count threads = thread_count::one());

// The same sort on all 64 bits of the keys, ties in their input order, with
// carried[i] moved wherever keys[i] goes (one per key): for keys that need
// every bit and an index beside them. One extra array of each while it runs.
void sort_keys(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& carried,
               thread_count threads = thread_count::one());

// The same order of the keys on their bits from `from_bit` up, but keys
// equal in those bits in any order, and in place: no array beside them but
// the copies of a few thousand keys each thread sorts at a time. The keys of
// each top digit are put in place by swaps, then sorted on the bits below
// them, the digits over the threads.
void sort_keys_in_place(std::vector<std::uint64_t>& keys, int from_bit,
                        thread_count threads = thread_count::one());

// Below this many keys a sort stays on one thread: starting the others would
// cost more than they save.
constexpr std::size_t parallel_sort_keys = std::size_t{1} << 16;

}  // namespace vormel

#endif
