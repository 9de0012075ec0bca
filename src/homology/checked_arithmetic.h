#ifndef VORMEL_CHECKED_ARITHMETIC_H
#define VORMEL_CHECKED_ARITHMETIC_H

#include <stdexcept>

namespace vormel {

// Thrown by the homology computation when a coefficient or a count would leave
// the range of the program's integers. The message completes the refusal line
// "Impossible to compute the homology: <message>." that homology_of returns;
// a group is never given from a wrapped value.
class overflow : public std::overflow_error {
public:
    explicit overflow(const char* reason) : std::overflow_error(reason) {}

    // Exact 64-bit steps: the result, or overflow when it does not fit.
    static long long add(long long a, long long b) {
        long long r = 0;
        if (__builtin_add_overflow(a, b, &r)) throw coefficient();
        return r;
    }
    static long long sub(long long a, long long b) {
        long long r = 0;
        if (__builtin_sub_overflow(a, b, &r)) throw coefficient();
        return r;
    }
    static long long mul(long long a, long long b) {
        long long r = 0;
        if (__builtin_mul_overflow(a, b, &r)) throw coefficient();
        return r;
    }
    // A dimension whose cells 32-bit indices cannot number.
    static overflow too_many_cells() {
        return overflow("a dimension holds more cells than 32-bit indices can number");
    }
    static long long negate(long long a) { return sub(0, a); }
    static long long abs(long long a) { return a < 0 ? negate(a) : a; }
    // The quotient truncated towards zero; the one overflowing case is
    // LLONG_MIN / -1. A divisor of 0 is the caller's error.
    static long long quotient(long long a, long long b) { return b == -1 ? negate(a) : a / b; }

private:
    static overflow coefficient() { return overflow("a coefficient would not fit in 64 bits"); }
};

}  // namespace vormel

#endif
