// The radix sort of keys against a comparison sort: every bit of the keys
// compared or only the high ones, ties kept in order or reversed, and indices
// carried along with the keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "key_sort.h"

namespace {

// Keys whose bits vary only in `varying`, with many ties when it is narrow.
std::vector<std::uint64_t> random_keys(std::size_t count, std::uint64_t varying,
                                       std::uint64_t fixed, std::mt19937_64& random) {
    std::vector<std::uint64_t> keys(count);
    for (std::uint64_t& k : keys) k = (random() & varying) | (fixed & ~varying);
    return keys;
}

const std::uint64_t varyings[] = {0,
                                  0xf,
                                  0xffff0000,
                                  0x8000000000000001,
                                  0xff00ff00ff00ff00,
                                  ~std::uint64_t{0}};

TEST(KeySort, HighBitsComparedTiesInOrderOrReversed) {
    std::mt19937_64 random(5);
    for (std::uint64_t varying : varyings)
        for (int from_bit : {0, 1, 32, 63})
            for (bool reversed : {false, true})
                for (std::size_t count : {0, 1, 2, 1000}) {
                    std::vector<std::uint64_t> keys =
                        random_keys(count, varying, 0x0123456789abcdef, random);
                    // The expected order: by the compared bits, ties by place
                    // (reversed), found on the places.
                    std::vector<std::size_t> place(keys.size());
                    std::iota(place.begin(), place.end(), 0);
                    const auto high = [&](std::size_t i) { return keys[i] >> from_bit; };
                    std::stable_sort(place.begin(), place.end(),
                                     [&](std::size_t a, std::size_t b) { return high(a) < high(b); });
                    if (reversed)
                        for (std::size_t i = 0; i < place.size();) {
                            std::size_t j = i;
                            while (j < place.size() && high(place[j]) == high(place[i])) ++j;
                            std::reverse(place.begin() + static_cast<std::ptrdiff_t>(i),
                                         place.begin() + static_cast<std::ptrdiff_t>(j));
                            i = j;
                        }
                    std::vector<std::uint64_t> expected;
                    for (std::size_t i : place) expected.push_back(keys[i]);
                    vormel::sort_keys(keys, from_bit, reversed);
                    EXPECT_EQ(keys, expected) << std::hex << varying << " from bit " << std::dec
                                              << from_bit << (reversed ? " reversed" : "");
                }
}

TEST(KeySort, IndicesFollowTheirKeysTiesInOrder) {
    std::mt19937_64 random(6);
    for (std::uint64_t varying : varyings)
        for (std::size_t count : {0, 1, 3, 5000}) {
            std::vector<std::uint64_t> keys = random_keys(count, varying, 0xfedcba9876543210, random);
            std::vector<std::uint32_t> carried(count);
            for (std::uint32_t& c : carried) c = static_cast<std::uint32_t>(random());
            std::vector<std::pair<std::uint64_t, std::uint32_t>> expected;
            for (std::size_t i = 0; i < count; ++i) expected.emplace_back(keys[i], carried[i]);
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            vormel::sort_keys(keys, carried);
            std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted;
            for (std::size_t i = 0; i < count; ++i) sorted.emplace_back(keys[i], carried[i]);
            EXPECT_EQ(sorted, expected) << std::hex << varying;
        }
}

}  // namespace
