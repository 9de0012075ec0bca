// The listing of a diagram: its order and its text.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <ostream>
#include <string>

#include "diagram_order.h"
#include "persistence.h"
#include "set_files.h"

namespace vormel {

namespace {

// With precision 0 there is no point or exponent. The largest finite double has 309 digits before
// the point, so 400 characters hold it with its sign.
std::string integer_text(double v) {
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 0);
    return std::string(text, end.ptr);
}

// An integer over 1000, the fraction without trailing zeros.
std::string thousandths_text(double v) {
    // The value counts thousandths, and the cast drops what is beyond them. The sign is taken from
    // t, since whole may be 0: -50 gives whole 0 and part 50, and the text is -0.05.
    const long long t = static_cast<long long>(v);
    const long long whole = std::llabs(t) / 1000, part = std::llabs(t) % 1000;
    std::string text = (t < 0 ? "-" : "") + std::to_string(whole);
    if (part == 0) return text;
    // Adding 1000 keeps the leading zeros of the part: 50 becomes 1050, then 050, and the loop
    // leaves 05. The part is not 0 here, so the loop stops at a digit.
    std::string digits = std::to_string(1000 + part).substr(1);
    while (digits.back() == '0') digits.pop_back();
    return text + "." + digits;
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
    const double v = values[value];
    // Infinities leave first, because thousandths_text casts to an integer, which is undefined for
    // them.
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    switch (format) {
    case value_format::integer: return integer_text(v);
    case value_format::thousandths: return thousandths_text(v);
    case value_format::real: break;
    case value_format::single: {
        char text[64];
        // The shortest text that reads back as the same float: 0.1 held as a float prints as 0.1,
        // while as a double it would show the digits of its rounding.
        const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v));
        return std::string(text, end.ptr);
    }
    }
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v);
    return std::string(text, end.ptr);
}

// Births and deaths are compared as indexes into d.values, which gives the order of the values
// because persistence_of leaves them increasing. Only the pairs move; the rows of d.cells stay, so
// creator and destroyer remain valid.
void sort_pairs(diagram& d) {
    const int n = d.embedding;
    auto less = [&](const persistence_pair& a, const persistence_pair& b) {
        if (a.dim != b.dim) return a.dim < b.dim;
        if (a.birth != b.birth) return a.birth < b.birth;
        if (a.death != b.death) return a.death < b.death;
        return std::lexicographical_compare(d.cell(a.creator), d.cell(a.creator) + n,
                                            d.cell(b.creator), d.cell(b.creator) + n);
    };
    std::sort(d.pairs.begin(), d.pairs.end(), less);
}

void write(std::ostream& out, const diagram& d) {
    // The lines go out a block at a time: a listing may hold millions.
    std::string block;
    for (const persistence_pair& p : d.pairs) {
        put_number(block, p.dim);
        block += ' ';
        block += d.value_text(p.birth);
        block += ' ';
        // The test comes first because never is a mark, not an index that value_text could look
        // up.
        block += p.death == persistence_pair::never ? std::string("inf") : d.value_text(p.death);
        block += ' ';
        put_cell(block, d.cell(p.creator), d.embedding);
        block += ' ';
        if (p.destroyer == persistence_pair::never)
            block += '-';
        else
            put_cell(block, d.cell(p.destroyer), d.embedding);
        block += '\n';
        if (block.size() >= (1 << 16)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    // What is left since the last full block.
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

}  // namespace vormel
