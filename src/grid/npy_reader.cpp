// NumPy .npy arrays: format versions 1.0, 2.0 and 3.0, booleans, integers and
// IEEE floats of either byte order, C or Fortran order, any number of axes.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "cellset.h"
#include "element_bits.h"
#include "element_values.h"
#include "grid_file.h"
#include "grid_size.h"
#include "huge_pages.h"
#include "key_sort.h"
#include "value_grid.h"

namespace vormel {

using vormel::bits_of;
using vormel::float_in_set;

namespace {

const char* const header_cut = "The file ends before the end of the header";
constexpr std::uint64_t max_header_bytes = 1024 * 1024;

// A Python literal, of the forms a header can hold.
struct literal {
    enum class type { string, integer, boolean, none, tuple, list, dict };
    type kind = type::none;
    std::string text;       // string
    bool negative = false;  // integer: sign and magnitude
    std::uint64_t number = 0;
    bool beyond_64_bits = false;  // integer: the magnitude does not fit, number is meaningless
    bool flag = false;            // boolean
    std::vector<literal> items;   // tuple and list; dict: key, value, key, value, ...
};

// The header's dictionary literal, parsed the way Python's literal_eval
// would for the forms above.
class literal_parser {
public:
    // allow_long: integers may end in L, as Python 2 wrote them.
    literal_parser(const std::string& text, bool allow_long) : s_(text), allow_long_(allow_long) {}

    // The one literal of the whole text, white space around it; false when
    // the text is not one.
    bool parse(literal& out) {
        skip_space();
        if (!value(out, 0)) return false;
        skip_space();
        return at_ == s_.size();
    }

private:
    static constexpr int max_depth = 32;

    int peek() const { return at_ < s_.size() ? static_cast<unsigned char>(s_[at_]) : -1; }
    bool take(char c) {
        skip_space();
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    void skip_space() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r' ||
               peek() == '\f')
            ++at_;
    }
    bool word(const char* w) {
        const std::size_t n = std::char_traits<char>::length(w);
        if (s_.compare(at_, n, w) != 0) return false;
        at_ += n;
        return true;
    }

    bool value(literal& out, int depth) {
        if (depth > max_depth) return false;
        skip_space();
        const int c = peek();
        if (c == '\'' || c == '"') return string(out);
        if (c == '-' || c == '+' || (c >= '0' && c <= '9')) return integer(out);
        if (c == '(') return sequence(out, literal::type::tuple, ')', depth);
        if (c == '[') return sequence(out, literal::type::list, ']', depth);
        if (c == '{') return sequence(out, literal::type::dict, '}', depth);
        out.kind = literal::type::boolean;
        out.flag = word("True");
        if (out.flag || word("False")) return true;
        out.kind = literal::type::none;
        return word("None");
    }

    bool string(literal& out) {
        const char quote = s_[at_++];
        out.kind = literal::type::string;
        while (at_ < s_.size() && s_[at_] != quote && s_[at_] != '\n' && s_[at_] != '\r') {
            if (s_[at_] != '\\') {
                out.text += s_[at_++];
            } else if (++at_ == s_.size() || !escape(out.text)) {
                return false;
            }
        }
        if (peek() != quote) return false;
        ++at_;
        return true;
    }

    // The escape after a backslash, as Python reads it in a str literal: one
    // it does not know keeps its backslash; \N{name} is refused.
    bool escape(std::string& text) {
        const char c = s_[at_++];
        const char* const simple = "\\'\"abfnrtv";
        const char* const meant = "\\'\"\a\b\f\n\r\t\v";
        for (int i = 0; simple[i] != '\0'; ++i)
            if (c == simple[i]) {
                text += meant[i];
                return true;
            }
        if (c == '\n') return true;  // the line goes on
        if (c >= '0' && c <= '7') {
            unsigned code = static_cast<unsigned>(c - '0');
            for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
                code = code * 8 + static_cast<unsigned>(s_[at_++] - '0');
            append_character(code, text);
            return true;
        }
        const int digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
        if (digits == 0) {
            if (c == 'N') return false;
            text += '\\';
            text += c;
            return true;
        }
        unsigned long code = 0;
        for (int i = 0; i < digits; ++i) {
            const int h = hex_value(peek());
            if (h < 0) return false;
            code = code * 16 + static_cast<unsigned>(h);
            ++at_;
        }
        if (code > 0x10FFFF) return false;
        append_character(code, text);
        return true;
    }

