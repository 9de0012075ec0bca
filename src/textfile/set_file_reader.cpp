// Reading a set file in either text form, with the reader's error reports.

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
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

// A stretch of text in memory as a stream buffer, which tells how far its
// scanner has read: the scanner's lookahead is the last character handed out.
class text_piece : public std::streambuf {
public:
    text_piece(const char* begin, const char* end) {
        char* from = const_cast<char*>(begin);
        setg(from, from, const_cast<char*>(end));
    }
    std::size_t size() const { return static_cast<std::size_t>(egptr() - eback()); }
    // Where the lookahead character of a scanner on the piece stands.
    std::size_t lookahead(const JXtextfile& scan) const {
        return scan.curchar < 0 ? size() : static_cast<std::size_t>(gptr() - eback()) - 1;
    }
};

// How the reading of a piece of the cells' text ended. Positions are within
// the piece.
struct piece_end {
    std::size_t first = 0;  // the first character of its first cell, or of what follows
    std::size_t stop = 0;   // the first character of the first cell it left unread
    bool at_end = false;    // the scanner met the end of the text
};

// An error of the cells' text: its line and what is wrong; none without an
// explanation.
struct read_fault {
    int line = 0;
    const char* explanation = nullptr;
};

// The cells of a set file, read one axis at a time so that memory follows
// the input, whatever embedding number the header declares.
class cell_reader {
public:
    cell_reader(JXtextfile& scan, int n, char open, char close)
        : scan_(scan), n_(n), open_(open), close_(close) {}

    // Reads the cells that begin before `limit`, a position in `text`, the
    // piece the scanner reads; an error met is kept, its line counted from
    // the piece's first one (fault()).
    piece_end read_before(const text_piece& text, std::size_t limit) {
        piece_end end;
        std::vector<key> row;
        for (bool first = true;; first = false) {
            const int c = scan_.checkchar();
            const std::size_t at = text.lookahead(scan_);
            if (first) end.first = at;
            end.stop = at;
            if (c == -1 || at >= limit) break;
            if (!read_cell(row)) break;
        }
        end.at_end = scan_.curchar < 0;
        return end;
    }
    // The error met, if any.
    const read_fault& fault() const { return fault_; }

    // Reads every cell to the end of the input; the report of the first
    // error, if any.
    std::optional<refusal> read_all() {
        std::vector<key> row;
        while (scan_.checkchar() != -1)
            if (!read_cell(row)) return read_error(fault_.line, fault_.explanation);
        return std::nullopt;
    }

    // The cells read, sorted and without repeats.
    cellset cells() {
        if (!cells_) return cellset(n_);
        cells_->normalize();
        return std::move(*cells_);
    }

private:
    // One cell, into the set; false on an error.
    bool read_cell(std::vector<key>& row) {
        row.clear();
        for (int i = 0; i < n_; ++i) {
            key axis = 0;
            if (!read_axis(axis)) return false;
            row.push_back(axis);
            if (i < n_ - 1) {
                if (scan_.checkchar() != 'x') return fail(error_coordinate), false;
                scan_.readchar();
            }
        }
        // The layers are made with the first cell: none for an empty file,
        // whatever its header declares.
        if (!cells_) cells_.reset(new cellset(n_));
        cells_->push_row(row.data());
        return true;
    }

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

    void fail(const char* explanation) { fault_ = {scan_.linenumber(), explanation}; }

    JXtextfile& scan_;
    int n_;
    char open_, close_;
    std::unique_ptr<cellset> cells_;
    read_fault fault_;
};

// The cells' text is read over threads a window at a time, each window cut
// after a line end into pieces, each piece cut after a line end as well and
// read by a scanner of its own, as if a cell began there. Read so, a piece
// is the text read on one thread from the same place on only when the cell
// before it ends before it: the pieces are taken in order, each checked to
// begin where the one before stopped, and one that does not is read again
// from there. A cell reaching past the end of the window is left for the
// next one. The first error in the file is so the first met in a piece taken.
//
// The pieces start small, so that a small file is read in parallel as
// well, and grow to this size.
constexpr std::size_t largest_piece = std::size_t{1} << 21;
constexpr std::size_t first_piece = std::size_t{1} << 12;

struct read_piece {
    piece_end end;
    read_fault fault;              // its line counted from the piece's first one
    std::optional<cellset> cells;  // sorted
};

// The cells of the piece of `text` (of `size` bytes) from `start` that begin
// before `limit`.
read_piece read_from(const char* text, std::size_t size, std::size_t start, std::size_t limit,
                     int n, char open, char close) {
    text_piece piece(text + start, text + size);
    std::istream in(&piece);
    JXtextfile scan(in);
    cell_reader reader(scan, n, open, close);
    read_piece read;
    read.end = reader.read_before(piece, limit - std::min(limit, start));
    read.end.first += start;
    read.end.stop += start;
    read.fault = reader.fault();
    read.cells = reader.cells();
    return read;
}

