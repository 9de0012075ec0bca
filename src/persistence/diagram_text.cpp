// The listing of a diagram: its order and its text.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>

#include "diagram_order.h"
#include "persistence.h"
#include "set_files.h"

namespace vormel {

namespace {

template <class Integer>
std::string integer_text(Integer v) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, v);
    return std::string(text, end.ptr);
}

// An integer over 1000, the fraction without trailing zeros.
std::string thousandths_text(std::int64_t t) {
    const std::uint64_t magnitude =
        t < 0 ? ~static_cast<std::uint64_t>(t) + 1 : static_cast<std::uint64_t>(t);
    std::string text = (t < 0 ? "-" : "") + std::to_string(magnitude / 1000);
    const unsigned part = static_cast<unsigned>(magnitude % 1000);
    if (part == 0) return text;
    std::string digits = std::to_string(1000 + part).substr(1);
    while (digits.back() == '0') digits.pop_back();
    return text + "." + digits;
}

// Whether the decimal x reads back as the float16 v (finite, above 0): it
// lies between the midpoints to v's neighbours, on one of them only when v's
// last bit is 0 (ties go to the even one). Above the greatest float16 the
// neighbour is 2^16, where infinity stands.
bool reads_back_as_half(double x, double v) {
    int e;
    std::frexp(v, &e);                              // v in [2^(e-1), 2^e)
    const double ulp = std::ldexp(1.0, std::max(e - 11, -24));
    const bool power_of_two = v == std::ldexp(1.0, e - 1) && e - 1 > -14;
    const double below = v - (power_of_two ? ulp / 4 : ulp / 2), above = v + ulp / 2;
    const bool even = std::fmod(v / ulp, 2) == 0;
    return even ? below <= x && x <= above : below < x && x < above;
}

// A float16 in the shortest decimal that reads back as it, the nearest such
// when several have as few digits (of two as near, the even one, as printf
// rounds), laid out as a double's shortest text is.
std::string half_text(double v) {
    const double magnitude = std::fabs(v);
    double best = magnitude;
    for (int digits = 1; digits <= 17 && magnitude != 0; ++digits) {
        // The nearest decimal of so many digits and those beside it.
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", digits - 1, magnitude);
        char* exponent = std::strchr(text, 'e');
        const int power = std::atoi(exponent + 1) - (digits - 1);
        *exponent = '\0';
        std::string mantissa(text);
        mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
        const long long m = std::atoll(mantissa.c_str());
        bool found = false;
        for (const long long c : {m, m - 1, m + 1}) {
            const double x = std::strtod((std::to_string(c) + "e" + std::to_string(power)).c_str(),
                                         nullptr);
            if (c > 0 && reads_back_as_half(x, magnitude) &&
                (!found || std::fabs(x - magnitude) < std::fabs(best - magnitude)))
                best = x, found = true;
        }
        if (found) break;
    }
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v < 0 ? -best : best);
    return std::string(text, end.ptr);
}

void put_number(std::string& out, long long k) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, k);
    out.append(text, end.ptr);
}

// A cell in the text form of set files.
void put_cell(std::string& out, const key* row, int embedding) {
    char text[axis_text_size];
    for (int i = 0; i < embedding; ++i) {
        if (i > 0) out += " x ";
        const char* end =
            put_axis(text, cellset::coordinate_of(row[i]), cellset::is_open(row[i]), '(', ')');
        out.append(text, static_cast<std::size_t>(end - text));
    }
}

}  // namespace

std::string diagram::value_text(std::uint32_t value) const {
    const std::uint64_t k = values[value];
    switch (format) {
    case value_format::integer: return integer_text(signed_of_key(k));
    case value_format::unsigned_integer: return integer_text(unsigned_of_key(k));
    case value_format::thousandths: return thousandths_text(signed_of_key(k));
    case value_format::real:
    case value_format::single:
    case value_format::half: break;
    }
    const double v = real_of_key(k);
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char text[64];
    if (format == value_format::half) return half_text(v);
    const auto end = format == value_format::single
                         ? std::to_chars(text, text + sizeof text, static_cast<float>(v))
                         : std::to_chars(text, text + sizeof text, v);
    return std::string(text, end.ptr);
}

