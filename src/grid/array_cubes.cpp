// Arrays in memory read as cubical sets, element by element where they stand.

#include "array_cubes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "element_bits.h"

namespace vormel {

namespace {

// Turns a strided array into a cellset with one cube for each element that passes the test for its
// type. array_fault comes first, since array_cubes relies on it for the defaults of its switches
// and for an array with at least one axis. array_cubes then picks one test by kind and item size
// and hands it to walk, which steps through memory by the strides, collects coordinate rows and
// gives them to cellset::of_cubes.
bool is_native_long_double(const array_layout& a) {
    return a.itemsize == static_cast<int>(sizeof(long double)) &&
           a.big_endian == (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
}

long double long_double_at(const unsigned char* p) {
    // Copied bytewise because the strides may place an element at an address not aligned for long
    // double.
    long double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The elements in C order, that is in the cell order of their cubes: one
// line of the last axis at a time, a stretch of it at a time, a row of
// coordinates written for every element and kept for those in the set. Room
// is made a stretch ahead of the cubes found, never for a whole line.
template <class InSet>
cellset walk(const array_layout& a, InSet in_set, const std::function<void()>& now_and_then) {
    constexpr std::size_t stretch = std::size_t{1} << 12;
    constexpr std::size_t between_calls = std::size_t{1} << 22;  // elements
    const std::size_t n = a.shape.size();
    const std::size_t last = n - 1;
    const std::size_t length = static_cast<std::size_t>(a.shape[last]);
    const std::int64_t step = a.strides[last];
    std::vector<std::int64_t> index(n, 0);
    std::vector<std::uint32_t> row(n, cellset::biased(0));

    std::vector<std::uint32_t> rows;
    std::size_t used = 0, read = 0;
    const unsigned char* line = a.data;
    for (;;) {
        const unsigned char* p = line;
        for (std::size_t from = 0; from < length; from += stretch) {
            const std::size_t to = std::min(length, from + stretch);
            if (rows.size() < used + (to - from) * n)
                rows.resize(std::max(2 * rows.size(), used + (to - from) * n));
            std::uint32_t* out = rows.data() + used;
            for (std::size_t j = from; j < to; ++j, p += step) {
                for (std::size_t k = 0; k < last; ++k) out[k] = row[k];
                out[last] = cellset::biased(static_cast<int>(j));
                out += in_set(p) ? n : 0;
            }
            used = static_cast<std::size_t>(out - rows.data());
            read += to - from;
            if (read >= between_calls && now_and_then) {
                read = 0;
                now_and_then();
            }
        }
        // The next line: the axes before the last count like the digits of a number.
        std::size_t k = last;
        for (;;) {
            if (k == 0) {
                rows.resize(used);
                return cellset::of_cubes(static_cast<int>(n), std::move(rows));
            }
            --k;
            line += a.strides[k];
            if (++index[k] < a.shape[k]) break;
            line -= a.strides[k] * a.shape[k];
            index[k] = 0;
            row[k] = cellset::biased(0);
        }
        row[k] = cellset::biased(static_cast<int>(index[k]));
    }
}

}  // namespace

std::optional<refusal> array_fault(const array_layout& a) {
    const bool supported = [&] {
        switch (a.kind) {
        case 'b': return a.itemsize == 1;
        case 'i':
        case 'u': return a.itemsize == 1 || a.itemsize == 2 || a.itemsize == 4 || a.itemsize == 8;
        case 'f':
            return a.itemsize == 2 || a.itemsize == 4 || a.itemsize == 8 ||
                   is_native_long_double(a);
        }
        return false;
    }();
    if (!supported)
        return refusal{refusal_kind::unreadable_input,
                       "The data type '" + a.type_name + "' is not supported."};
    if (a.shape.empty()) return refusal{refusal_kind::unreadable_input, "The array has no axes."};
    // Each index + 1 must be a coordinate.
    for (std::int64_t size : a.shape)
        if (size > INT_MAX)
            return refusal{refusal_kind::input_too_large, "The array is too large."};
    return std::nullopt;
}

cellset array_cubes(const array_layout& a, const std::function<void()>& now_and_then) {
    if (std::find(a.shape.begin(), a.shape.end(), 0) != a.shape.end())
        return cellset(static_cast<int>(a.shape.size()));
    const bool big = a.big_endian;
    auto each = [&](auto in_set) { return walk(a, in_set, now_and_then); };
    if (a.kind == 'b' || a.kind == 'i' || a.kind == 'u') {
        // Zero in either byte order is all bytes zero.
        switch (a.itemsize) {
        case 1: return each([](const unsigned char* q) { return q[0] != 0; });
        case 2: return each([](const unsigned char* q) { return bits_of<2>(q, false) != 0; });
        case 4: return each([](const unsigned char* q) { return bits_of<4>(q, false) != 0; });
        default: return each([](const unsigned char* q) { return bits_of<8>(q, false) != 0; });
        }
    }
    // What array_fault leaves besides: a float.
    switch (a.itemsize) {
    case 2:
        return each([big](const unsigned char* q) { return float_in_set<2>(bits_of<2>(q, big)); });
    case 4:
        return each([big](const unsigned char* q) { return float_in_set<4>(bits_of<4>(q, big)); });
    case 8:
        return each([big](const unsigned char* q) { return float_in_set<8>(bits_of<8>(q, big)); });
    default:
        return each([](const unsigned char* q) {
            const long double v = long_double_at(q);
            return v != 0 && !std::isnan(v);
        });
    }
}

}  // namespace vormel
