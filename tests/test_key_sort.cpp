// The radix sort of keys against a comparison sort: every bit of the keys
// compared or only the high ones, ties kept in order or reversed, and indices
// carried along with the keys; over threads, against the sort of one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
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

// Enough keys for every thread to take a chunk, in a count that no number of
// chunks divides evenly; the high bits narrow, so that ties are many and one
// digit of 16 bits in the middle does not vary.
TEST(KeySort, OverThreadsTheOrderOfOneThread) {
    std::mt19937_64 random(7);
    const std::size_t count = 7 * (std::size_t{1} << 15) + 12345;
    const std::uint64_t narrow = 0xff00000000000000 | 0x0000ffffffffffff;
    for (std::uint64_t varying : {narrow, std::uint64_t{0x7}, ~std::uint64_t{0}}) {
        const std::vector<std::uint64_t> keys = random_keys(count, varying, 0x00aa5500aa5500aa, random);
        std::vector<std::uint32_t> carried(count);
        std::iota(carried.begin(), carried.end(), 0u);
        // By every bit, the indices alongside: a stable comparison sort.
        std::vector<std::uint32_t> by_place = carried;
        std::stable_sort(by_place.begin(), by_place.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        for (int from_bit : {0, 40})
            for (bool reversed : {false, true}) {
                std::vector<std::uint64_t> one = keys;
                vormel::sort_keys(one, from_bit, reversed);
                for (unsigned threads : {1u, 2u, 3u, 7u}) {
                    std::vector<std::uint64_t> many = keys;
                    vormel::sort_keys(many, from_bit, reversed, vormel::thread_count(threads));
                    EXPECT_TRUE(many == one) << std::hex << varying << std::dec << " from bit "
                                             << from_bit << (reversed ? " reversed" : "")
                                             << " threads " << threads;
                }
            }
        for (unsigned threads : {1u, 2u, 3u, 7u}) {
            std::vector<std::uint64_t> sorted = keys;
            std::vector<std::uint32_t> indices = carried;
            vormel::sort_keys(sorted, indices, vormel::thread_count(threads));
            EXPECT_TRUE(indices == by_place) << std::hex << varying << std::dec << " threads "
                                             << threads;
            bool keys_follow = true;
            for (std::size_t i = 0; i < count; ++i) keys_follow &= sorted[i] == keys[indices[i]];
            EXPECT_TRUE(keys_follow) << std::hex << varying << std::dec << " threads " << threads;
        }
    }
}

// In place, on the high bits alone: the keys, as a multiset, in the order of
// those bits, on any number of threads; over uniform keys, keys that crowd
// into one top digit (which the sort takes apart again below it), and few
// keys; the bits below `from_bit` stay with their keys.
TEST(KeySort, InPlaceTheOrderOfTheHighBits) {
    std::mt19937_64 random(11);
    struct shape {
        const char* what;
        std::size_t count;
        std::uint64_t varying;
    };
    const shape shapes[] = {
        {"uniform over 40 bits", 100000, 0x000000ffffffffff},
        {"every bit", 80000, ~std::uint64_t{0}},
        {"a few thousand", 5000, 0xffffffff},
        {"many ties", 90000, 0x0000f0000000ffff},
    };
    for (const shape& sh : shapes)
        for (int from_bit : {0, 17}) {
            std::vector<std::uint64_t> keys = random_keys(sh.count, sh.varying, 0x5a5a, random);
            if (std::string(sh.what) == "every bit")
                // All but a few keys in one top digit.
                for (std::size_t i = 0; i < keys.size(); i += 1000) keys[i] |= std::uint64_t{1} << 63;
            std::vector<std::uint64_t> expected = keys;
            std::sort(expected.begin(), expected.end());
            const auto high = [&](std::uint64_t k) { return k >> from_bit; };
            for (unsigned threads : {1u, 3u, 7u}) {
                std::vector<std::uint64_t> sorted = keys;
                vormel::sort_keys_in_place(sorted, from_bit, vormel::thread_count(threads));
                const bool ordered = std::is_sorted(
                    sorted.begin(), sorted.end(),
                    [&](std::uint64_t a, std::uint64_t b) { return high(a) < high(b); });
                EXPECT_TRUE(ordered) << sh.what << " from bit " << from_bit << " threads "
                                     << threads;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_TRUE(sorted == expected) << sh.what << " from bit " << from_bit
                                                << " threads " << threads << ": keys lost";
            }
        }
}

}  // namespace
