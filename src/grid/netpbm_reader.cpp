// Netpbm pictures: PBM (P1 plain, P4 raw) and PGM (P2 plain, P5 raw). Only
// the first picture of a file is read; whatever follows it is left alone.

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "byte_reader.h"
#include "cellset.h"
#include "grid_file.h"
#include "grid_size.h"
#include "pixel_cubes.h"
#include "value_grid.h"

namespace vormel {

namespace {

const char* const truncated = "The file ends before the last row of pixels";
const char* const header_cut = "The file ends before the end of the header";

// Samples of a plain greymap saturate here, above every maximum value accepted.
constexpr std::uint64_t number_cap = std::uint64_t{1} << 40;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// One Netpbm picture, read from its magic number on.
class netpbm_decoder {
public:
    // With `values`, the picture is read as its values: PGM samples as they
    // are, PBM black 0 and white 1.
    explicit netpbm_decoder(std::istream& in, vormel::value_grid* values = nullptr)
        : in_(in), values_(values) {}

    // False with fault() set when the file cannot be read.
    bool read(vormel::cellset& cubes) {
        if (!header()) return false;
        if (values_ != nullptr) {
            if (std::optional<std::string> why =
                    values_out_of_reach({width(), height()}, picture_bytes_per_element))
                return too_large(*why);
            grey_.reset(width(), height(), vormel::value_format::integer);
        } else if (width_ == 0 || height_ == 0) {
            cubes = vormel::cellset(2);
            return true;
        }
        pixels_.reset(static_cast<std::uint32_t>(height_));
        bool ok = false;
        switch (format_) {
        case '1': ok = plain_bitmap(); break;
        case '2': ok = plain_greymap(); break;
        case '4': ok = raw_bitmap(); break;
        case '5': ok = raw_greymap(); break;
        }
        if (!ok) return false;
        if (over_budget()) return too_large(pixel_cubes::over_budget_text());
        if (values_ != nullptr)
            grey_.finish(*values_);
        else
            pixels_.finish(true, cubes);
        return true;
    }

    const char* what_file() const {
        return format_ == '2' || format_ == '5' ? "PGM picture" : "PBM picture";
    }
    const std::string& fault() const { return fault_; }
    vormel::refusal_kind fault_kind() const { return fault_kind_; }

private:
    // A picture that is malformed, and one too large to be read.
    bool fail(const std::string& what) {
        fault_ = what;
        return false;
    }
    bool too_large(const std::string& what) {
        fault_kind_ = vormel::refusal_kind::input_too_large;
        return fail(what);
    }

    // The next byte of a header or plain raster, a comment (from '#' to the
    // end of its line) taken as one line end.
    int next_char() {
        int c = in_.get();
        if (c != '#') return c;
        do c = in_.get();
        while (c != -1 && c != '\n' && c != '\r');
        return c == -1 ? -1 : '\n';
    }

    // The next byte that is not white space or in a comment.
    int next_token_char() {
        int c;
        do c = next_char();
        while (is_space(c));
        return c;
    }

    bool header() {
        const int p = in_.get(), digit = in_.get();
        format_ = digit;
        if (p != 'P' || (digit != '1' && digit != '2' && digit != '4' && digit != '5'))
            return fail("The file does not start with P1, P2, P4 or P5");
        const int c = next_char();
        if (c == -1) return fail(header_cut);
        if (!is_space(c)) return fail("The magic number is not followed by white space");
        const bool greymap = format_ == '2' || format_ == '5';
        if (!number("width", width_, false) || !number("height", height_, !greymap)) return false;
        if (width_ > INT_MAX || height_ > INT_MAX) return too_large("The picture is too large");
        if (!greymap) return true;
        if (!number("maximum value", maxval_, true)) return false;
        if (maxval_ < 1 || maxval_ > 65535)
            return fail("The maximum value " + std::to_string(maxval_) + " is not in 1..65535");
        return true;
    }

    // A header number after white space, and the one white space character
    // that ends it; the last one of the header may end the file instead.
    bool number(const char* what, std::uint64_t& value, bool last) {
        int c = next_token_char();
        if (c == -1) return fail(header_cut);
        if (!is_digit(c))
            return fail(std::string("The ") + what + " in the header is not a number");
        value = 0;
        bool beyond_64_bits = false;
        for (; is_digit(c); c = next_char()) {
            const unsigned digit = static_cast<unsigned>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) beyond_64_bits = true;
            value = value * 10 + digit;
        }
        if (beyond_64_bits)
            return fail(std::string("The ") + what + " in the header does not fit 64 bits");
        if (c == -1 && !last) return fail(header_cut);
        if (c != -1 && !is_space(c))
            return fail(std::string("The ") + what + " in the header is not a number");
        return true;
    }

