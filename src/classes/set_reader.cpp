// Reading a set: a set file in the representable form, or in the cubical
// form replaced by its closed hull, with the reader's error reports; or a
// picture or an array, whose pixels or elements are closed unit cubes.

#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>
#include <streambuf>
#include <vector>

#include "jxtextfile.h"
#include "vrxflatcells.h"
#include "vrxgridfile.h"
#include "vrxhulllimits.h"
#include "vrxrepresentableset.h"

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

// Replaces cells, closed unit cubes, by all their faces; false after the
// line of a refusal.
bool with_faces(VRXflatcells& cells, const char* what) {
    VRXflatcells hull;
    if (!VRXhulllimits::hull_within(cells, VRXflatcells::direction::faces, what, hull))
        return false;
    cells = std::move(hull);
    return true;
}

void read_error(int line, const char* explanation) {
    std::cout << " -!- Error in line " << line << "." << std::endl;
    std::cout << explanation << std::endl;
}

const char* const error_type_phrase =
    " -!- Before anything else, we need to know the type of the set.";
const char* const error_type_letter = " -!- The type of the set is not valid.";
const char* const error_dimension_phrase =
    " -!- The input file need to precise the space dimension.";
const char* const error_dimension = " -!- The space dimension is not valid.";
const char* const error_bracket = " -!- We should have a coordinate '[' here.";
const char* const error_coordinate = " -!- The coordinate is not ok.";

bool fits_int(long v) { return v >= INT_MIN && v <= INT_MAX; }

// The cells of a set file, read one axis at a time so that memory follows
// the input, whatever embedding number the header declares.
class cell_reader {
public:
    cell_reader(JXtextfile& scan, int n, char open, char close)
        : scan_(scan), n_(n), open_(open), close_(close) {}

    // Reads every cell to the end of the input; false after an error report.
    bool read_all() {
        std::vector<VRXflatcells::key> row;
        while (scan_.checkchar() != -1) {
            row.clear();
            for (int i = 0; i < n_; ++i) {
                VRXflatcells::key axis = 0;
                if (!read_axis(axis)) return false;
                row.push_back(axis);
                if (i < n_ - 1) {
                    if (scan_.checkchar() != 'x') return fail(error_coordinate);
                    scan_.readchar();
                }
            }
            // The layers are made with the first cell: none for an empty file,
            // whatever its header declares.
            if (!cells_) cells_.reset(new VRXflatcells(n_));
            cells_->push_row(row.data());
        }
        return true;
    }

    // The cells read, sorted and without repeats.
    VRXflatcells cells() {
        cells_->normalize();
        return std::move(*cells_);
    }

    bool empty() const { return !cells_; }

private:
    bool read_axis(VRXflatcells::key& axis) {
        if (scan_.checkchar() != open_) return fail(error_bracket);
        scan_.readchar();
        const long a = scan_.readnumber(0, 1);
        if (!fits_int(a)) return fail(error_coordinate);
        if (scan_.checkchar() == ',') {
            const long b = scan_.readnumber(0, 1);
            // The upper end must be a + 1 and fit in 32 bits as well.
            if (b != a + 1 || !fits_int(b)) return fail(error_coordinate);
            axis = VRXflatcells::interval(static_cast<int>(a));
        } else {
            axis = VRXflatcells::point(static_cast<int>(a));
        }
        if (scan_.checkchar() != close_) return fail(error_coordinate);
        scan_.readchar();
        return true;
    }

    bool fail(const char* explanation) {
        read_error(scan_.linenumber(), explanation);
        return false;
    }

    JXtextfile& scan_;
    int n_;
    char open_, close_;
    std::unique_ptr<VRXflatcells> cells_;
};

}  // namespace

void VRXrepresentableset::read(std::istream& in) {
    lookahead input(in.good() ? in.rdbuf() : nullptr);
    std::istream stream(&input);
    const VRXgridfile::kind kind = VRXgridfile::sniff(input.first(), input.available());
    if (kind != VRXgridfile::kind::text) {
        VRXflatcells cubes;
        if (!VRXgridfile::read(stream, kind, cubes)) return;
        const char* what = kind == VRXgridfile::kind::npy ? "read the array with all its faces"
                                                          : "read the picture with all its faces";
        if (!with_faces(cubes, what)) return;
        *this = VRXrepresentableset(cubes);
        return;
    }

    JXtextfile scan(stream);
    if (scan.readphrase("Type of set :") != 0)
        return read_error(scan.linenumber(), error_type_phrase);
    const int type = scan.checkchar();
    const bool cubical = type == 'C' || type == 'c';
    if (!cubical && type != 'R' && type != 'r')
        return read_error(scan.linenumber(), error_type_letter);
    scan.readchar();
    if (scan.readphrase("Space Dimension") != 0)
        return read_error(scan.linenumber(), error_dimension_phrase);
    const long n = scan.readnumber(0, 1);
    if (n < 1 || n > INT_MAX) return read_error(scan.linenumber(), error_dimension);

    cell_reader reader(scan, static_cast<int>(n), cubical ? '[' : '(', cubical ? ']' : ')');
    if (!reader.read_all()) return;
    if (reader.empty()) {
        *this = VRXrepresentableset(static_cast<int>(n));
        return;
    }
    VRXflatcells cells = reader.cells();
    // Each cube stands for all its faces.
    if (cubical && !with_faces(cells, "read the cubical set with all its faces")) return;
    *this = VRXrepresentableset(cells);
}

std::istream& operator>>(std::istream& in, VRXrepresentableset& set) {
    set.read(in);
    return in;
}