    static int hex_value(int c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A character by its code: beyond ASCII it can match no key and no data
    // type, so any byte that is not ASCII stands for it.
    static void append_character(unsigned long code, std::string& text) {
        text += code < 0x80 ? static_cast<char>(code) : '\x80';
    }

    bool integer(literal& out) {
        out.kind = literal::type::integer;
        out.negative = peek() == '-';
        if (peek() == '-' || peek() == '+') ++at_;
        if (peek() < '0' || peek() > '9') return false;
        const bool leading_zero = peek() == '0';
        for (; peek() >= '0' && peek() <= '9'; ++at_) {
            const unsigned digit = static_cast<unsigned>(s_[at_] - '0');
            if (out.number > (UINT64_MAX - digit) / 10) out.beyond_64_bits = true;
            out.number = out.number * 10 + digit;
        }
        // Python takes no leading zero but in 0 itself ...
        if (leading_zero && (out.number != 0 || out.beyond_64_bits)) return false;
        // ... and numpy the long integers of Python 2 in the headers of 1.0 and 2.0.
        if (allow_long_ && peek() == 'L') ++at_;
        return true;
    }

    // A tuple, list or dict; "(x)" is x itself, as in Python.
    bool sequence(literal& out, literal::type kind, char close, int depth) {
        ++at_;
        out.kind = kind;
        bool comma = false;
        while (!take(close)) {
            if (!out.items.empty() && !comma) return false;
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1)) return false;
            if (kind == literal::type::dict) {
                if (!take(':')) return false;
                out.items.emplace_back();
                if (!value(out.items.back(), depth + 1)) return false;
            }
            comma = take(',');
        }
        if (kind == literal::type::tuple && out.items.size() == 1 && !comma) {
            literal inner = std::move(out.items.front());
            out = std::move(inner);
        }
        return true;
    }

    const std::string& s_;
    bool allow_long_;
    std::size_t at_ = 0;
};

// The element type: what its bytes say about being in the set.
struct element_type {
    char kind = 0;  // 'b' bool, 'i' or 'u' integer, 'f' float
    int size = 0;
    bool big_endian = false;
};

bool machine_is_big_endian() { return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__; }

// A dtype string such as "<f8"; false when it is none of the supported ones.
bool parse_descr(const std::string& d, element_type& t) {
    std::size_t at = 0;
    char order = '=';
    if (!d.empty() && (d[0] == '<' || d[0] == '>' || d[0] == '|' || d[0] == '=')) order = d[at++];
    if (at + 2 != d.size()) return false;
    t.kind = d[at];
    t.size = d[at + 1] - '0';
    t.big_endian = order == '>' || (order != '<' && machine_is_big_endian());
    switch (t.kind) {
    case 'b': return t.size == 1;
    case 'i':
    case 'u': return t.size == 1 || t.size == 2 || t.size == 4 || t.size == 8;
    case 'f': return t.size == 2 || t.size == 4 || t.size == 8;
    }
    return false;
}

// The cubes of the elements in the set, met in file order a run at a time: a
// run is a stretch of elements along the axis that runs fastest (the last in
// C order, the first in Fortran order), within one line of that axis.
class element_cubes {
public:
    using key = std::uint32_t;  // a stored coordinate

    element_cubes(const std::vector<std::uint32_t>& shape, bool fortran)
        : shape_(shape),
          fast_(fortran ? 0 : shape.size() - 1),
          fortran_(fortran && shape.size() > 1),
          index_(shape.size(), 0),
          row_(shape.size(), vormel::cellset::biased(0)),
          stride_(shape.size(), 1) {
        for (std::size_t a = shape.size() - 1; a > 0; --a) stride_[a - 1] = stride_[a] * shape[a];
    }

