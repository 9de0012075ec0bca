#include "key_sort.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vormel {
namespace {

constexpr int max_digit_bits = 16;
// Keys a chunk of the parallel sort holds at the least.
constexpr std::size_t least_chunk = std::size_t{1} << 15;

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

// A digit: the bits of `mask` at `shift`.
struct digit {
    int shift;
    std::uint64_t mask;
    std::size_t of(std::uint64_t k) const { return static_cast<std::size_t>((k >> shift) & mask); }
    std::size_t buckets() const { return static_cast<std::size_t>(mask) + 1; }
};

// Moves keys [begin, end) of `from` to their places in `to`, the carried
// values following. at[d] is where the next key of digit d goes; with
// reversed it is where the last one put ends, and keys are put backwards.
template <class Carried>
void scatter(const std::vector<std::uint64_t>& from, std::vector<std::uint64_t>& to,
             Carried& carried, digit dg, bool reversed, std::size_t* at, std::size_t begin,
             std::size_t end) {
    if (reversed) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t place = --at[dg.of(from[i])];
            to[place] = from[i];
            carried.move(i, place);
        }
    } else {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t place = at[dg.of(from[i])]++;
            to[place] = from[i];
            carried.move(i, place);
        }
    }
}

// One stable counting pass on a digit, from `from` into `to`, the carried
// values following their keys; with reversed, keys of one digit come out in
// the reverse of their order.
template <class Carried>
void sort_digit(const std::vector<std::uint64_t>& from, std::vector<std::uint64_t>& to,
                Carried& carried, digit dg, bool reversed, std::vector<std::size_t>& at) {
    at.assign(dg.buckets() + 1, 0);
    for (std::uint64_t k : from) ++at[dg.of(k) + 1];
    for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
    // Reversed, each bucket is filled from its end, where the next begins.
    scatter(from, to, carried, dg, reversed, at.data() + (reversed ? 1 : 0), 0, from.size());
}

// The same pass over chunks of the keys, one a part: each chunk counts its
// digits, the places are summed in (digit, chunk) order, and each chunk puts
// its own keys, so that the keys of one digit come out as on one thread.
template <class Carried>
void sort_digit(const std::vector<std::uint64_t>& from, std::vector<std::uint64_t>& to,
                Carried& carried, digit dg, bool reversed, std::size_t chunks,
                thread_count threads, std::vector<std::size_t>& at) {
    const std::size_t buckets = dg.buckets(), count = from.size();
    const auto begin = [&](std::size_t c) { return part_begin(count, chunks, c); };
    at.assign(buckets * chunks, 0);
    run_parts(chunks, threads, [&](std::size_t c) {
        std::size_t* mine = at.data() + c * buckets;
        for (std::size_t i = begin(c), end = begin(c + 1); i < end; ++i) ++mine[dg.of(from[i])];
    });
    // Reversed, the chunks of a digit come out last first, each from its end.
    std::size_t place = 0;
    for (std::size_t d = 0; d < buckets; ++d)
        for (std::size_t j = 0; j < chunks; ++j) {
            std::size_t& here = at[(reversed ? chunks - 1 - j : j) * buckets + d];
            place += here;
            here = reversed ? place : place - here;
        }
    run_parts(chunks, threads, [&](std::size_t c) {
        scatter(from, to, carried, dg, reversed, at.data() + c * buckets, begin(c), begin(c + 1));
    });
}

// The bits that vary among the keys.
std::uint64_t varying_bits(const std::vector<std::uint64_t>& keys, std::size_t chunks,
                           thread_count threads) {
    std::vector<std::uint64_t> any(chunks, 0), every(chunks, ~std::uint64_t{0});
    const std::size_t count = keys.size();
    run_parts(chunks, threads, [&](std::size_t c) {
        std::uint64_t a = 0, e = ~std::uint64_t{0};
        for (std::size_t i = count * c / chunks, end = count * (c + 1) / chunks; i < end; ++i) {
            a |= keys[i];
            e &= keys[i];
        }
        any[c] = a;
        every[c] = e;
    });
    std::uint64_t a = 0, e = ~std::uint64_t{0};
    for (std::size_t c = 0; c < chunks; ++c) a |= any[c], e &= every[c];
    return a ^ e;
}

