// Writing a set in the representable form and the cubes of the cubical form.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "set_files.h"

namespace vormel {
namespace {

// Output of the set writer, gathered into large blocks: the bytes are those of
// writing piece by piece, without a flush per line.
class text_out {
public:
    explicit text_out(std::ostream& out) : out_(out) {}
    text_out(const text_out&) = delete;
    text_out& operator=(const text_out&) = delete;
    ~text_out() {
        drain();
        out_.flush();
    }

    text_out& operator<<(const char* text) {
        for (; *text; ++text) put(*text);
        return *this;
    }
    text_out& operator<<(char c) {
        put(c);
        return *this;
    }
    text_out& operator<<(long long value) {
        if (size_ + 24 > sizeof buffer_) drain();
        size_ = static_cast<std::size_t>(
            std::to_chars(buffer_ + size_, buffer_ + sizeof buffer_, value).ptr - buffer_);
        return *this;
    }

    // At least `bytes` free bytes at the end of the text, to be filled and
    // then handed back with used().
    char* room(std::size_t bytes) {
        if (size_ + bytes > sizeof buffer_) drain();
        return buffer_ + size_;
    }
    void used(const char* end) { size_ = static_cast<std::size_t>(end - buffer_); }

private:
    void put(char c) {
        if (size_ == sizeof buffer_) drain();
        buffer_[size_++] = c;
    }
    void drain() {
        out_.write(buffer_, static_cast<std::streamsize>(size_));
        size_ = 0;
    }

    std::ostream& out_;
    char buffer_[1 << 16];
    std::size_t size_ = 0;
};

// One cell in the text form, axes joined by " x ".
void write_row(text_out& text, const axes& open, const std::uint32_t* row, int n, char opening,
               char closing) {
    for (int i = 0; i < n; ++i) {
        char* at = text.room(3 + axis_text_size);
        if (i > 0) {
            std::memcpy(at, " x ", 3);
            at += 3;
        }
        text.used(
            put_axis(at, cellset::unbiased(row[i]), cellset::is_open(open, i), opening, closing));
    }
}

}  // namespace

char* put_axis(char* at, int k, bool open, char opening, char closing) {
    *at++ = opening;
    at = std::to_chars(at, at + 11, k).ptr;
    if (open) {
        *at++ = ',';
        at = std::to_chars(at, at + 11, static_cast<long long>(k) + 1).ptr;
    }
    *at++ = closing;
    return at;
}

void write_representable(std::ostream& out, const cellset& x) {
    text_out text(out);
    text << "Type of set : R\n"
         << "Space Dimension : " << static_cast<long long>(x.embedding) << '\n'
         << "; Number of elementary cell : " << static_cast<long long>(x.size()) << '\n';
    for (int d = 0; d <= x.top(); ++d)
        x.visit(d, [&](const axes& open, const std::uint32_t* row) {
            write_row(text, open, row, x.embedding, '(', ')');
            text << '\n';
        });
}

// The cubes follow the count line, each after a line end: the text ends on
// the last cube.
void write_cubes(std::ostream& out, const cellset& cubes) {
    text_out text(out);
    text << "Type of set : C\n"
         << "Space Dimension : " << static_cast<long long>(cubes.embedding) << '\n'
         << "; Number of elements : " << static_cast<long long>(cubes.size());
    for (int d = 0; d <= cubes.top(); ++d)
        cubes.visit(d, [&](const axes& open, const std::uint32_t* row) {
            text << '\n';
            write_row(text, open, row, cubes.embedding, '[', ']');
        });
}

}  // namespace vormel