    // The next `count` elements in file order, of `size` bytes each from p;
    // in_set(q) says whether the element at q is in the set.
    template <class InSet>
    void take(const unsigned char* p, std::size_t count, std::size_t size, InSet in_set) {
        while (count > 0) {
            const std::uint32_t from = index_[fast_];
            const std::size_t run =
                std::min<std::size_t>({count, shape_[fast_] - from, block_elements});
            if (fortran_)
                take_indices(p, run, size, in_set);
            else
                take_rows(p, from, run, size, in_set);
            p += run * size;
            count -= run;
            index_[fast_] += static_cast<std::uint32_t>(run);
            if (index_[fast_] == shape_[fast_]) carry();
        }
    }

    // The cubes, in cell order.
    void finish(vormel::cellset& cubes) {
        if (fortran_) {
            indices_.resize(used_);
            from_indices();
        } else {
            rows_.resize(used_);
        }
        cubes = vormel::cellset::of_cubes(static_cast<int>(shape_.size()), std::move(rows_));
    }

private:
    // Room is made ahead for this many elements at most, whatever their size.
    static constexpr std::size_t block_elements = 1024;

    // Rows are written for every element and kept for those in the set.
    template <class InSet>
    void take_rows(const unsigned char* p, std::uint32_t from, std::size_t run, std::size_t size,
                   InSet in_set) {
        const std::size_t n = shape_.size();
        while (ends_.size() < from + run)
            ends_.push_back(vormel::cellset::biased(static_cast<int>(ends_.size())));
        std::vector<key>& rows = rows_;
        if (rows.size() < used_ + run * n) rows.resize(std::max(2 * rows.size(), used_ + run * n));
        key* out = rows.data() + used_;
        for (std::size_t j = 0; j < run; ++j, p += size) {
            // A loop, not std::copy: a call to memmove for a key or two is the slow way.
            for (std::size_t a = 0; a + 1 < n; ++a) out[a] = row_[a];
            out[n - 1] = ends_[from + j];
            out += in_set(p) ? n : 0;
        }
        used_ = static_cast<std::size_t>(out - rows.data());
    }

    // Fortran order: the C-order index of every element in the set.
    template <class InSet>
    void take_indices(const unsigned char* p, std::size_t run, std::size_t size, InSet in_set) {
        if (indices_.size() < used_ + run)
            indices_.resize(std::max(2 * indices_.size(), used_ + run));
        std::uint64_t* out = indices_.data() + used_;
        for (std::size_t j = 0; j < run; ++j, p += size) {
            *out = linear_index_;
            out += in_set(p) ? 1 : 0;
            linear_index_ += stride_[0];
        }
        used_ = static_cast<std::size_t>(out - indices_.data());
    }

    // The fast axis has come to its end: it starts again and the next axis
    // (towards the slow end) moves on, and so on while axes come to their end.
    void carry() {
        std::size_t a = fast_;
        for (;;) {
            index_[a] = 0;
            row_[a] = vormel::cellset::biased(0);
            linear_index_ -= std::uint64_t{shape_[a]} * stride_[a];
            if (fortran_ ? ++a == shape_.size() : a-- == 0) return;
            ++index_[a];
            if (fortran_) linear_index_ += stride_[a];
            if (index_[a] < shape_[a]) break;
        }
        row_[a] = vormel::cellset::biased(static_cast<int>(index_[a]));
    }

    // Sorting the C-order indices of the elements puts their cubes in cell order.
    void from_indices() {
        vormel::sort_keys(indices_, 0, false);
        const std::size_t n = shape_.size();
        std::vector<key>& layer = rows_;
        layer.resize(indices_.size() * n);
        for (std::size_t j = 0; j < indices_.size(); ++j) {
            std::uint64_t rest = indices_[j];
            for (std::size_t a = n; a-- > 0;) {
                layer[j * n + a] = vormel::cellset::biased(static_cast<int>(rest % shape_[a]));
                rest /= shape_[a];
            }
        }
        std::vector<std::uint64_t>().swap(indices_);
    }

