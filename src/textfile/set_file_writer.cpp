// Writing a set in the representable form and the cubes of the cubical form.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "set_files.h"

namespace vormel {
namespace {

// Output of the set writer, gathered into large blocks: the bytes are those of
// writing piece by piece, without a flush per line. The blocks go to a stream,
// or onto the end of a string (a part of the text made by one thread).
class text_out {
public:
    explicit text_out(std::ostream& out) : out_(&out) {}
    explicit text_out(std::string& into) : into_(&into) {}
    text_out(const text_out&) = delete;
    text_out& operator=(const text_out&) = delete;
    ~text_out() {
        drain();
        if (out_) out_->flush();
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

    // Everything so far handed on, before other text follows it.
    void drain() {
        if (out_)
            out_->write(buffer_, static_cast<std::streamsize>(size_));
        else
            into_->append(buffer_, size_);
        size_ = 0;
    }

private:
    void put(char c) {
        if (size_ == sizeof buffer_) drain();
        buffer_[size_++] = c;
    }

    std::ostream* out_ = nullptr;
    std::string* into_ = nullptr;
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

// A layer is written in parts of about this many cells when there are
// threads to share them.
constexpr std::size_t part_cells = std::size_t{1} << 15;

// The cells of each layer, each written by put(text, open, row); with more
// than one thread, a large layer in parts cut at cells of its largest block,
// each part its stretch of the cell order.
template <class Put>
void write_layers(text_out& text, std::ostream& out, const cellset& x, thread_count threads,
                  Put put) {
    for (int d = 0; d <= x.top(); ++d) {
        const std::size_t cells = x.count(d);
        if (threads == thread_count::one() || cells < 2 * part_cells) {
            x.visit(d, [&](const axes& open, const std::uint32_t* row) { put(text, open, row); });
            continue;
        }
        const std::vector<block>& blocks = x.at(d).blocks;
        const block& largest = *std::max_element(
            blocks.begin(), blocks.end(),
            [](const block& a, const block& b) { return a.rows < b.rows; });
        const std::size_t parts = (cells + part_cells - 1) / part_cells;
        std::vector<std::vector<std::size_t>> cuts{std::vector<std::size_t>(blocks.size(), 0)};
        for (std::size_t j = 1; j < parts; ++j)
            cuts.push_back(x.cut_before(d, largest.open, largest.row(j * largest.rows / parts,
                                                                       x.embedding)));
        cuts.emplace_back();
        for (const block& b : blocks) cuts.back().push_back(b.rows);
        text.drain();
        write_parts(out, parts, threads, [&](std::size_t part, std::string& into) {
            text_out piece(into);
            x.visit(d, cuts[part], cuts[part + 1],
                    [&](const axes& open, const std::uint32_t* row) { put(piece, open, row); });
        });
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

void write_representable(std::ostream& out, const cellset& x, thread_count threads) {
    text_out text(out);
    text << "Type of set : R\n"
         << "Space Dimension : " << static_cast<long long>(x.embedding) << '\n'
         << "; Number of elementary cell : " << static_cast<long long>(x.size()) << '\n';
    write_layers(text, out, x, threads,
                 [n = x.embedding](text_out& to, const axes& open, const std::uint32_t* row) {
                     write_row(to, open, row, n, '(', ')');
                     to << '\n';
                 });
}

// The cubes follow the count line, each after a line end: the text ends on
// the last cube.
void write_cubes(std::ostream& out, const cellset& cubes, thread_count threads) {
    text_out text(out);
    text << "Type of set : C\n"
         << "Space Dimension : " << static_cast<long long>(cubes.embedding) << '\n'
         << "; Number of elements : " << static_cast<long long>(cubes.size());
    write_layers(text, out, cubes, threads,
                 [n = cubes.embedding](text_out& to, const axes& open, const std::uint32_t* row) {
                     to << '\n';
                     write_row(to, open, row, n, '[', ']');
                 });
}

}  // namespace vormel
