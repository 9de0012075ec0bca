#include "key_sort.h"

#include <algorithm>
#include <cstddef>

namespace vormel {
namespace {

constexpr int max_digit_bits = 16;

// The number of bits up to the highest one set, 0 for none.
int bit_width(std::uint64_t v) {
    int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
}

// One stable counting pass on the digit at `shift`, from `from` into `to`;
// with reversed, keys of one digit come out in the reverse of their order.
void sort_digit(const std::vector<std::uint64_t>& from, std::vector<std::uint64_t>& to, int shift,
                std::uint64_t mask, bool reversed, std::vector<std::size_t>& at) {
    at.assign(static_cast<std::size_t>(mask) + 2, 0);
    for (std::uint64_t k : from) ++at[((k >> shift) & mask) + 1];
    for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
    if (reversed) {
        // at[d + 1] is where digit d ends: fill each bucket from its end.
        for (std::uint64_t k : from) to[--at[((k >> shift) & mask) + 1]] = k;
    } else {
        for (std::uint64_t k : from) to[at[(k >> shift) & mask]++] = k;
    }
}

}  // namespace

void sort_keys(std::vector<std::uint64_t>& keys, int from_bit, bool ties_reversed) {
    std::uint64_t any = 0, every = ~std::uint64_t{0};
    for (std::uint64_t k : keys) {
        any |= k;
        every &= k;
    }
    // Digits start at the lowest bit that varies and are no wider than the
    // bits that vary: a picture 2000 pixels wide takes one pass of 2^11 buckets.
    const std::uint64_t varying = (any ^ every) >> from_bit << from_bit;
    std::vector<std::uint64_t> other;
    std::vector<std::size_t> at;
    bool reverse_ties = ties_reversed;
    for (int shift = 0; shift < 64 && (varying >> shift) != 0;) {
        while (((varying >> shift) & 1) == 0) ++shift;
        const int width = std::min(max_digit_bits, bit_width(varying >> shift));
        const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
        other.resize(keys.size());
        sort_digit(keys, other, shift, mask, reverse_ties, at);
        keys.swap(other);
        reverse_ties = false;
        shift += width;
    }
    if (reverse_ties) std::reverse(keys.begin(), keys.end());
}

}  // namespace vormel