    std::vector<std::uint32_t> shape_;
    std::size_t fast_;  // the axis that runs fastest in the file
    bool fortran_;
    std::vector<std::uint32_t> index_;    // of the next element
    std::vector<key> row_;                // its cube, but for the fast axis in C order
    std::vector<key> ends_;               // C order: the coordinates of the last axis met so far
    std::vector<std::uint64_t> stride_;   // of each axis in C order
    std::uint64_t linear_index_ = 0;      // Fortran order: the next element's C-order index
    std::vector<std::uint64_t> indices_;  // Fortran order: those of the elements in the set
    std::size_t used_ = 0;                // of the rows' keys, or of indices_
    std::vector<key> rows_;               // the cubes' rows
};

class npy_decoder {
public:
    explicit npy_decoder(std::istream& in) : in_(in) {}

    // False with fault() set when the file cannot be read.
    bool read(vormel::cellset& cubes) {
        std::string header;
        int version = 0;
        if (!preamble(header, version) || !dictionary(header, version < 3)) return false;
        for (std::uint32_t size : shape_)
            if (size == 0) {
                cubes = vormel::cellset(static_cast<int>(shape_.size()));
                return true;
            }
        element_cubes elements(shape_, fortran_);
        if (!data([&](const unsigned char* bytes, std::size_t count) {
                scan(bytes, count, elements);
            }))
            return false;
        elements.finish(cubes);
        return true;
    }

    // The array as a grid of values; false with fault() set.
    bool read_values(vormel::value_grid& grid) {
        std::string header;
        int version = 0;
        if (!preamble(header, version) || !dictionary(header, version < 3)) return false;
        if (std::optional<std::string> why =
                vormel::values_out_of_reach(shape_, vormel::array_bytes_per_element))
            return too_large(*why);
        grid.shape = shape_;
        grid.format = vormel::format_of_elements(type_.kind, type_.size);
        std::size_t elements = 1;
        for (std::uint32_t s : shape_) elements *= s;
        // Room for all the keys at once: growing would hold the old room
        // beside the new, and the sort of the values roams over them.
        vormel::reserve_on_huge_pages(grid.values, elements);
        grid.absent.clear();
        const std::size_t size = static_cast<std::size_t>(type_.size);
        const bool whole = data([&](const unsigned char* bytes, std::size_t count) {
            for (std::size_t j = 0; j < count; ++j)
                grid.values.push_back(vormel::element_key(bytes + j * size, type_.kind,
                                                          type_.size, type_.big_endian));
        });
        if (!whole) return false;
        if (fortran_ && shape_.size() > 1) to_c_order(grid.values);
        return true;
    }

    // The header alone, with the check of read_values when as_values; false
    // with fault() set.
    bool read_layout(grid_file::npy_layout& layout, bool as_values) {
        std::string header;
        int version = 0;
        if (!preamble(header, version) || !dictionary(header, version < 3)) return false;
        if (as_values)
            if (std::optional<std::string> why =
                    vormel::values_out_of_reach(shape_, vormel::array_bytes_per_element))
                return too_large(*why);
        layout.shape = shape_;
        layout.element_kind = type_.kind;
        layout.element_size = type_.size;
        layout.big_endian = type_.big_endian;
        layout.fortran = fortran_;
        layout.data_offset = (version == 1 ? 10 : 12) + header.size();
        return true;
    }

    const std::string& fault() const { return fault_; }
    vormel::refusal_kind fault_kind() const { return fault_kind_; }

private:
    // Values in Fortran order (axis 0 fastest) put in C order.
    void to_c_order(std::vector<std::uint64_t>& values) const {
        std::vector<std::uint64_t> c(values.size());
        const std::size_t n = shape_.size();
        std::vector<std::uint64_t> stride(n, 1), index(n, 0);
        for (std::size_t a = n - 1; a > 0; --a) stride[a - 1] = stride[a] * shape_[a];
        std::uint64_t at = 0;
        for (std::uint64_t v : values) {
            c[at] = v;
            for (std::size_t a = 0; a < n; ++a) {
                at += stride[a];
                if (++index[a] < shape_[a]) break;
                at -= stride[a] * shape_[a];
                index[a] = 0;
            }
        }
        values.swap(c);
    }