// Fewer pairs are sorted on one thread.
constexpr std::size_t parallel_pairs = std::size_t{1} << 14;

void sort_pairs(diagram& d, thread_count threads) {
    const int n = d.embedding;
    // The values in the order of the filtration: from the greatest down in a
    // superlevel one, whose deaths of never (the greatest index) come last too.
    const bool down = d.sets == level_sets::superlevel;
    const auto before = [down](std::uint32_t x, std::uint32_t y) {
        if (x == persistence_pair::never || y == persistence_pair::never) return x < y;
        return down ? x > y : x < y;
    };
    auto less = [&](const persistence_pair& a, const persistence_pair& b) {
        if (a.dim != b.dim) return a.dim < b.dim;
        if (a.birth != b.birth) return before(a.birth, b.birth);
        if (a.death != b.death) return before(a.death, b.death);
        return std::lexicographical_compare(d.cell(a.creator), d.cell(a.creator) + n,
                                            d.cell(b.creator), d.cell(b.creator) + n);
    };
    const std::size_t count = d.pairs.size();
    const std::size_t parts =
        threads.value() > 1 && count >= parallel_pairs ? threads.value() : 1;
    if (parts == 1) {
        std::sort(d.pairs.begin(), d.pairs.end(), less);
        return;
    }
    // Runs sorted over the threads, then merged two by two, a round of
    // merges at a time, into a second array and back.
    std::vector<std::size_t> bound(parts + 1);
    for (std::size_t c = 0; c <= parts; ++c) bound[c] = part_begin(count, parts, c);
    run_parts(parts, threads, [&](std::size_t c) {
        std::sort(d.pairs.begin() + static_cast<std::ptrdiff_t>(bound[c]),
                  d.pairs.begin() + static_cast<std::ptrdiff_t>(bound[c + 1]), less);
    });
    std::vector<persistence_pair> other(count);
    persistence_pair* from = d.pairs.data();
    persistence_pair* to = other.data();
    for (std::size_t width = 1; width < parts; width *= 2) {
        run_parts((parts + 2 * width - 1) / (2 * width), threads, [&](std::size_t m) {
            const std::size_t lo = bound[2 * width * m];
            const std::size_t mid = bound[std::min(parts, 2 * width * m + width)];
            const std::size_t hi = bound[std::min(parts, 2 * width * m + 2 * width)];
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, less);
        });
        std::swap(from, to);
    }
    if (from != d.pairs.data()) d.pairs.swap(other);
}

namespace {

// One line of the listing.
void put_pair(std::string& out, const diagram& d, const persistence_pair& p) {
    put_number(out, p.dim);
    out += ' ';
    out += d.value_text(p.birth);
    out += ' ';
    if (p.death != persistence_pair::never)
        out += d.value_text(p.death);
    else
        out += d.sets == level_sets::superlevel ? "-inf" : "inf";
    out += ' ';
    put_cell(out, d.cell(p.creator), d.embedding);
    out += ' ';
    if (p.destroyer == persistence_pair::never)
        out += '-';
    else
        put_cell(out, d.cell(p.destroyer), d.embedding);
    out += '\n';
}

// With more than one thread, the listing is made in parts of this many pairs.
constexpr std::size_t part_pairs = std::size_t{1} << 12;

}  // namespace

void write(std::ostream& out, const diagram& d, thread_count threads) {
    if (threads != thread_count::one() && d.pairs.size() >= 2 * part_pairs) {
        const std::size_t parts = (d.pairs.size() + part_pairs - 1) / part_pairs;
        write_parts(out, parts, threads, [&](std::size_t part, std::string& into) {
            const std::size_t end = std::min(d.pairs.size(), (part + 1) * part_pairs);
            for (std::size_t i = part * part_pairs; i < end; ++i) put_pair(into, d, d.pairs[i]);
        });
        return;
    }
    // The lines go out a block at a time: a listing may hold millions.
    std::string block;
    for (const persistence_pair& p : d.pairs) {
        put_pair(block, d, p);
        if (block.size() >= (1 << 16)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

}  // namespace vormel
