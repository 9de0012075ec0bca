// Writing a set in the representable form and, for a closed set, in the
// cubical form: the closed cubes of its maximal cells.

#include <charconv>
#include <cstddef>
#include <iostream>

#include "vrxrepresentableset.h"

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

// One axis as written: (k) or (k,k+1), [k] or [k,k+1].
void write_axis(text_out& out, int k, bool single, char open, char close) {
    out << open << static_cast<long long>(k);
    if (!single) out << ',' << static_cast<long long>(k) + 1;
    out << close;
}

// One cell in the text form, with the brackets of its form.
void write_cell(text_out& text, const VRXelementarycell& c, char open, char close) {
    for (int i = 0; i < c.embedding; ++i) {
        if (i > 0) text << " x ";
        write_axis(text, c.coordinate[i], c.singlepoint[i], open, close);
    }
}

}  // namespace

void VRXrepresentableset::write(std::ostream& out, int form) const {
    if (form == 0) return write(out, VRXsetform::representable);
    if (form == 1) return write(out, VRXsetform::cubical);
}

void VRXrepresentableset::write(std::ostream& out, VRXsetform form) const {
    if (form == VRXsetform::cubical) {
        const std::optional<VRXrepresentableset> cubes = get_cubes();
        if (!cubes) {
            std::cout << "ERROR" << std::endl;
            return;
        }
        return cubes->write_cubes(out);
    }
    text_out text(out);
    text << "Type of set : R\n"
         << "Space Dimension : " << static_cast<long long>(embedding) << '\n'
         << "; Number of elementary cell : " << static_cast<long long>(get_numberelemcell())
         << '\n';
    cells.visit([&](const VRXelementarycell& c) {
        write_cell(text, c, '(', ')');
        text << '\n';
    });
}

// The cubes follow the count line, each after a line end: the text ends on
// the last cube.
void VRXrepresentableset::write_cubes(std::ostream& out) const {
    text_out text(out);
    text << "Type of set : C\n"
         << "Space Dimension : " << static_cast<long long>(embedding) << '\n'
         << "; Number of elements : " << static_cast<long long>(get_numberelemcell());
    cells.visit([&](const VRXelementarycell& c) {
        text << '\n';
        write_cell(text, c, '[', ']');
    });
}

std::ostream& operator<<(std::ostream& out, const VRXrepresentableset& set) {
    set.write(out, 0);
    return out;
}