    // An array that is malformed, and one too large to be read.
    bool fail(const std::string& what) {
        fault_ = what;
        return false;
    }
    bool too_large(const std::string& what) {
        fault_kind_ = vormel::refusal_kind::input_too_large;
        return fail(what);
    }

    // Magic, version and header length; the header text read as it comes.
    bool preamble(std::string& header, int& version) {
        unsigned char head[8];
        const std::size_t got = in_.read(head, sizeof head);
        const unsigned char* const magic = grid_file::npy_magic;
        if (got < 6 || !std::equal(magic, magic + 6, head))
            return fail("The file does not start with the NumPy magic");
        if (got < 8) return fail(header_cut);
        if (head[6] < 1 || head[6] > 3 || head[7] != 0)
            return fail("The format version " + std::to_string(head[6]) + "." +
                        std::to_string(head[7]) + " is not supported");
        version = head[6];
        unsigned char count[4] = {0, 0, 0, 0};
        const std::size_t width = head[6] == 1 ? 2 : 4;
        if (in_.read(count, width) < width) return fail(header_cut);
        const std::uint64_t length = count[0] | count[1] << 8 | std::uint64_t{count[2]} << 16 |
                                     std::uint64_t{count[3]} << 24;
        // numpy writes headers of a few hundred bytes (an array has at most 64
        // axes); a longer one would only cost the parse's memory.
        if (length > max_header_bytes) return fail("The header is longer than 1 MiB");
        // The header grows with the bytes actually there, not with its length word.
        constexpr std::size_t piece = 64 * 1024;
        while (header.size() < length) {
            const std::size_t from = header.size();
            const std::size_t n = std::min<std::uint64_t>(piece, length - from);
            header.resize(from + n);
            if (in_.read(reinterpret_cast<unsigned char*>(&header[from]), n) < n)
                return fail(header_cut);
        }
        return true;
    }

    bool dictionary(const std::string& header, bool allow_long) {
        literal dict;
        if (!literal_parser(header, allow_long).parse(dict) || dict.kind != literal::type::dict)
            return fail("The header is not a dictionary literal");
        const char* const keys =
            "The header does not hold exactly the keys 'descr', 'fortran_order' and 'shape'";
        // As in a Python dict, a key given twice keeps its last value.
        const literal *descr = nullptr, *order = nullptr, *shape = nullptr;
        for (std::size_t i = 0; i < dict.items.size(); i += 2) {
            const literal& key = dict.items[i];
            const literal* value = &dict.items[i + 1];
            if (key.kind != literal::type::string) return fail(keys);
            if (key.text == "descr")
                descr = value;
            else if (key.text == "fortran_order")
                order = value;
            else if (key.text == "shape")
                shape = value;
            else
                return fail(keys);
        }
        if (descr == nullptr || order == nullptr || shape == nullptr) return fail(keys);
        return data_type(*descr) && array_order(*order) && array_shape(*shape);
    }

    bool data_type(const literal& descr) {
        if (descr.kind == literal::type::list)
            return fail("The structured data type is not supported");
        if (descr.kind != literal::type::string) return fail("The data type is not a string");
        if (parse_descr(descr.text, type_)) return true;
        std::string shown = descr.text.substr(0, 40);
        for (char& c : shown)
            if (c < ' ' || c > '~' || c == '\'') c = '?';
        if (shown.size() < descr.text.size()) shown += "...";
        return fail("The data type '" + shown + "' is not supported");
    }

    bool array_order(const literal& order) {
        if (order.kind != literal::type::boolean)
            return fail("The fortran_order is not True or False");
        fortran_ = order.flag;
        return true;
    }