    // The set's pixels are past what their closure may hold: the rest of
    // the picture is not read.
    bool over_budget() const { return values_ == nullptr && pixels_.over_budget(); }

    std::uint32_t width() const { return static_cast<std::uint32_t>(width_); }
    std::uint32_t height() const { return static_cast<std::uint32_t>(height_); }

    bool plain_bitmap() {
        for (std::uint32_t r = 0; r < height() && !over_budget(); ++r)
            for (std::uint32_t col = 0; col < width(); ++col) {
                const int c = next_token_char();
                if (c != '0' && c != '1')
                    return fail(c == -1 ? truncated : "A pixel is neither 0 nor 1");
                put(c == '1', c == '1' ? 0 : 1, col, r);
            }
        return true;
    }

    bool raw_bitmap() {
        const std::uint32_t row_bytes = width() / 8 + (width() % 8 != 0);
        for (std::uint32_t r = 0; r < height() && !over_budget(); ++r)
            for (std::uint32_t b = 0; b < row_bytes; ++b) {
                const int c = in_.get();
                if (c == -1) return fail(truncated);
                if (c == 0 && values_ == nullptr) continue;  // white runs cost one test a byte
                // The last byte of a row is padded with bits beyond the width.
                const std::uint32_t first = 8 * b, bits = width() - first < 8 ? width() - first : 8;
                for (std::uint32_t i = 0; i < bits; ++i) {
                    const bool black = c & (0x80 >> i);
                    put(black, black ? 0 : 1, first + i, r);
                }
            }
        return true;
    }

    bool plain_greymap() {
        for (std::uint32_t r = 0; r < height() && !over_budget(); ++r)
            for (std::uint32_t col = 0; col < width(); ++col) {
                int c = next_token_char();
                if (c == -1) return fail(truncated);
                if (!is_digit(c)) return fail("A sample is not a number");
                std::uint64_t value = 0;
                for (; is_digit(c); c = next_char())
                    if (value < number_cap) value = value * 10 + static_cast<unsigned>(c - '0');
                if (c != -1 && !is_space(c)) return fail("A sample is not a number");
                if (!sample(value, col, r)) return false;
            }
        return true;
    }

    bool raw_greymap() {
        const bool two_bytes = maxval_ >= 256;
        for (std::uint32_t r = 0; r < height() && !over_budget(); ++r)
            for (std::uint32_t col = 0; col < width(); ++col) {
                int value = in_.get();
                if (two_bytes && value != -1) {
                    const int low = in_.get();
                    value = low == -1 ? -1 : value << 8 | low;
                }
                if (value == -1) return fail(truncated);
                if (!sample(static_cast<std::uint64_t>(value), col, r)) return false;
            }
        return true;
    }

    // A grey sample: dark below half the maximum value.
    bool sample(std::uint64_t value, std::uint32_t col, std::uint32_t r) {
        if (value > maxval_)
            return fail("A sample is above the maximum value " + std::to_string(maxval_));
        put(2 * value < maxval_, static_cast<double>(value), col, r);
        return true;
    }

    // A pixel: in the set or not, or its value.
    void put(bool in, double value, std::uint32_t col, std::uint32_t r) {
        if (values_ != nullptr)
            grey_.set(col, r, value, true);
        else
            pixels_.add_if(in, col, r);
    }

    byte_reader in_;
    int format_ = 0;  // the digit of the magic number
    std::uint64_t width_ = 0, height_ = 0, maxval_ = 1;
    pixel_cubes pixels_;
    vormel::value_grid* values_;
    vormel::picture_values grey_;
    std::string fault_;
    vormel::refusal_kind fault_kind_ = vormel::refusal_kind::unreadable_input;
};

}  // namespace

vormel::result<vormel::cellset> grid_file::read_netpbm(std::istream& in) {
    netpbm_decoder decoder(in);
    vormel::cellset cubes;
    if (decoder.read(cubes)) return cubes;
    return refuse(decoder.fault_kind(), decoder.what_file(), decoder.fault());
}

vormel::result<vormel::value_grid> grid_file::read_netpbm_values(std::istream& in) {
    vormel::value_grid values;
    vormel::cellset unused;
    netpbm_decoder decoder(in, &values);
    if (decoder.read(unused)) return values;
    return refuse(decoder.fault_kind(), decoder.what_file(), decoder.fault());
}

}  // namespace vormel