template <class Carried>
void radix_sort(std::vector<std::uint64_t>& keys, Carried& carried, int from_bit,
                bool ties_reversed, thread_count threads) {
    const std::size_t chunks =
        threads.value() > 1 && keys.size() >= parallel_sort_keys
            ? std::min<std::size_t>(threads.value(), keys.size() / least_chunk)
            : 1;
    // Digits start at the lowest bit that varies and are no wider than the
    // bits that vary: a picture 2000 pixels wide takes one pass of 2^11 buckets.
    const std::uint64_t varying = varying_bits(keys, chunks, threads) >> from_bit << from_bit;
    std::vector<std::uint64_t> other;
    std::vector<std::size_t> at;
    bool reverse_ties = ties_reversed;
    for (int shift = 0; shift < 64 && (varying >> shift) != 0;) {
        while (((varying >> shift) & 1) == 0) ++shift;
        const int width = std::min(max_digit_bits, bit_width(varying >> shift));
        const digit dg{shift, (std::uint64_t{1} << width) - 1};
        other.resize(keys.size());
        carried.make_room(keys.size());
        if (chunks > 1)
            sort_digit(keys, other, carried, dg, reverse_ties, chunks, threads, at);
        else
            sort_digit(keys, other, carried, dg, reverse_ties, at);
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

// In place, ties in any order: a range below this many keys, or with no
// more bits left to compare than one digit, is sorted through a copy.
constexpr std::size_t copied_range = std::size_t{1} << 14;
constexpr int in_place_digit_bits = 11;

// Keys [0, count) sorted on their bits [low, high) through `scratch`, one
// stable counting pass a digit of at most 16 bits.
void sort_through_copy(std::uint64_t* keys, std::size_t count, int low, int high,
                       std::vector<std::uint64_t>& scratch) {
    scratch.resize(count);
    std::uint64_t* from = keys;
    std::uint64_t* to = scratch.data();
    const int passes = (high - low + max_digit_bits - 1) / max_digit_bits;
    const int width = (high - low + passes - 1) / passes;
    std::vector<std::size_t> at;
    for (int shift = low; shift < high; shift += width) {
        const digit dg{shift, (std::uint64_t{1} << std::min(width, high - shift)) - 1};
        at.assign(dg.buckets() + 1, 0);
        for (std::size_t i = 0; i < count; ++i) ++at[dg.of(from[i]) + 1];
        for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
        for (std::size_t i = 0; i < count; ++i) to[at[dg.of(from[i])]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + count, keys);
}

// The slots of each digit that a permutation still has to fill, a few runs
// of places a digit, taken in order.
class slots {
public:
    explicit slots(std::size_t digits) : runs_(digits), at_(digits, {0, 0}) {}
    void add(std::size_t d, std::size_t from, std::size_t to) {
        if (from < to) runs_[d].push_back({from, to});
    }
    bool left(std::size_t d) {
        auto& [run, place] = at_[d];
        while (run < runs_[d].size() && place == runs_[d][run].second - runs_[d][run].first)
            ++run, place = 0;
        return run < runs_[d].size();
    }
    // The next slot of digit d, which left(d) said there is.
    std::size_t take(std::size_t d) {
        left(d);
        auto& [run, place] = at_[d];
        return runs_[d][run].first + place++;
    }

private:
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> runs_;
    std::vector<std::pair<std::size_t, std::size_t>> at_;
};

// The keys put in order of digit dg by swaps along the cycles of the
// permutation, digit d's keys into [begin[d], begin[d + 1]).
//
// On threads, each digit's range is cut in stripes, one a thread, and each
// thread swaps keys among its own stripes alone: a key whose stripe of its
// digit is full is parked at the back of the stripe the thread is filling.
// The keys of a digit are spread alike over the array's places, as a smooth
// or noisy grid's values are, so that few keys are parked; they are then put
// in the slots left, along the cycles, on one thread.
void put_top_digit(std::uint64_t* keys, const digit& dg, const std::vector<std::size_t>& begin,
                   thread_count threads) {
    const std::size_t digits = dg.buckets();
    const std::size_t parts = threads.value();
    if (parts == 1) {
        std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
        for (std::size_t d = 0; d < digits; ++d) {
            while (next[d] < begin[d + 1]) {
                std::uint64_t k = keys[next[d]];
                for (std::size_t e = dg.of(k); e != d; e = dg.of(k))
                    std::swap(k, keys[next[e]++]);
                keys[next[d]++] = k;
            }
        }
        return;
    }
    const auto stripe = [&](std::size_t d, std::size_t t) {
        return begin[d] + part_begin(begin[d + 1] - begin[d], parts, t);
    };
    // Of thread t and digit d: [stripe, filled[t][d]) holds keys of digit d,
    // [filled[t][d], the stripe's end) keys parked.
    std::vector<std::vector<std::size_t>> filled(parts);
    run_parts(parts, threads, [&](std::size_t t) {
        std::vector<std::size_t> head(digits), tail(digits);
        for (std::size_t d = 0; d < digits; ++d) head[d] = stripe(d, t), tail[d] = stripe(d, t + 1);
        for (std::size_t d = 0; d < digits; ++d) {
            // The place head[d] is the hole while k is held.
            while (head[d] < tail[d]) {
                std::uint64_t k = keys[head[d]];
                for (;;) {
                    const std::size_t e = dg.of(k);
                    if (e == d) {
                        keys[head[d]++] = k;
                        break;
                    }
                    if (head[e] < tail[e]) {
                        std::swap(k, keys[head[e]++]);
                        continue;
                    }
                    if (--tail[d] == head[d]) {
                        keys[head[d]] = k;
                        break;
                    }
                    std::swap(k, keys[tail[d]]);
                }
            }
        }
        filled[t] = std::move(head);
    });
    slots left(digits);
    for (std::size_t d = 0; d < digits; ++d)
        for (std::size_t t = 0; t < parts; ++t) left.add(d, filled[t][d], stripe(d, t + 1));
    for (std::size_t d = 0; d < digits; ++d) {
        while (left.left(d)) {
            const std::size_t at = left.take(d);
            std::uint64_t k = keys[at];
            for (std::size_t e = dg.of(k); e != d; e = dg.of(k)) std::swap(k, keys[left.take(e)]);
            keys[at] = k;
        }
    }
}

// The top digit of bits [low, high) put in order (put_top_digit), then each
// digit's keys on the bits below; the ranges of the first digit over the
// threads, each with a copy of its own.
void sort_in_place(std::uint64_t* keys, std::size_t count, int low, int high,
                   std::vector<std::uint64_t>& scratch, thread_count threads) {
    if (count <= 1 || high <= low) return;
    if (count <= copied_range || high - low <= max_digit_bits) {
        sort_through_copy(keys, count, low, high, scratch);
        return;
    }
    const int width = std::min(in_place_digit_bits, high - low);
    const digit dg{high - width, (std::uint64_t{1} << width) - 1};
    std::vector<std::size_t> begin(dg.buckets() + 1, 0);
    const std::size_t parts =
        threads.value() > 1 && count >= parallel_sort_keys ? threads.value() : 1;
    if (parts == 1) {
        for (std::size_t i = 0; i < count; ++i) ++begin[dg.of(keys[i]) + 1];
    } else {
        std::vector<std::vector<std::size_t>> counted(parts);
        run_parts(parts, threads, [&](std::size_t c) {
            std::vector<std::size_t>& mine = counted[c];
            mine.assign(dg.buckets(), 0);
            for (std::size_t i = part_begin(count, parts, c); i < part_begin(count, parts, c + 1);
                 ++i)
                ++mine[dg.of(keys[i])];
        });
        for (const std::vector<std::size_t>& mine : counted)
            for (std::size_t d = 0; d < dg.buckets(); ++d) begin[d + 1] += mine[d];
    }
    for (std::size_t d = 1; d < begin.size(); ++d) begin[d] += begin[d - 1];
    put_top_digit(keys, dg, begin, parts == 1 ? thread_count::one() : threads);
    const auto bucket = [&](std::size_t d, std::vector<std::uint64_t>& mine, thread_count t) {
        sort_in_place(keys + begin[d], begin[d + 1] - begin[d], low, high - width, mine, t);
    };
    if (threads.value() == 1) {
        for (std::size_t d = 0; d < dg.buckets(); ++d) bucket(d, scratch, threads);
        return;
    }
    run_parts(dg.buckets(), threads, [&](std::size_t d) {
        std::vector<std::uint64_t> mine;
        bucket(d, mine, thread_count::one());
    });
}

}  // namespace

void sort_keys_in_place(std::vector<std::uint64_t>& keys, int from_bit, thread_count threads) {
    const std::size_t chunks =
        threads.value() > 1 && keys.size() >= parallel_sort_keys
            ? std::min<std::size_t>(threads.value(), keys.size() / least_chunk)
            : 1;
    const std::uint64_t varying = varying_bits(keys, chunks, threads) >> from_bit << from_bit;
    if (varying == 0) return;
    std::vector<std::uint64_t> scratch;
    sort_in_place(keys.data(), keys.size(), __builtin_ctzll(varying), bit_width(varying),
                  scratch, threads);
}

void sort_keys(std::vector<std::uint64_t>& keys, int from_bit, bool ties_reversed,
               thread_count threads) {
    nothing_carried nothing;
    radix_sort(keys, nothing, from_bit, ties_reversed, threads);
}

void sort_keys(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& carried,
               thread_count threads) {
    indices_carried indices{carried, {}};
    radix_sort(keys, indices, 0, false, threads);
}

}  // namespace vormel
