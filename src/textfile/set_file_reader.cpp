// Reading a set file in either text form, with the reader's error reports.

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jxtextfile.h"
#include "set_files.h"

namespace vormel {
namespace {

// The reader's report: where, then what, each line marked.
refusal read_error(int line, const char* explanation) {
    return {refusal_kind::unreadable_input,
            "Error in line " + std::to_string(line) + ".\n" + explanation, framing::marked};
}

const char* const error_type_phrase = "Before anything else, we need to know the type of the set.";
const char* const error_type_letter = "The type of the set is not valid.";
const char* const error_dimension_phrase = "The input file need to precise the space dimension.";
const char* const error_dimension = "The space dimension is not valid.";
const char* const error_bracket = "We should have a coordinate '[' here.";
const char* const error_coordinate = "The coordinate is not ok.";

bool fits_int(long v) { return v >= INT_MIN && v <= INT_MAX; }

// The cells of a set file, read one axis at a time so that memory follows
// the input, whatever embedding number the header declares.
class cell_reader {
public:
    cell_reader(JXtextfile& scan, int n, char open, char close)
        : scan_(scan), n_(n), open_(open), close_(close) {}

    // Reads every cell to the end of the input; the report of the first
    // error, if any.
    std::optional<refusal> read_all() {
        std::vector<key> row;
        while (scan_.checkchar() != -1) {
            row.clear();
            for (int i = 0; i < n_; ++i) {
                key axis = 0;
                if (!read_axis(axis)) return error_;
                row.push_back(axis);
                if (i < n_ - 1) {
                    if (scan_.checkchar() != 'x') return fail(error_coordinate);
                    scan_.readchar();
                }
            }
            // The layers are made with the first cell: none for an empty file,
            // whatever its header declares.
            if (!cells_) cells_.reset(new cellset(n_));
            cells_->push_row(row.data());
        }
        return std::nullopt;
    }

    // The cells read, sorted and without repeats.
    cellset cells() {
        if (!cells_) return cellset(n_);
        cells_->normalize();
        return std::move(*cells_);
    }

private:
    bool read_axis(key& axis) {
        if (scan_.checkchar() != open_) return fail(error_bracket), false;
        scan_.readchar();
        const long a = scan_.readnumber(0, 1);
        if (!fits_int(a)) return fail(error_coordinate), false;
        if (scan_.checkchar() == ',') {
            const long b = scan_.readnumber(0, 1);
            // The upper end must be a + 1 and fit in 32 bits as well.
            if (b != a + 1 || !fits_int(b)) return fail(error_coordinate), false;
            axis = cellset::interval(static_cast<int>(a));
        } else {
            axis = cellset::point(static_cast<int>(a));
        }
        if (scan_.checkchar() != close_) return fail(error_coordinate), false;
        scan_.readchar();
        return true;
    }

    std::optional<refusal> fail(const char* explanation) {
        error_ = read_error(scan_.linenumber(), explanation);
        return error_;
    }

    JXtextfile& scan_;
    int n_;
    char open_, close_;
    std::unique_ptr<cellset> cells_;
    std::optional<refusal> error_;
};

}  // namespace

result<set_text> read_set_text(std::istream& in) {
    JXtextfile scan(in);
    std::string mismatch;
    // A phrase that is not there: the scanner's line, then the report.
    const auto missing = [&](const char* explanation) {
        refusal r = read_error(scan.linenumber(), explanation);
        r.put_above(mismatch);
        return r;
    };
    if (scan.matchphrase("Type of set :", mismatch) != 0) return missing(error_type_phrase);
    const int type = scan.checkchar();
    const bool cubical = type == 'C' || type == 'c';
    if (!cubical && type != 'R' && type != 'r')
        return read_error(scan.linenumber(), error_type_letter);
    scan.readchar();
    if (scan.matchphrase("Space Dimension", mismatch) != 0) return missing(error_dimension_phrase);
    const long n = scan.readnumber(0, 1);
    if (n < 1 || n > INT_MAX) return read_error(scan.linenumber(), error_dimension);

    cell_reader reader(scan, static_cast<int>(n), cubical ? '[' : '(', cubical ? ']' : ')');
    if (std::optional<refusal> error = reader.read_all()) return std::move(*error);
    return set_text{cubical ? text_form::cubical : text_form::representable, reader.cells()};
}

}  // namespace vormel