// Fills `window` from the input up to `want` bytes; false once the input
// has ended. An input that fails as it is read ends there, as the scanner
// takes it.
bool fill(std::istream& in, std::string& window, std::size_t want) {
    std::streambuf* source = in.rdbuf();
    while (window.size() < want) {
        const std::size_t had = window.size();
        window.resize(want);
        std::streamsize got = 0;
        try {
            got = source ? source->sgetn(&window[had], static_cast<std::streamsize>(want - had)) : 0;
        } catch (...) {
            got = 0;
        }
        window.resize(had + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
        if (got <= 0) {
            in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
            return false;
        }
    }
    return true;
}

// Reads the pieces of `window` from `starts` on the threads, and meanwhile
// fills `next` up to `want` bytes on this one; whether the input goes on.
bool read_while_filling(std::vector<read_piece>& read, const std::string& window,
                        std::size_t cut, const std::vector<std::size_t>& starts, int n, char open,
                        char close, thread_count threads, std::istream& in, std::string& next,
                        std::size_t want) {
    const auto read_all = [&] {
        run_parts(read.size(), threads, [&](std::size_t k) {
            read[k] = read_from(window.data(), cut, starts[k], starts[k + 1], n, open, close);
        });
    };
    std::exception_ptr failed;
    std::thread reader;
    try {
        reader = std::thread([&] {
            try {
                read_all();
            } catch (...) {
                failed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: one after the other.
        read_all();
    }
    bool more = false;
    std::exception_ptr filling;
    try {
        more = fill(in, next, want);
    } catch (...) {
        filling = std::current_exception();
    }
    if (reader.joinable()) reader.join();
    if (failed) std::rethrow_exception(failed);
    if (filling) std::rethrow_exception(filling);
    return more;
}

// The cells after the header, read over the threads: `lookahead`, the
// character the header's scanner stopped at, is their first, `line` its line.
// The next window is read from the input while the pieces of one are read.
result<cellset> read_cells(std::istream& in, int lookahead, int line, int n, char open,
                           char close, thread_count threads) {
    std::vector<cellset> parts;
    std::string window(1, static_cast<char>(lookahead)), next;
    long long lines_before = line;  // the line of the window's first character
    std::size_t piece = first_piece;
    bool more = fill(in, window, window.size() + piece * threads.value());
    for (;;) {
        // The window ends after its last line end, the rest left for the next.
        std::size_t cut = window.size();
        while (more) {
            const std::size_t last = window.rfind('\n');
            if (last != std::string::npos) {
                cut = last + 1;
                break;
            }
            more = fill(in, window, 2 * window.size() + piece * threads.value());
            cut = window.size();
        }
        // Where the pieces start: after the first line end past an even share.
        std::vector<std::size_t> starts{0};
        for (std::size_t k = 1; k < threads.value(); ++k) {
            const std::size_t at = window.find('\n', std::max(starts.back(), cut * k / threads.value()));
            if (at == std::string::npos || at + 1 >= cut) break;
            if (at + 1 > starts.back()) starts.push_back(at + 1);
        }
        starts.push_back(cut);
        const std::size_t pieces = starts.size() - 1;
        std::vector<read_piece> read(pieces);
        piece = std::min(2 * piece, largest_piece);
        // The text after the cut begins the next window.
        next.assign(window, cut, std::string::npos);
        bool next_more = false;
        if (more)
            next_more = read_while_filling(read, window, cut, starts, n, open, close, threads, in,
                                           next, next.size() + piece * threads.value());
        else
            run_parts(pieces, threads, [&](std::size_t k) {
                read[k] = read_from(window.data(), cut, starts[k], starts[k + 1], n, open, close);
            });
        // The pieces taken in order; `at`, where the one before stopped.
        std::size_t at = 0, carry = cut;
        for (std::size_t k = 0; k < pieces; ++k) {
            std::size_t start = starts[k];
            if (read[k].end.first != at) {
                read[k] = read_from(window.data(), cut, at, starts[k + 1], n, open, close);
                start = at;
            }
            const read_piece& r = read[k];
            if (r.end.at_end && more && r.fault.explanation) {
                // The cell at stop reaches past the window.
                carry = r.end.stop;
                parts.push_back(std::move(*read[k].cells));
                break;
            }
            if (r.fault.explanation) {
                // The piece's first line is the line of its start.
                const long long line =
                    lines_before + std::count(window.data(), window.data() + start, '\n');
                return read_error(static_cast<int>(line - 1 + r.fault.line), r.fault.explanation);
            }
            parts.push_back(std::move(*read[k].cells));
            at = r.end.stop;
        }
        if (!more) break;
        lines_before += std::count(window.data(), window.data() + carry, '\n');
        if (carry < cut) next.insert(0, window, carry, cut - carry);
        window.swap(next);
        more = next_more;
    }
    return union_of(std::move(parts), n, threads);
}

}  // namespace

result<set_text> read_set_text(std::istream& in, thread_count threads) {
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

    const text_form form = cubical ? text_form::cubical : text_form::representable;
    const char open = cubical ? '[' : '(', close = cubical ? ']' : ')';
    // The first character of the cells, looked at already.
    const int lookahead = scan.checkchar();
    if (threads != thread_count::one() && lookahead != -1) {
        result<cellset> cells =
            read_cells(in, lookahead, scan.linenumber(), static_cast<int>(n), open, close, threads);
        if (!cells) return cells.why();
        return set_text{form, std::move(*cells)};
    }
    cell_reader reader(scan, static_cast<int>(n), open, close);
    if (std::optional<refusal> error = reader.read_all()) return std::move(*error);
    return set_text{form, reader.cells()};
}

}  // namespace vormel
