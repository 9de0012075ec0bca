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
// line of the last axis at a time, a row of coordinates written for every
// element and kept for those in the set.
template <class InSet>
cellset walk(const array_layout& a, InSet in_set) {
    // Needs at least one axis, or n - 1 wraps around, and no axis of size 0, since a line is read
    // before any index is tested.
    const std::size_t n = a.shape.size();
    const std::size_t last = n - 1;
    const std::size_t length = static_cast<std::size_t>(a.shape[last]);
    const std::int64_t step = a.strides[last];
    std::vector<std::uint32_t> ends(length);
    for (std::size_t j = 0; j < length; ++j) ends[j] = cellset::biased(static_cast<int>(j));
    std::vector<std::int64_t> index(n, 0);
    std::vector<std::uint32_t> row(n, cellset::biased(0));

    std::vector<std::uint32_t> rows;
    std::size_t used = 0;
    const unsigned char* line = a.data;
    for (;;) {
        // Makes room for a whole line, as if every element were in the set, so the inner loop can
        // write without checking. At least doubling the size keeps the copying linear overall.
        if (rows.size() < used + length * n)
            rows.resize(std::max(2 * rows.size(), used + length * n));
        std::uint32_t* out = rows.data() + used;
        const unsigned char* p = line;
        for (std::size_t j = 0; j < length; ++j, p += step) {
            for (std::size_t k = 0; k < last; ++k) out[k] = row[k];
            out[last] = ends[j];
            // A row not in the set leaves out where it is, and the next row overwrites it.
            out += in_set(p) ? n : 0;
        }
        used = static_cast<std::size_t>(out - rows.data());
        // The next line: the axes before the last count like the digits of a number.
        std::size_t k = last;
        // With shape (2,3,4) and strides (48,16,4), after line (0,2) at byte 32 axis 1 steps to
        // 48, reaches its size and goes back to 0; axis 0 then steps to 48, the start of line
        // (1,0). A carry out of axis 0 ends the walk.
        for (;;) {
            if (k == 0) {
                // Cuts off the spare room, which may hold rejected rows.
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

template <int Size>
bool complex_in_set(const unsigned char* p, bool big) {
    // The real part comes first, the imaginary part right after it. A NaN in either part keeps the
    // element out, even when the other part is nonzero.
    const std::uint64_t re = bits_of<Size>(p, big), im = bits_of<Size>(p + Size, big);
    return !float_is_nan<Size>(re) && !float_is_nan<Size>(im) &&
           (float_magnitude<Size>(re) != 0 || float_magnitude<Size>(im) != 0);
}

}  // namespace

std::optional<std::string> array_fault(const array_layout& a) {
    const bool supported = [&] {
        switch (a.kind) {
        case 'b': return a.itemsize == 1;
        case 'i':
        case 'u': return a.itemsize == 1 || a.itemsize == 2 || a.itemsize == 4 || a.itemsize == 8;
        case 'f':
            return a.itemsize == 2 || a.itemsize == 4 || a.itemsize == 8 ||
                   is_native_long_double(a);
        case 'c':
            return a.itemsize == 8 || a.itemsize == 16 ||
                   (a.itemsize == 2 * static_cast<int>(sizeof(long double)) &&
                    a.big_endian == (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__));
        }
        // Reached for a kind not listed above.
        return false;
    }();
    if (!supported) return "The data type '" + a.type_name + "' is not supported";
    if (a.shape.empty()) return std::string("The array has no axes");
    // Each index + 1 must be a coordinate.
    for (std::int64_t size : a.shape)
        if (size > INT_MAX) return std::string("The array is too large");
    return std::nullopt;
}

cellset array_cubes(const array_layout& a) {
    // Without this, walk would read a line that does not exist: shape (0,3) has no elements, yet
    // three would be read.
    if (std::find(a.shape.begin(), a.shape.end(), 0) != a.shape.end())
        return cellset(static_cast<int>(a.shape.size()));
    const bool big = a.big_endian;
    // Each test gets its own instance of walk, so the type is chosen once for the array and not
    // again for each element.
    auto each = [&](auto in_set) { return walk(a, in_set); };
    if (a.kind == 'b' || a.kind == 'i' || a.kind == 'u') {
        // Zero in either byte order is all bytes zero.
        switch (a.itemsize) {
        case 1: return each([](const unsigned char* q) { return q[0] != 0; });
        case 2: return each([](const unsigned char* q) { return bits_of<2>(q, false) != 0; });
        case 4: return each([](const unsigned char* q) { return bits_of<4>(q, false) != 0; });
        default: return each([](const unsigned char* q) { return bits_of<8>(q, false) != 0; });
        }
    }
    if (a.kind == 'f') {
        switch (a.itemsize) {
        case 2:
            return each(
                [big](const unsigned char* q) { return float_in_set<2>(bits_of<2>(q, big)); });
        case 4:
            return each(
                [big](const unsigned char* q) { return float_in_set<4>(bits_of<4>(q, big)); });
        case 8:
            return each(
                [big](const unsigned char* q) { return float_in_set<8>(bits_of<8>(q, big)); });
        default:
            // Only the native long double gets here, in the machine's byte order, so big is not
            // needed. Negative zero compares equal to 0 and stays out.
            return each([](const unsigned char* q) {
                const long double v = long_double_at(q);
                return v != 0 && !std::isnan(v);
            });
        }
    }
    // Only kind 'c' is left. The item size covers both parts, so 8 bytes are two floats of 4.
    switch (a.itemsize) {
    case 8: return each([big](const unsigned char* q) { return complex_in_set<4>(q, big); });
    case 16: return each([big](const unsigned char* q) { return complex_in_set<8>(q, big); });
    default:
        return each([](const unsigned char* q) {
            const long double re = long_double_at(q), im = long_double_at(q + sizeof(long double));
            return !std::isnan(re) && !std::isnan(im) && (re != 0 || im != 0);
        });
    }
}

}  // namespace vormel
