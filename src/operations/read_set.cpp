// Reading a set: a set file in the representable form, or in the cubical
// form replaced by its closed hull; or a picture or an array, whose pixels or
// elements are closed unit cubes.

#include <algorithm>
#include <istream>
#include <streambuf>
#include <utility>

#include "grid_file.h"
#include "hull_limits.h"
#include "operations.h"
#include "set_files.h"

namespace vormel {
namespace {

// An input whose first bytes can be looked at before any reader starts on
// it: a picture or an array is told from a set file by its first bytes, and
// whichever reader follows reads from the first byte on. The bytes pass
// through a buffer of its own; an input that cannot be read (a directory,
// say) ends where it fails, as the scanner takes it.
class lookahead : public std::streambuf {
public:
    explicit lookahead(std::streambuf* source) : source_(source) { fill(); }

    const unsigned char* first() const { return reinterpret_cast<const unsigned char*>(eback()); }
    std::size_t available() const { return static_cast<std::size_t>(egptr() - eback()); }

protected:
    int_type underflow() override {
        if (gptr() == egptr() && !fill()) return traits_type::eof();
        return traits_type::to_int_type(*gptr());
    }

private:
    bool fill() {
        std::streamsize got = 0;
        if (source_ != nullptr) {
            try {
                got = source_->sgetn(buffer_, sizeof buffer_);
            } catch (...) {
                source_ = nullptr;
            }
        }
        setg(buffer_, buffer_, buffer_ + std::max<std::streamsize>(got, 0));
        return got > 0;
    }

    std::streambuf* source_;
    char buffer_[1 << 16];
};

// Cells, closed unit cubes, with all their faces.
result<cellset> with_faces(result<cellset> cubes, const char* what, thread_count threads) {
    if (!cubes) return cubes;
    return hull_within_limits(*cubes, direction::faces, what, refusal_kind::input_too_large,
                              threads);
}

}  // namespace

result<cellset> read_set(std::istream& in, thread_count threads) {
    return read_set(in, grid_file::read, threads);
}

result<cellset> read_set(std::istream& in, const grid_cubes_reader& cubes,
                         thread_count threads) {
    lookahead input(in.good() ? in.rdbuf() : nullptr);
    std::istream stream(&input);
    const grid_file::kind kind = grid_file::sniff(input.first(), input.available());
    if (kind != grid_file::kind::text)
        return with_faces(cubes(stream, kind), kind == grid_file::kind::npy
                                                   ? "read the array with all its faces"
                                                   : "read the picture with all its faces",
                          threads);
    result<set_text> text = read_set_text(stream, threads);
    if (!text) return text.why();
    // Each cube stands for all its faces.
    if (text->form == text_form::cubical && !text->cells.empty())
        return with_faces(std::move(text->cells), "read the cubical set with all its faces",
                          threads);
    return std::move(text->cells);
}

}  // namespace vormel