    bool array_shape(const literal& shape) {
        const char* const not_sizes = "The shape is not a tuple of sizes";
        if (shape.kind != literal::type::tuple) return fail(not_sizes);
        if (shape.items.empty()) return fail("The array has no axes");
        std::uint64_t bytes = static_cast<std::uint64_t>(type_.size);
        bool empty = false;
        for (const literal& size : shape.items) {
            if (size.kind != literal::type::integer ||
                (size.negative && (size.number != 0 || size.beyond_64_bits)))
                return fail(not_sizes);
            if (size.beyond_64_bits) return fail("A size of the shape does not fit 64 bits");
            // Each index + 1 must be a coordinate.
            if (size.number > INT_MAX) return too_large("The array is too large");
            empty = empty || size.number == 0;
            if (size.number != 0 && bytes > (std::uint64_t{1} << 62) / size.number)
                bytes = std::uint64_t{1} << 63;
            else
                bytes *= size.number;
            shape_.push_back(static_cast<std::uint32_t>(size.number));
        }
        if (!empty && bytes > std::uint64_t{1} << 62) return too_large("The array is too large");
        return true;
    }

    std::uint64_t element_count() const {
        std::uint64_t n = 1;
        for (std::uint32_t size : shape_) n *= size;
        return n;
    }

    // The elements, a buffer at a time: each(bytes, count) for each buffer
    // of count elements.
    template <class Each>
    bool data(Each&& each) {
        const std::size_t size = static_cast<std::size_t>(type_.size);
        std::vector<unsigned char> buffer(64 * 1024);
        std::uint64_t left = element_count();
        while (left > 0) {
            const std::size_t count = std::min<std::uint64_t>(left, buffer.size() / size);
            if (in_.read(buffer.data(), count * size) < count * size)
                return fail("The file ends before the last element of the array");
            each(buffer.data(), count);
            left -= count;
        }
        return true;
    }

    void scan(const unsigned char* p, std::size_t count, element_cubes& elements) const {
        const bool big = type_.big_endian;
        auto each = [&](auto in_set, std::size_t size) { elements.take(p, count, size, in_set); };
        if (type_.kind != 'f') {
            // Zero in either byte order is all bytes zero.
            switch (type_.size) {
            case 1: return each([](const unsigned char* q) { return q[0] != 0; }, 1);
            case 2:
                return each([](const unsigned char* q) { return bits_of<2>(q, false) != 0; }, 2);
            case 4:
                return each([](const unsigned char* q) { return bits_of<4>(q, false) != 0; }, 4);
            default:
                return each([](const unsigned char* q) { return bits_of<8>(q, false) != 0; }, 8);
            }
        }
        switch (type_.size) {
        case 2:
            return each(
                [big](const unsigned char* q) { return float_in_set<2>(bits_of<2>(q, big)); }, 2);
        case 4:
            return each(
                [big](const unsigned char* q) { return float_in_set<4>(bits_of<4>(q, big)); }, 4);
        default:
            return each(
                [big](const unsigned char* q) { return float_in_set<8>(bits_of<8>(q, big)); }, 8);
        }
    }

    byte_reader in_;
    element_type type_;
    bool fortran_ = false;
    std::vector<std::uint32_t> shape_;
    std::string fault_;
    vormel::refusal_kind fault_kind_ = vormel::refusal_kind::unreadable_input;
};

}  // namespace

vormel::result<vormel::cellset> grid_file::read_npy(std::istream& in) {
    npy_decoder decoder(in);
    vormel::cellset cubes;
    if (decoder.read(cubes)) return cubes;
    return refuse(decoder.fault_kind(), "NumPy array", decoder.fault());
}

vormel::result<vormel::value_grid> grid_file::read_npy_values(std::istream& in) {
    vormel::value_grid values;
    npy_decoder decoder(in);
    if (decoder.read_values(values)) return values;
    return refuse(decoder.fault_kind(), "NumPy array", decoder.fault());
}

vormel::result<grid_file::npy_layout> grid_file::read_npy_layout(std::istream& in, bool as_values) {
    npy_layout layout;
    npy_decoder decoder(in);
    if (decoder.read_layout(layout, as_values)) return layout;
    return refuse(decoder.fault_kind(), "NumPy array", decoder.fault());
}

}  // namespace vormel
