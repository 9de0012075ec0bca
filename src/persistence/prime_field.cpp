/*
 * Decides whether a number is prime by trial division.
 */
#include "prime_field.h"

namespace vormel {

bool is_prime(std::uint32_t p) {
    if (p < 2) return false;
    // q is 64 bits wide so that q * q cannot wrap for p near 2^32.
    for (std::uint64_t q = 2; q * q <= p; ++q)
        if (p % q == 0) return false;
    return true;
}

}  // namespace vormel
