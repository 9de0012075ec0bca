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

// What rides along with the keys: nothing, or one index per key.
struct nothing_carried {
    void make_room(std::size_t) {}
    void move(std::size_t, std::size_t) {}
    void swap() {}
    void reverse() {}
};
struct indices_carried {
    std::vector<std::uint32_t>& indices;
    std::vector<std::uint32_t> other;
    void make_room(std::size_t n) { other.resize(n); }
    void move(std::size_t from, std::size_t to) { other[to] = indices[from]; }
    void swap() { indices.swap(other); }
    void reverse() { std::reverse(indices.begin(), indices.end()); }
};

// One stable counting pass on the digit at `shift`, from `from` into `to`,
// the carried values following their keys; with reversed, keys of one digit
// come out in the reverse of their order.
template <class Carried>
void sort_digit(const std::vector<std::uint64_t>& from, std::vector<std::uint64_t>& to,
                Carried& carried, int shift, std::uint64_t mask, bool reversed,
                std::vector<std::size_t>& at) {
    at.assign(static_cast<std::size_t>(mask) + 2, 0);
    for (std::uint64_t k : from) ++at[((k >> shift) & mask) + 1];
    for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
    const std::size_t count = from.size();
    if (reversed) {
        // at[d + 1] is where digit d ends: fill each bucket from its end.
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t place = --at[((from[i] >> shift) & mask) + 1];
            to[place] = from[i];
            carried.move(i, place);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t place = at[(from[i] >> shift) & mask]++;
            to[place] = from[i];
            carried.move(i, place);
        }
    }
}

template <class Carried>
void radix_sort(std::vector<std::uint64_t>& keys, Carried& carried, int from_bit,
                bool ties_reversed) {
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
        carried.make_room(keys.size());
        sort_digit(keys, other, carried, shift, mask, reverse_ties, at);
        keys.swap(other);
        carried.swap();
        reverse_ties = false;
        shift += width;
    }
    if (reverse_ties) {
        std::reverse(keys.begin(), keys.end());
        carried.reverse();
    }
}

}  // namespace

void sort_keys(std::vector<std::uint64_t>& keys, int from_bit, bool ties_reversed) {
    nothing_carried nothing;
    radix_sort(keys, nothing, from_bit, ties_reversed);
}

void sort_keys(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& carried) {
    indices_carried indices{carried, {}};
    radix_sort(keys, indices, 0, false);
}

}  // namespace vormel
