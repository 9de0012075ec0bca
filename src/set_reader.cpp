// Reading a set file: the representable form, and the cubical form replaced
// by its closed hull; the reader's error reports.

#include <climits>
#include <iostream>
#include <memory>
#include <vector>

#include "jxtextfile.h"
#include "vrxflatcells.h"
#include "vrxhulllimits.h"
#include "vrxrepresentableset.h"

namespace {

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
    JXtextfile scan(in);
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
    VRXflatcells flat = reader.cells();
    if (cubical) {
        // Each cube stands for all its faces.
        VRXflatcells hull;
        if (!VRXhulllimits::hull_within(flat, VRXflatcells::direction::faces,
                                        "read the cubical set with all its faces", hull))
            return;
        flat = std::move(hull);
    }
    *this = VRXrepresentableset(flat);
}

std::istream& operator>>(std::istream& in, VRXrepresentableset& set) {
    set.read(in);
    return in;
}
