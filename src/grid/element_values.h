#ifndef VORMEL_ELEMENT_VALUES_H
#define VORMEL_ELEMENT_VALUES_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "element_bits.h"
#include "value_grid.h"

// What the bytes of an array element say about its value: the key of that
// value in the order of values (value_grid.h). Shared by the .npy decoder and
// the reader of arrays in memory, so that both rank every element alike.
namespace vormel {

// How the values of elements of kind 'b' (bool), 'i', 'u' (integers) or 'f'
// (IEEE floats) and of `size` bytes are written. Every integer type but
// uint64 fits in an int64.
inline value_format format_of_elements(char kind, int size) {
    if (kind == 'f')
        return size == 2 ? value_format::half
               : size == 4 ? value_format::single
                           : value_format::real;
    return kind == 'u' && size == 8 ? value_format::unsigned_integer : value_format::integer;
}

// A float16 as the double it is exactly.
inline double half_value(std::uint16_t h) {
    const int exponent = h >> 10 & 0x1f, mantissa = h & 0x3ff;
    const double sign = h >> 15 ? -1 : 1;
    if (exponent == 0x1f) return mantissa != 0 ? std::nan("") : sign * HUGE_VAL;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

// The key of the element at p, in the format format_of_elements gives: a
// boolean as 0 or 1, an integer and a float as it is.
inline std::uint64_t element_key(const unsigned char* p, char kind, int size, bool big_endian) {
    switch (kind) {
    case 'b': return key_of_signed(p[0] != 0 ? 1 : 0);
    case 'u':
        switch (size) {
        case 1: return key_of_signed(p[0]);
        case 2: return key_of_signed(static_cast<std::int64_t>(bits_of<2>(p, big_endian)));
        case 4: return key_of_signed(static_cast<std::int64_t>(bits_of<4>(p, big_endian)));
        default: return key_of_unsigned(bits_of<8>(p, big_endian));
        }
    case 'i':
        switch (size) {
        case 1: return key_of_signed(static_cast<std::int8_t>(p[0]));
        case 2: return key_of_signed(static_cast<std::int16_t>(bits_of<2>(p, big_endian)));
        case 4: return key_of_signed(static_cast<std::int32_t>(bits_of<4>(p, big_endian)));
        default: return key_of_signed(static_cast<std::int64_t>(bits_of<8>(p, big_endian)));
        }
    default: break;
    }
    switch (size) {
    case 2: return key_of_real(half_value(static_cast<std::uint16_t>(bits_of<2>(p, big_endian))));
    case 4: {
        const std::uint32_t bits = static_cast<std::uint32_t>(bits_of<4>(p, big_endian));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return key_of_real(f);
    }
    default: {
        const std::uint64_t bits = bits_of<8>(p, big_endian);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return key_of_real(d);
    }
    }
}

}  // namespace vormel

#endif
