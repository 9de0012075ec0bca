// Writing a set in the representable form and the cubes of the cubical form.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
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
constexpr std::size_t part_cells = std::size_t{1} << 13;

// Where the parts of layer d begin, for each block the first row of each part,
// and where the last ends. Every block's rows are cut every part_cells rows:
// the blocks follow one another in the cell order as often as they
// interleave, so that cuts taken from one block alone could leave another
// whole in one part. Between two of the cells cut at, each block has at most
// part_cells rows.
std::vector<std::vector<std::size_t>> cuts_of(const cellset& x, int d) {
    const std::vector<block>& blocks = x.at(d).blocks;
    const int n = x.embedding;
    std::vector<std::pair<const block*, const std::uint32_t*>> at;
    for (const block& b : blocks)
        for (std::size_t r = part_cells; r < b.rows; r += part_cells)
            at.emplace_back(&b, b.row(r, n));
    std::sort(at.begin(), at.end(), [n](const auto& p, const auto& q) {
        return cellset::before(p.first->open, p.second, q.first->open, q.second, n);
    });
    std::vector<std::vector<std::size_t>> cuts{std::vector<std::size_t>(blocks.size(), 0)};
    for (const auto& [b, row] : at) cuts.push_back(x.cut_before(d, b->open, row));
    cuts.emplace_back();
    for (const block& b : blocks) cuts.back().push_back(b.rows);
    return cuts;
}

// The cells of each layer, each written by put(text, open, row); with more
// than one thread, a large layer in parts, each part its stretch of the cell
// order.
template <class Put>
void write_layers(text_out& text, std::ostream& out, const cellset& x, thread_count threads,
                  Put put) {
    for (int d = 0; d <= x.top(); ++d) {
        if (threads == thread_count::one() || x.count(d) < 2 * part_cells) {
            x.visit(d, [&](const axes& open, const std::uint32_t* row) { put(text, open, row); });
            continue;
        }
        const std::vector<std::vector<std::size_t>> cuts = cuts_of(x, d);
        const std::size_t parts = cuts.size() - 1;
        text.drain();
        write_parts(out, parts, threads, [&](std::size_t part, std::string& into) {
            text_out piece(into);
            x.visit(d, cuts[part], cuts[part + 1],
                    [&](const axes& open, const std::uint32_t* row) { put(piece, open, row); });
        });
    }
}

}  // namespace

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
