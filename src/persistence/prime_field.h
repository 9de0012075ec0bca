#ifndef VORMEL_PRIME_FIELD_H
#define VORMEL_PRIME_FIELD_H

// The field Z/p of the coefficients of persistence, and the test that the
// number asked for (the option -p, the module's p) is a prime.

#include <cstdint>

namespace vormel {

// True for a prime p (below 2^32).
bool is_prime(std::uint32_t p);

// The prime field Z/p, p < 2^31.
class prime_field {
public:
    explicit prime_field(std::uint32_t p) : p_(p) {}
    std::uint32_t prime() const { return p_; }
    std::uint32_t of(int sign) const { return sign > 0 ? 1 : p_ - 1; }
    std::uint32_t add(std::uint32_t a, std::uint32_t b) const {
        const std::uint32_t s = a + b;
        return s >= p_ ? s - p_ : s;
    }
    std::uint32_t negate(std::uint32_t a) const { return a == 0 ? 0 : p_ - a; }
    std::uint32_t mul(std::uint32_t a, std::uint32_t b) const {
        return static_cast<std::uint32_t>(std::uint64_t{a} * b % p_);
    }
    // a^(p-2), the inverse of a != 0.
    std::uint32_t inverse(std::uint32_t a) const {
        std::uint32_t result = 1, base = a;
        for (std::uint32_t e = p_ - 2; e != 0; e >>= 1) {
            if (e & 1) result = mul(result, base);
            base = mul(base, base);
        }
        return result;
    }

private:
    std::uint32_t p_;
};

}  // namespace vormel

#endif
