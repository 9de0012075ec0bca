// The sets of the Python module on the working form of a set, and their
// operations on the engine's free functions. A refusal of the engine becomes
// `refused`: its exception by its kind, its message the sentences alone.

#include "set_value.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <utility>

#include "array_cubes.h"
#include "cellset.h"
#include "element_values.h"
#include "grid_file.h"
#include "homology.h"
#include "hull_limits.h"
#include "operations.h"
#include "palette_picture.h"
#include "persistence.h"
#include "set_pictures.h"
#include "value_grid.h"

namespace vormel {

// The part that copies of a set_value share, held through a pointer to const: the form does not
// change once it is in here. The hash is mutable because it is filled in later on a const object,
// and atomic because several threads may ask for it at once.
struct set_value::cells {
    explicit cells(cellset made) : form(std::move(made)) {}

    cellset form;
    // The hash, once asked for; 0 until then (a hash of 0 is made 1).
    mutable std::atomic<std::uint64_t> hash{0};
};

refused::refused(kind what, std::string words, std::string file, int error)
    : reason(what), message(std::move(words)), path(std::move(file)), error_number(error) {}

// The pointer must not be null: every member function goes through it without a test. Copying a
// set_value copies this pointer and no cells.
set_value::set_value(std::shared_ptr<const cells> made) : cells_(std::move(made)) {}

int set_value::embedding() const { return cells_->form.embedding; }

std::size_t set_value::size() const { return cells_->form.size(); }

// The range is tested here, so the engine's count() is asked only about layers from 0 to the
// embedding number.
std::size_t set_value::count(int d) const {
    return d < 0 || d > embedding() ? 0 : cells_->form.count(d);
}

namespace {

// The reference points into the shared cells and is good only as long as some set_value holding
// them is alive.
const cellset& form_of(const set_value& s) { return s.held().form; }

// Every set the functions below build becomes a value here. The form must already be in its sorted
// order, because contains() searches it by halves and nothing sorts it afterwards.
set_value made(cellset form) {
    return set_value(std::make_shared<const set_value::cells>(std::move(form)));
}

[[noreturn]] void refuse(const refusal& why) { throw refused(exception_of(why.kind), why.words); }

// The error number and the path travel beside the text, so whoever catches the exception can tell
// a missing file from a forbidden one without reading the words. The number is passed in because
// errno may change with the next library call.
[[noreturn]] void refuse_file(const std::string& path, int error) {
    throw refused(refused::kind::file, std::strerror(error), path, error);
}

// What the engine made, or its refusal thrown.
template <class T>
T taken(result<T> made) {
    // Every engine result that can fail is opened here, so a refusal leaves as an exception and
    // the callers handle good values only. The result is taken by value and its content moved out,
    // which avoids a copy of a large set.
    if (!made) refuse(made.why());
    return std::move(*made);
}

set_value read_from(std::istream& in, thread_count threads) {
    return made(taken(read_set(in, threads)));
}

set_value hull(const set_value& s, direction towards, thread_count threads) {
    const cellset& x = form_of(s);
    // A closed set is its own closed hull, and this one is shared.
    if (towards == direction::faces && (x.empty() || x.known_closed() || is_closed(x, threads)))
        return s;
    return made(taken(towards == direction::faces ? closed_hull(x, threads)
                                                  : open_hull(x, threads)));
}

set_value faces_of(const set_value& s, face_operator which, thread_count threads) {
    // The empty set has no faces of any kind, so all four operators give it back, with its
    // embedding number, without calling the engine.
    if (s.size() == 0) return s;
    return made(taken(faces(form_of(s), which, threads)));
}

bool fits_int(std::int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// Calls a checkpoint once every so many steps of a loop.
class every_so_often {
public:
    // Only a reference to the checkpoint is kept, so it has to outlive this object. In the
    // functions below it is their own parameter, which does.
    explicit every_so_often(const checkpoint& call) : call_(call) {}
    void step() {
        // The counter keeps the cost down to an increment and a comparison per step; the call
        // itself comes after every 2^20 = 1048576 steps, so a shorter loop never makes it. An
        // exception of the checkpoint passes straight through the loop that called step().
        if (++steps_ < between_calls) return;
        steps_ = 0;
        if (call_) call_();
    }

private:
    static constexpr std::size_t between_calls = std::size_t{1} << 20;
    const checkpoint& call_;
    std::size_t steps_ = 0;
};

// The cell as n axis keys and its dimension; false when no cell of 32-bit
// coordinates is meant.
bool row_of(int n, const std::int64_t* lower, const std::uint8_t* open, std::vector<key>& row,
            int& dimension) {
    // assign() sets all n entries back and reuses the vector's memory, so one row can serve a loop
    // over many cells.
    row.assign(static_cast<std::size_t>(n), 0);
    dimension = 0;
    for (int a = 0; a < n; ++a) {
        const bool interval = open[a] != 0;
        // The open interval at 2147483647 would end at 2147483648, which is no 32-bit coordinate,
        // while the point there is allowed. The test comes before the cast to int, which would
        // otherwise cut a larger number down to some other coordinate.
        if (!fits_int(lower[a]) || (interval && lower[a] == INT_MAX)) return false;
        const int k = static_cast<int>(lower[a]);
        row[static_cast<std::size_t>(a)] = interval ? cellset::interval(k) : cellset::point(k);
        // The dimension is the number of open intervals. Lower ends (2, 5) with flags (1, 0) mean
        // the cell (2,3) x (5), of dimension 1.
        dimension += interval ? 1 : 0;
    }
    return true;
}

void open_for_writing(std::ofstream& out, const std::string& path, std::ios::openmode mode) {
    // The stream does not promise to set errno, so it is cleared first; otherwise an error left
    // from some earlier call could be reported. EIO stands in when the failure gave no number.
    // Opening truncates, so the old content is gone from here on.
    errno = 0;
    out.open(path, mode | std::ios::trunc);
    if (!out) refuse_file(path, errno != 0 ? errno : EIO);
}

void finish_writing(std::ofstream& out, const std::string& path) {
    errno = 0;
    // Bytes still in the buffer reach the file only now, so a full disk may show up first at this
    // point. The stream also remembers a write that failed earlier, and the test catches both.
    // Left to the destructor, the error would be lost.
    out.close();
    if (!out) refuse_file(path, errno != 0 ? errno : EIO);
}

// A file read from its first byte, whose first bytes are read on opening:
// a file that cannot be opened or read at all (a directory) is refused
// there, and what the first bytes tell is known before any reader starts,
// of a pipe too. A later failure ends the input, as an end of file; so
// does an exception of the checkpoint, called every few blocks and when a
// signal breaks off a wait (a pipe's), which rethrow_if_stopped() then
// throws again.
class input_file : public std::streambuf {
public:
    input_file(const std::string& path, const checkpoint& now_and_then)
        : now_and_then_(now_and_then) {
        setg(buffer_, buffer_, buffer_);
        // A signal may break off the opening, of a pipe without a writer for instance; the
        // checkpoint then has its say and the opening is tried again. Here it may throw directly,
        // since no istream stands in between that would swallow the exception.
        while ((file_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR)
            if (now_and_then_) now_and_then_();
        if (file_.fd < 0) refuse_file(path, errno);
        // A pipe may deliver the first bytes a few at a time.
        std::size_t got = 0;
        // If a pipe delivers 5 bytes and then 20, the first read leaves got = 5 and the loop goes
        // on, and the second ends it with 25. A file shorter than 16 bytes ends it by the read of
        // 0 bytes, so available() may be small or 0.
        while (got < looked_at) {
            const ssize_t n = ::read(file_.fd, buffer_ + got, sizeof buffer_ - got);
            if (n < 0 && errno == EINTR) {
                if (now_and_then_) now_and_then_();
                continue;
            }
            // Opening a directory for reading succeeds; it is the first read that fails, with
            // EISDIR, and this line that reports it.
            if (n < 0) refuse_file(path, errno);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // The bytes looked at become the first block of the stream, so the reader starts at byte 0
        // and nothing has to be read twice. That is what makes this work for a pipe, which cannot
        // be rewound.
        setg(buffer_, buffer_, buffer_ + got);
    }

    // This is the start of the file only until the first refill, which overwrites the buffer. Both
    // first() and available() must therefore be used before a reader starts to take bytes.
    const unsigned char* first() const { return reinterpret_cast<const unsigned char*>(eback()); }
    std::size_t available() const { return static_cast<std::size_t>(egptr() - eback()); }

    // To be called as soon as the reader has returned and before its result is looked at. The stop
    // looked like an end of file to the reader, so its result may be a shortened set or a
    // complaint about a malformed end.
    void rethrow_if_stopped() const {
        if (stopped_) std::rethrow_exception(stopped_);
    }

protected:
    int_type underflow() override {
        if (gptr() == egptr() && !fill()) return traits_type::eof();
        // to_int_type() gives the byte as a value from 0 to 255, so a byte of 255 in a picture is
        // not mistaken for the end of the file, as it could be with a plain signed char.
        return traits_type::to_int_type(*gptr());
    }

private:
    // Enough for every signature a file is told by.
    static constexpr std::size_t looked_at = 16;
    // With full blocks of 64 KiB the checkpoint is called after every 16 of them, that is once per
    // MiB read.
    static constexpr int blocks_between_calls = 16;

    // Closing sits in a member of its own because the constructor of input_file may throw after
    // the file is open. The destructor of input_file would not run then, but those of its finished
    // members do. Copies are ruled out, as two owners would close the same descriptor twice.
    struct descriptor {
        int fd = -1;
        descriptor() = default;
        descriptor(const descriptor&) = delete;
        descriptor& operator=(const descriptor&) = delete;
        ~descriptor() {
            if (fd >= 0) ::close(fd);
        }
    };

    // False when the checkpoint stopped the reading.
    bool go_on() {
        if (!now_and_then_) return true;
        // An exception that leaves underflow() is caught by the istream functions, which merely
        // mark the stream as bad. It is stored here instead, so that rethrow_if_stopped() can
        // throw it with its type and content intact.
        try {
            now_and_then_();
            return true;
        } catch (...) {
            stopped_ = std::current_exception();
            return false;
        }
    }

    bool fill() {
        // After a stop or a read error the input stays ended, however often the reader asks again.
        // Without this a second call could go on reading and join bytes from beyond the gap to the
        // part already read.
        if (stopped_ || failed_) return false;
        if (++blocks_ % blocks_between_calls == 0 && !go_on()) return false;
        for (;;) {
            const ssize_t n = ::read(file_.fd, buffer_, sizeof buffer_);
            if (n < 0 && errno == EINTR) {
                if (!go_on()) return false;
                continue;
            }
            failed_ = n < 0;
            if (n <= 0) return false;
            // The new block replaces the old one from the start of the buffer, and the get area
            // covers just the n bytes read, since a pipe or the last block may give fewer than 64
            // KiB.
            setg(buffer_, buffer_, buffer_ + n);
            return true;
        }
    }

    const checkpoint& now_and_then_;
    descriptor file_;
    int blocks_ = 0;
    bool failed_ = false;
    std::exception_ptr stopped_;
    char buffer_[1 << 16];
};

// A file of a kind that is known but not read is refused by what it is.
void refuse_unread_kind(const input_file& file) {
    if (const char* kind = grid_file::unread_kind(file.first(), file.available()))
        refuse({refusal_kind::unreadable_input, grid_file::unread_reason(kind) + "."});
}

set_value read_from(input_file& file, thread_count threads) {
    refuse_unread_kind(file);
    std::istream in(&file);
    // The order matters: the result is kept unopened until rethrow_if_stopped() has run. Were
    // taken() called first, an interruption would be reported as an error in the file, because the
    // reader saw its text break off.
    result<cellset> read = read_set(in, threads);
    file.rethrow_if_stopped();
    return made(taken(std::move(read)));
}

}  // namespace

// --- making a set ------------------------------------------------------------------

set_value read_file(const std::string& path, const checkpoint& now_and_then,
                    thread_count threads) {
    // Opening already throws for a path that cannot be read, so no reader is started for it. The
    // descriptor is closed when `file` goes out of scope, on success and on an exception alike.
    input_file file(path, now_and_then);
    return read_from(file, threads);
}

set_value parse_text(const std::string& text, thread_count threads) {
    // The text is in memory, so there is no waiting and no checkpoint; the istream overload of
    // read_from() is the one chosen here.
    std::istringstream in(text);
    return read_from(in, threads);
}

set_value from_array(const array_view& view, const checkpoint& now_and_then) {
    array_layout layout;
    layout.data = static_cast<const unsigned char*>(view.data);
    layout.shape = view.shape;
    layout.strides = view.strides;
    layout.kind = view.kind;
    layout.itemsize = view.itemsize;
    layout.big_endian = view.big_endian;
    layout.type_name = view.type_name;
    // The description of the array is checked before any element is touched, so an unsupported
    // type is refused whatever the array holds. The layout holds the caller's data pointer, and
    // the elements are read through it, so the array has to stay alive during the call.
    if (const std::optional<refusal> fault = array_fault(layout)) refuse(*fault);
    // Each element is a closed cube: the set holds all its faces.
    return made(taken(hull_within_limits(array_cubes(layout, now_and_then), direction::faces,
                                         "read the array with all its faces",
                                         refusal_kind::input_too_large)));
}

set_value from_cells(std::int64_t embedding, std::size_t k, const std::int64_t* lower,
                     const std::uint8_t* open, const checkpoint& now_and_then) {
    // As in a set file: the embedding number is a positive 32-bit integer.
    if (embedding < 1 || embedding > INT_MAX)
        refuse({refusal_kind::unreadable_input, "The space dimension is not valid."});
    const int n = static_cast<int>(embedding);
    // Cells are added row by row in the caller's order. With k = 0 the loop does nothing, and the
    // result is the empty set of this embedding number.
    cellset cells(n);
    std::vector<key> row;
    int dimension = 0;
    every_so_often poll(now_and_then);
    for (std::size_t i = 0; i < k; ++i) {
        // Cell i takes the n entries from i * n on in both arrays. The product is formed in
        // size_t, because k times n may well exceed an int.
        const std::size_t at = i * static_cast<std::size_t>(n);
        // The first bad cell ends the whole call, named by its index counted from 0; the cells
        // already added are dropped with the local variable.
        if (!row_of(n, lower + at, open + at, row, dimension))
            refuse({refusal_kind::unreadable_input, "The coordinate is not ok: cell " +
                                                        std::to_string(i) +
                                                        " does not fit the 32-bit coordinates."});
        cells.push_row(row.data());
        poll.step();
    }
    // Up to here the rows stand as the caller gave them, repeats included. normalize() has to come
    // after the last push_row() and before made(), since lookup, comparison and hash all work on
    // the ordered form.
    cells.normalize();
    return made(std::move(cells));
}

// --- the set as a collection of cells ----------------------------------------------

bool contains(const set_value& s, const std::int64_t* lower, const std::uint8_t* open) {
    const cellset& x = form_of(s);
    const int n = x.embedding;
    std::vector<key> row;
    int d = 0;
    // A cell that does not fit 32-bit coordinates can be in no set, so the answer is false and not
    // a refusal as in from_cells(). After this line d is from 0 to n and names an existing layer.
    if (!row_of(n, lower, open, row, d)) return false;
    axes pattern(static_cast<std::size_t>(x.words()), 0);
    std::vector<std::uint32_t> coordinates(static_cast<std::size_t>(n));
    for (int a = 0; a < n; ++a) {
        // The flags are packed into words in the same way as the blocks keep them, so the two can
        // be compared directly. The pattern has to start from zeros and have words() words.
        cellset::set_open(pattern, a, cellset::is_open(row[a]));
        coordinates[a] = static_cast<std::uint32_t>(row[a]);
    }
    // The block of the cell's pattern, then its rows, both sorted.
    const std::vector<block>& blocks = x.at(d).blocks;
    const auto b = std::lower_bound(blocks.begin(), blocks.end(), pattern,
                                    [](const block& l, const axes& p) { return l.open < p; });
    // lower_bound() gives the first block not below the pattern, which may be its neighbour or the
    // end, hence both tests.
    if (b == blocks.end() || b->open != pattern) return false;
    std::size_t low = 0, high = b->rows;
    while (low < high) {
        // The rows from low up to but not including high are still open, and the search ends at
        // the first row not below the wanted one. Among (1,1), (1,4), (3,0), looking for (1,4):
        // middle 1 is not below it, so high = 1; middle 0 is below, so low = 1; row 1 is then
        // compared.
        const std::size_t middle = low + (high - low) / 2;
        const std::uint32_t* r = b->row(middle, n);
        if (std::lexicographical_compare(r, r + n, coordinates.begin(), coordinates.end()))
            low = middle + 1;
        else
            high = middle;
    }
    return low < b->rows && std::equal(coordinates.begin(), coordinates.end(), b->row(low, n));
}

bool operator==(const set_value& a, const set_value& b) { return form_of(a) == form_of(b); }

namespace {

// A hash of 64-bit words, each mixed in after the one before.
class word_hash {
public:
    void add(std::uint64_t word) {
        // The result depends on the order of the words as well as on their values. The
        // multiplication carries a change upwards only, so the shift brings the high bits back
        // down, where a hash table that uses the low bits will see them.
        h_ = (h_ ^ word) * 0x9E3779B97F4A7C15u;
        h_ ^= h_ >> 29;
    }
    std::uint64_t value() const { return h_; }

private:
    // The start is fixed and no seed is added, so a set has the same hash in every run of the
    // program.
    std::uint64_t h_ = 0x2545F4914F6CDD1Du;
};

}  // namespace

// Equal sets have equal layers, block for block (cellset's ==): the hash is
// taken over what == compares, the empty layers left out as == leaves them.
std::uint64_t hash_of(const set_value& s) {
    // Relaxed order is enough, since the number stands for itself and no other data is published
    // with it. Two threads that both find 0 do the work twice and store the same value.
    std::uint64_t known = s.held().hash.load(std::memory_order_relaxed);
    if (known != 0) return known;
    const cellset& x = form_of(s);
    word_hash h;
    // The embedding number goes in first, so that empty sets of different embedding numbers, which
    // have nothing else to add, differ in what is hashed.
    h.add(static_cast<std::uint64_t>(x.embedding));
    for (int d = 0; d <= x.top(); ++d) {
        if (x.at(d).empty()) continue;
        h.add(static_cast<std::uint64_t>(d));
        for (const block& b : x.at(d).blocks) {
            for (std::uint64_t word : b.open) h.add(word);
            h.add(b.rows);
            const std::vector<std::uint32_t>& c = b.coordinates;
            std::size_t i = 0;
            // Two 32-bit coordinates go into one word, the first in the upper half, which halves
            // the number of steps. For 7, 8, 9 the words are 7 * 2^32 + 8 and then 9 alone, added
            // by the line after the loop.
            for (; i + 2 <= c.size(); i += 2) h.add(std::uint64_t{c[i]} << 32 | c[i + 1]);
            if (i < c.size()) h.add(c[i]);
        }
    }
    known = h.value() == 0 ? 1 : h.value();
    s.held().hash.store(known, std::memory_order_relaxed);
    return known;
}

void cells_into(const set_value& s, int d, std::int64_t* lower, std::uint8_t* open,
                const checkpoint& now_and_then) {
    const cellset& x = form_of(s);
    const int n = x.embedding;
    every_so_often poll(now_and_then);
    for (int layer = 0; layer <= x.top(); ++layer) {
        // A negative d lets all layers through, in rising dimension. The caller must provide room
        // for n entries per cell in both arrays, for count(d) cells or for size() of them.
        if (d >= 0 && layer != d) continue;
        // The flags are the same for a whole block and come from its pattern, while the row holds
        // the coordinates in stored form, which unbiased() turns back into signed numbers. Both
        // output pointers move on together, so entry j of one belongs to entry j of the other.
        x.visit(layer, [&](const axes& pattern, const std::uint32_t* row) {
            for (int a = 0; a < n; ++a) {
                *lower++ = cellset::unbiased(row[a]);
                *open++ = cellset::is_open(pattern, a) ? 1 : 0;
            }
            poll.step();
        });
    }
}

box top_cells_box(const set_value& s, const checkpoint& now_and_then) {
    const cellset& x = form_of(s);
    const std::size_t n = static_cast<std::size_t>(x.embedding);
    box b{std::vector<std::int64_t>(n, 0), std::vector<std::int64_t>(n, 0)};
    const layer& top = x.at(x.embedding);
    // Without full cubes the zeros set above are the answer. The return must come before the
    // extremes are set up: with no cube to replace them, the subtraction of INT64_MAX from
    // INT64_MIN below would overflow.
    if (top.empty()) return b;
    std::vector<std::int64_t> high(n, INT64_MIN);
    std::fill(b.origin.begin(), b.origin.end(), INT64_MAX);
    every_so_often poll(now_and_then);
    for (const block& cubes : top.blocks)
        for (std::size_t j = 0; j < cubes.rows; ++j) {
            for (std::size_t a = 0; a < n; ++a) {
                const std::int64_t c = cellset::unbiased(cubes.row(j, x.embedding)[a]);
                b.origin[a] = std::min(b.origin[a], c);
                // Both extremes are taken over lower corners, so the length of an axis is their
                // difference plus 1. Cubes at (3,5) and (4,7) give the origin (3,5) and the shape
                // (2,3).
                high[a] = std::max(high[a], c);
            }
            poll.step();
        }
    std::int64_t elements = 1;
    for (std::size_t a = 0; a < n; ++a) {
        b.shape[a] = high[a] - b.origin[a] + 1;
        // One axis can be almost 2^32 long, so two of them may already pass the int64 range.
        // Checking the product here also guarantees that the running index in paint_top_cells()
        // fits.
        if (__builtin_mul_overflow(elements, b.shape[a], &elements))
            refuse({refusal_kind::result_too_large,
                    "Impossible to make the array: its bounding box holds more than 2^63 cubes."});
    }
    return b;
}

// The box must be the one top_cells_box() gave for this same set, and `out` must hold as many
// bytes as the box has cubes, all 0. Nothing is checked here, and a box of another set would lead
// to writes outside the array.
void paint_top_cells(const set_value& s, const box& b, std::uint8_t* out,
                     const checkpoint& now_and_then) {
    const cellset& x = form_of(s);
    const std::size_t n = static_cast<std::size_t>(x.embedding);
    every_so_often poll(now_and_then);
    for (const block& cubes : x.at(x.embedding).blocks)
        for (std::size_t j = 0; j < cubes.rows; ++j) {
            const std::uint32_t* row = cubes.row(j, x.embedding);
            // The index is built axis by axis in C order, the last axis running fastest. With
            // origin (3,5) and shape (2,3), the cube at (4,7) gives 0 * 2 + 1 = 1 and then 1 * 3 +
            // 2 = 5, the last of the 6 elements.
            std::int64_t at = 0;
            for (std::size_t a = 0; a < n; ++a)
                at = at * b.shape[a] + (cellset::unbiased(row[a]) - b.origin[a]);
            out[at] = 1;
            poll.step();
        }
}

// --- operations -----------------------------------------------------------------------

set_value union_of(const set_value& a, const set_value& b) {
    return made(set_union(form_of(a), form_of(b), thread_count::all()));
}
set_value intersection_of(const set_value& a, const set_value& b) {
    return made(set_intersection(form_of(a), form_of(b), thread_count::all()));
}
set_value difference(const set_value& a, const set_value& b) {
    return made(set_difference(form_of(a), form_of(b), thread_count::all()));
}
set_value disjoint_union(const set_value& a, const set_value& b) {
    // The call inside has the same name as this function; the cellset arguments select the
    // engine's overload, so it does not call itself. The same holds for cells_of_dimension() and
    // is_closed() below.
    return made(disjoint_union(form_of(a), form_of(b), thread_count::all()));
}

set_value closed_hull(const set_value& s, thread_count threads) {
    return hull(s, direction::faces, threads);
}
set_value open_hull(const set_value& s, thread_count threads) {
    return hull(s, direction::cofaces, threads);
}

set_value cells_of_dimension(const set_value& s, int k) {
    return made(cells_of_dimension(form_of(s), k));
}

// The engine may decline the number n, so its result goes through taken(), unlike those of the set
// operations above, which come back as plain sets.
set_value embed(const set_value& s, int n) { return made(taken(inclusion(form_of(s), n))); }

bool is_closed(const set_value& s, thread_count threads) {
    // The empty set has no faces that could be missing, so it is closed, and the engine is not
    // asked.
    return s.size() == 0 || is_closed(form_of(s), threads);
}

set_value free_faces(const set_value& s, thread_count threads) {
    return faces_of(s, face_operator::free, threads);
}
set_value proper_faces(const set_value& s, thread_count threads) {
    return faces_of(s, face_operator::proper, threads);
}
set_value maximal_faces(const set_value& s, thread_count threads) {
    return faces_of(s, face_operator::maximal, threads);
}
set_value boundary(const set_value& s, thread_count threads) {
    return faces_of(s, face_operator::boundary, threads);
}

std::vector<group> homology_groups(const set_value& s, thread_count threads) {
    const homology groups = taken(homology_of(form_of(s), threads));
    std::vector<group> out;
    // Copies the engine's groups into the public type in the same order, so entry i belongs to
    // dimension i.
    for (const homology::group& g : groups.groups) out.push_back(group{g.rank, g.torsion});
    return out;
}

std::vector<long long> betti_numbers(const set_value& s, thread_count threads) {
    std::vector<long long> out;
    for (const group& g : homology_groups(s, threads)) out.push_back(g.rank);
    return out;
}

// --- persistence ------------------------------------------------------------------

struct persistence_pairs::held {
    diagram pairs;
};

namespace {

void check_prime(std::uint32_t p) {
    // The bound is tested first, so is_prime() sees only numbers below 2^31. The three entry
    // points call this before they read any input, and a bad p costs no time.
    if (p >= (1u << 31) || !is_prime(p))
        refuse({refusal_kind::declined_operand,
                "p = " + std::to_string(p) + " is not a prime below 2^31."});
}

// The pairs, without their cells where the elements stand for them and the
// cells are not wanted.
persistence_pairs pairs_of(result<diagram> made, pair_cells cells = pair_cells::kept) {
    diagram d = taken(std::move(made));
    // Swapping with an empty vector gives the memory back, which clear() would not do. The cells
    // go only if element indices are there for put_place() to use instead. Once they are gone,
    // write() must not be asked for the creator or destroyer columns, which read them.
    if (cells == pair_cells::left_out && !d.elements.empty()) std::vector<key>().swap(d.cells);
    return persistence_pairs(
        std::make_shared<const persistence_pairs::held>(persistence_pairs::held{std::move(d)}));
}

// The ends of each factor of the cell, n rows of two.
void put_cell(unsigned char* to, const key* row, int n) {
    for (int a = 0; a < n; ++a) {
        const std::int64_t k = cellset::coordinate_of(row[a]);
        // An open factor at 3 gives the ends 3 and 4, a point at 3 gives 3 and 3. The sum is
        // formed in 64 bits, so it holds for every 32-bit coordinate. The cell takes 2n int64 in
        // all.
        const std::int64_t ends[2] = {k, cellset::is_open(row[a]) ? k + 1 : k};
        std::memcpy(to + sizeof ends * static_cast<std::size_t>(a), ends, sizeof ends);
    }
}

template <class T>
void put(unsigned char* to, T v) {
    // The bytes are copied because a field may begin at any offset of a table row; writing through
    // a typed pointer would need an aligned address.
    std::memcpy(to, &v, sizeof v);
}

// The index of element `at` in C order of the shape, n int64.
void put_index(unsigned char* to, std::uint32_t at, const std::vector<std::uint32_t>& shape) {
    for (std::size_t a = shape.size(); a-- > 0;) {
        // Goes from the last axis to the first, the remainder being the index and the quotient
        // what is left for the axes before it. Element 5 of the shape (2,3) gives 5 % 3 = 2 and 5
        // / 3 = 1, so the index (1,2).
        put(to + sizeof(std::int64_t) * a, static_cast<std::int64_t>(at % shape[a]));
        at /= shape[a];
    }
}

// The lowest vertex of the cell, n int64.
void put_vertex(unsigned char* to, const key* row, int n) {
    for (int a = 0; a < n; ++a)
        put(to + sizeof(std::int64_t) * static_cast<std::size_t>(a),
            static_cast<std::int64_t>(cellset::coordinate_of(row[a])));
}

// n entries of one int64.
void put_all(unsigned char* to, std::size_t n, std::int64_t v) {
    for (std::size_t e = 0; e < n; ++e) put(to + sizeof(std::int64_t) * e, v);
}

// The values of the array in C order, as the keys of their order.
value_grid grid_of(const array_view& view) {
    value_grid grid;
    for (std::int64_t size : view.shape) {
        // The length is compared before the cast to 32 bits, which would otherwise drop the upper
        // part and give a smaller grid without a word.
        if (size > INT_MAX) refuse({refusal_kind::input_too_large, "The array is too large."});
        grid.shape.push_back(static_cast<std::uint32_t>(size));
    }
    if (grid.shape.empty()) refuse({refusal_kind::unreadable_input, "The array has no axes."});
    grid.format = format_of_elements(view.kind, view.itemsize);
    const std::uint64_t count = grid.elements();
    grid.values.resize(count);
    // An array with an axis of length 0 has no element to read, so it leaves before the data
    // pointer is used.
    if (count == 0) return grid;
    const int n = static_cast<int>(grid.shape.size());
    // Strides count bytes, which is why the pointers are to unsigned char. They need not follow
    // the order of the axes, so a transposed view is still read in C order of its indices.
    const std::int64_t step = view.strides[n - 1], inner = view.shape[n - 1];
    std::vector<std::int64_t> k(n, 0);
    const unsigned char* line = static_cast<const unsigned char*>(view.data);
    for (std::uint64_t at = 0; at < count;) {
        const unsigned char* p = line;
        for (std::int64_t t = 0; t < inner; ++t, p += step)
            grid.values[at++] = element_key(p, view.kind, view.itemsize, view.big_endian);
        // Works like an odometer over the axes before the last: one step along axis i, and when it
        // is through, back to its start and on to the axis before. For the shape (2,3,4) a line
        // has 4 elements, and after 3 lines axis 1 is rewound and axis 0 steps. With a single axis
        // there is nothing to step.
        for (int i = n - 2; i >= 0; --i) {
            line += view.strides[i];
            if (++k[i] < view.shape[i]) break;
            line -= view.strides[i] * view.shape[i];
            k[i] = 0;
        }
    }
    return grid;
}

construction construction_of(filtration how) {
    return how == filtration::points ? construction::points : construction::top_cells;
}

level_sets level_sets_of(const grid_options& options) {
    return options.superlevel ? level_sets::superlevel : level_sets::sublevel;
}

persistence_pairs grid_pairs(value_grid grid, filtration how, std::uint32_t p,
                             thread_count threads, progress& shown,
                             const grid_options& options, pair_cells cells) {
    if (!options.periodic_all && !options.periodic.empty() &&
        options.periodic.size() != grid.shape.size())
        refuse({refusal_kind::declined_operand,
                "periodic has " + std::to_string(options.periodic.size()) +
                    " flags for a grid of " + std::to_string(grid.shape.size()) + " axes."});
    // Built while the grid still has its shape; the call below moves the grid away. An empty list
    // of flags is let through by the check above and means that no axis was named.
    std::vector<bool> wraps =
        options.periodic_all ? std::vector<bool>(grid.shape.size(), true) : options.periodic;
    return pairs_of(persistence_of(std::move(grid), construction_of(how),
                                   {level_sets_of(options), std::move(wraps)}, p, threads, shown,
                                   element_indices::kept),
                    cells);
}

bool wraps_any(const grid_options& options) {
    return options.periodic_all || std::find(options.periodic.begin(), options.periodic.end(),
                                             true) != options.periodic.end();
}

}  // namespace

persistence_pairs::persistence_pairs(std::shared_ptr<const held> pairs)
    : pairs_(std::move(pairs)) {}

std::size_t persistence_pairs::size() const { return pairs_->pairs.pairs.size(); }

int persistence_pairs::embedding() const { return pairs_->pairs.embedding; }

persistence_pairs::number persistence_pairs::values() const {
    const diagram& d = pairs_->pairs;
    // The integers a double holds, all of them.
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    // The values are read as sorted from least to greatest, so the first and last tell the range.
    // An empty list has neither and must be settled before.
    if (d.values.empty()) return number::real;
    switch (d.format) {
    case value_format::integer:
        // Integers go out as doubles as long as each lies within 2^53 either way. Beyond, a double
        // skips numbers: 9007199254740993, which is 2^53 + 1, would be rounded to its neighbour,
        // and two different values could look equal.
        return signed_of_key(d.values.front()) < -exact || signed_of_key(d.values.back()) > exact
                   ? number::signed_integer
                   : number::real;
    case value_format::unsigned_integer:
        return unsigned_of_key(d.values.back()) > std::uint64_t{exact} ? number::unsigned_integer
                                                                       : number::real;
    default: return number::real;
    }
}

// The table must have size() rows of row_bytes bytes each, and the birth and death columns must be
// of the type values() names, because that is what gets written. The offsets in `at` are in bytes
// from the start of a row.
void persistence_pairs::write(unsigned char* table, const layout& at, thread_count threads) const {
    const diagram& d = pairs_->pairs;
    const int n = d.embedding;
    const number kind = values();
    const auto put_value = [&](unsigned char* to, std::uint32_t value) {
        const bool never = value == persistence_pair::never;
        // Never is the end the threshold goes to: up, or down from above.
        const bool down = d.sets == level_sets::superlevel;
        switch (kind) {
        // The pairs hold indices into the sorted values, not the values. The index `never` points
        // at no value, so it is tested before any lookup and replaced by the infinity or the
        // extreme integer of the chosen type.
        case number::real: return put(to, never ? (down ? -HUGE_VAL : HUGE_VAL) : d.number(value));
        case number::signed_integer:
            return put(to, never ? (down ? INT64_MIN : INT64_MAX) : signed_of_key(d.values[value]));
        case number::unsigned_integer:
            return put(to, never ? (down ? 0 : UINT64_MAX) : unsigned_of_key(d.values[value]));
        }
    };
    // The element of a grid's cell, the lowest vertex of a set's.
    const auto put_place = [&](unsigned char* to, std::uint32_t row) {
        // A pair without an end has no destroyer; its place is filled with -1 in all n entries.
        if (row == persistence_pair::never) return put_all(to, static_cast<std::size_t>(n), -1);
        if (!d.elements.empty()) return put_index(to, d.elements[row], d.shape);
        put_vertex(to, d.cell(row), n);
    };
    // Each part fills rows of its own.
    constexpr std::size_t part_rows = std::size_t{1} << 16;
    const std::size_t rows = d.pairs.size();
    // The division rounds up, so 70000 rows make two parts, 0 to 65535 and 65536 to 69999, the
    // latter cut short by the min() inside. No row belongs to two parts, so the threads need no
    // lock.
    run_parts((rows + part_rows - 1) / part_rows, threads, [&](std::size_t part) {
        const std::size_t end = std::min(rows, (part + 1) * part_rows);
        for (std::size_t i = part * part_rows; i < end; ++i) {
            const persistence_pair& pair = d.pairs[i];
            unsigned char* row = table + i * at.row_bytes;
            put(row + at.dim, std::int32_t{pair.dim});
            put_value(row + at.birth, pair.birth);
            put_value(row + at.death, pair.death);
            put_place(row + at.birth_index, pair.creator);
            put_place(row + at.death_index, pair.destroyer);
            // The cell columns are optional, and only they need the cells themselves; for a grid
            // the index columns above are filled from the element numbers.
            if (at.creator) put_cell(row + *at.creator, d.cell(pair.creator), n);
            if (!at.destroyer) continue;
            if (pair.destroyer != persistence_pair::never)
                put_cell(row + *at.destroyer, d.cell(pair.destroyer), n);
            else
                put_all(row + *at.destroyer, 2 * static_cast<std::size_t>(n), INT64_MIN);
        }
    });
}

persistence_pairs persistence(const array_view& view, filtration how, std::uint32_t p,
                              thread_count threads, progress& shown,
                              const grid_options& options, pair_cells cells) {
    check_prime(p);
    return grid_pairs(grid_of(view), how, p, threads, shown, options, cells);
}

persistence_pairs persistence(const set_value& s, std::uint32_t p,
                              const grid_options& options) {
    check_prime(p);
    // Checked before the computation, so a request for wrapping is refused and not silently
    // ignored. For a set file the same refusal comes only after the file has been read.
    if (wraps_any(options))
        refuse({refusal_kind::declined_operand,
                "A set has no axes to wrap: periodic is for arrays and pictures."});
    return pairs_of(persistence_of(form_of(s), p, level_sets_of(options)));
}

persistence_pairs persistence_of_file(const std::string& path, filtration how, std::uint32_t p,
                                      const checkpoint& now_and_then, thread_count threads,
                                      progress& shown, const grid_options& options,
                                      pair_cells cells) {
    check_prime(p);
    input_file file(path, now_and_then);
    refuse_unread_kind(file);
    // The kind is told from the bytes read on opening, before any stream takes them, and not from
    // the name of the file.
    const grid_file::kind kind = grid_file::sniff(file.first(), file.available());
    // A set file goes the way of a set already in memory: its threads serve the reading, while
    // `how`, `shown` and `cells` concern grids only and are not passed on.
    if (kind == grid_file::kind::text) return persistence(read_from(file, threads), p, options);
    std::istream in(&file);
    result<value_grid> grid = grid_file::read_values(in, kind);
    // As for a set, an interruption is thrown before the grid is opened, since the reader took it
    // for the end of the file.
    file.rethrow_if_stopped();
    return grid_pairs(taken(std::move(grid)), how, p, threads, shown, options, cells);
}

// --- output -----------------------------------------------------------------------------

std::string text(const set_value& s, text_form form, thread_count threads) {
    std::ostringstream out;
    if (form == text_form::representable) {
        write_representable(out, form_of(s), threads);
        return out.str();
    }
    // Gives no value for a set that is not closed, because its maximal cubes alone would stand for
    // their closed hull, which is a different set.
    const std::optional<cellset> maximal = cubes(form_of(s));
    if (!maximal)
        refuse(
            {refusal_kind::output_not_made, "The set is not closed, so it has no cubical form."});
    write_cubes(out, *maximal, threads);
    return out.str();
}

void write_text(const set_value& s, const std::string& path, text_form form, thread_count threads) {
    // Making the text first means that a refusal leaves the file untouched; the price is that the
    // whole text is held in memory.
    const std::string bytes = text(s, form, threads);
    std::ofstream out;
    open_for_writing(out, path, std::ios::out);
    // A failed write is not tested here: the stream keeps the failure, and finish_writing()
    // reports it after closing.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    finish_writing(out, path);
}

void write_picture(const set_value& s, const std::string& path) {
    // The picture is made before the file is opened, so a set that cannot be drawn leaves an older
    // file as it was. The binary mode keeps the bytes from being changed as text on the way out.
    const palette_picture picture = taken(picture_of(form_of(s)));
    std::ofstream out;
    open_for_writing(out, path, std::ios::out | std::ios::binary);
    write_bmp(out, picture);
    finish_writing(out, path);
}

}  // namespace vormel
