#ifndef VORMEL_ELEMENT_BITS_H
#define VORMEL_ELEMENT_BITS_H

#include <cstdint>

// What the bytes of an array element say about its being in the set: an
// element is in the set when it is neither zero nor NaN. Shared by the .npy
// decoder and the reader of arrays in memory, so that both read every
// element alike.
namespace vormel {

// The bits of an element of Size bytes stored in either byte order.
template <int Size>
std::uint64_t bits_of(const unsigned char* p, bool big_endian) {
    std::uint64_t v = 0;
    for (int i = 0; i < Size; ++i) v |= std::uint64_t{p[big_endian ? Size - 1 - i : i]} << (8 * i);
    return v;
}

// The bits of an IEEE float of Size bytes (2, 4 or 8) without its sign.
template <int Size>
std::uint64_t float_magnitude(std::uint64_t bits) {
    constexpr std::uint64_t sign = std::uint64_t{1} << (8 * Size - 1);
    return bits & (sign - 1);
}

template <int Size>
constexpr std::uint64_t float_infinity() {
    constexpr int exponent_bits = Size == 2 ? 5 : Size == 4 ? 8 : 11;
    constexpr int mantissa_bits = 8 * Size - 1 - exponent_bits;
    return ((std::uint64_t{1} << exponent_bits) - 1) << mantissa_bits;
}

template <int Size>
bool float_is_nan(std::uint64_t bits) {
    return float_magnitude<Size>(bits) > float_infinity<Size>();
}

// Neither zero (of either sign) nor NaN: without its sign, above zero and
// not above the infinities.
template <int Size>
bool float_in_set(std::uint64_t bits) {
    const std::uint64_t magnitude = float_magnitude<Size>(bits);
    return magnitude != 0 && magnitude <= float_infinity<Size>();
}

}  // namespace vormel

#endif
