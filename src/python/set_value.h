#ifndef VORMEL_SET_VALUE_H
#define VORMEL_SET_VALUE_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "progress.h"
#include "refusal.h"
#include "set_files.h"  // text_form
#include "threads.h"

// The sets of the Python module, and the operations on them, as values and
// free functions. The module sees nothing else of the engine: what a set is
// made of inside stays behind this header.
//
// Every function either gives its result or throws `refused` carrying the
// program's own words; none prints. std::bad_alloc propagates.
namespace vormel {

// Why an operation gave no result.
class refused : public std::exception {
public:
    enum class kind {
        value,     // the input, the operand or the output does not allow it
        memory,    // the input or the result could not be held on this machine
        overflow,  // numbers would not fit the program's integers
        file,      // a file could not be opened, read or written
    };

    refused(kind what, std::string message, std::string path = {}, int error_number = 0);
    const char* what() const noexcept override { return message.c_str(); }

    kind reason;
    std::string message;  // one line, without a line end
    std::string path;     // kind::file: the file
    int error_number;     // kind::file: the errno of the failure, 0 when none
};

// The exception of each kind of refusal: ValueError for an input not read,
// an operand declined and an output not made, MemoryError for an input or a
// result too large, OverflowError for an overflow. A kind added without its
// exception is a warning, and warnings are errors.
constexpr refused::kind exception_of(refusal_kind kind) {
    switch (kind) {
    case refusal_kind::unreadable_input:
    case refusal_kind::declined_operand:
    case refusal_kind::output_not_made: return refused::kind::value;
    case refusal_kind::input_too_large:
    case refusal_kind::result_too_large: return refused::kind::memory;
    case refusal_kind::overflow: return refused::kind::overflow;
    }
    return refused::kind::value;
}

// A finite set of elementary cells of one embedding number n >= 1. Copies
// share the cells, which no operation changes.
class set_value {
public:
    struct cells;  // what the set is made of, private to the implementation

    explicit set_value(std::shared_ptr<const cells> made);
    const cells& held() const { return *cells_; }

    int embedding() const;
    // All cells, or those of dimension d (none outside 0..n).
    std::size_t size() const;
    std::size_t count(int d) const;

private:
    std::shared_ptr<const cells> cells_;
};

// A call that the long loops below make now and then, from the thread that
// runs them: an exception it throws ends the loop and passes through. The
// binding checks there for a signal such as Ctrl-C.
using checkpoint = std::function<void()>;

// --- making a set -------------------------------------------------------------

// Anything the program reads: a set file in either form (a cubical file
// becomes its closed hull), a PBM, PGM, PNG, TIFF or JPEG picture, a .npy
// array. A file of a kind known but not read (a GIF picture, a
// gzip-compressed file ...) is refused in the program's words; the checkpoint is passed as the file
// is read.
set_value read_file(const std::string& path, const checkpoint& now_and_then = {},
                    thread_count threads = thread_count::one());
// The text of a set file.
set_value parse_text(const std::string& text, thread_count threads = thread_count::one());

// An array in memory: as a .npy file holding it is read, the element at
// (i_1, ..., i_k) that is nonzero and not NaN being the closed cube
// [i_1,i_1+1] x ... x [i_k,i_k+1]. The elements are read where they stand,
// through the strides; nothing of the array is kept.
struct array_view {
    const void* data = nullptr;
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> strides;  // in bytes
    char kind = 0;                      // NumPy's dtype.kind
    int itemsize = 0;
    bool big_endian = false;
    std::string type_name;  // for the refusal of a type that is not read
};
set_value from_array(const array_view& array, const checkpoint& now_and_then = {});

// k cells of embedding number n >= 1 from two row-major k x n tables: the
// lower end of each factor, and whether it is the open interval (k,k+1)
// (nonzero) or the point (k). Repeats are dropped. An n outside 1..2^31-1
// and a coordinate outside 32 bits are refused.
set_value from_cells(std::int64_t n, std::size_t k, const std::int64_t* lower,
                     const std::uint8_t* open, const checkpoint& now_and_then = {});

// --- the set as a collection of cells ----------------------------------------------

// Whether the cell given as n lower ends and n open flags is in the set.
bool contains(const set_value& s, const std::int64_t* lower, const std::uint8_t* open);
bool operator==(const set_value& a, const set_value& b);
// A hash of the embedding number and the cells: equal for equal sets. Taken
// once per set and kept with its cells, which its copies share.
std::uint64_t hash_of(const set_value& s);
// The cells of dimension d (all of them when d < 0), in the cell order, into
// count(d) (or size()) rows of n entries each.
void cells_into(const set_value& s, int d, std::int64_t* lower, std::uint8_t* open,
                const checkpoint& now_and_then = {});

// The cells of dimension n, full cubes, painted into a C-order grid of
// booleans over their bounding box. A set without such cells has the empty
// box at the origin.
struct box {
    std::vector<std::int64_t> origin;  // the least lower end on each axis
    std::vector<std::int64_t> shape;   // the sizes of the grid
};
box top_cells_box(const set_value& s, const checkpoint& now_and_then = {});
// out holds the product of b.shape entries, all zero.
void paint_top_cells(const set_value& s, const box& b, std::uint8_t* out,
                     const checkpoint& now_and_then = {});

// --- operations -----------------------------------------------------------------------
//
// With b of another embedding number, as in the program: a union, difference
// or disjoint union is a copy of a, an intersection the empty set of a's
// embedding number. Made over all the cores the process may use: an operator
// takes no threads=, and the set is the same on any number.

set_value union_of(const set_value& a, const set_value& b);
set_value intersection_of(const set_value& a, const set_value& b);
set_value difference(const set_value& a, const set_value& b);
set_value disjoint_union(const set_value& a, const set_value& b);

// Refused when the hull would leave the 32-bit coordinates (refused::value)
// or not fit the limits of a set on this machine (refused::memory). The
// hulls, the face operators and homology work over the threads given, the
// same results on any number.
set_value closed_hull(const set_value& s, thread_count threads = thread_count::one());
set_value open_hull(const set_value& s, thread_count threads = thread_count::one());
set_value cells_of_dimension(const set_value& s, int k);
// Each cell c becomes c x (0) x ... x (0); n must exceed the embedding number.
set_value embed(const set_value& s, int n);

bool is_closed(const set_value& s, thread_count threads = thread_count::one());
// The face operators of closed sets; refused for a set that is not closed.
set_value free_faces(const set_value& s, thread_count threads = thread_count::one());
set_value proper_faces(const set_value& s, thread_count threads = thread_count::one());
set_value maximal_faces(const set_value& s, thread_count threads = thread_count::one());
set_value boundary(const set_value& s, thread_count threads = thread_count::one());

// H_0 .. H_n of a closed set, exactly; refused for a set that is not
// closed, and (refused::overflow) where the numbers would not fit.
struct group {
    long long rank = 0;
    std::vector<long long> torsion;  // the invariant factors above 1, increasing
};
std::vector<group> homology_groups(const set_value& s, thread_count threads = thread_count::one());
// The Betti numbers b0 .. bn of a closed set, the ranks of its groups;
// refused as homology_groups refuses.
std::vector<long long> betti_numbers(const set_value& s, thread_count threads = thread_count::one());

// --- persistence ------------------------------------------------------------------
//
// The pairs over Z/p (p a prime below 2^31, refused otherwise) of a
// filtration, as the program's command persistence gives them: by
// dimension, birth, death, then creator.

class persistence_pairs {
public:
    // What birth and death are: doubles (a death of +inf for a class that
    // never dies), unless the values are integers that a double would not
    // hold exactly (one beyond 2^53 in magnitude), then the integers as they
    // were read, of 64 bits with a sign or without (a death of the type's
    // greatest value for a class that never dies).
    enum class number { real, signed_integer, unsigned_integer };

    // Where a pair's entries go in a row of a table: byte offsets, each entry
    // in the machine's byte order. dim is an int32, birth and death 8 bytes
    // of the number above. birth_index and death_index are n int64 each: of
    // a grid, the index of the element whose value is the birth or the death
    // (element_indices in persistence.h); of a set, the lowest vertex of the
    // creator or the destroyer; -1 in every entry where a class never dies.
    // creator and destroyer, where asked for (and kept, pair_cells), are n
    // rows of two int64, the ends of each factor of the cell: (k, k) for the
    // point (k), (k, k+1) for the interval (k,k+1); a class that never dies
    // has INT64_MIN in every entry of its destroyer.
    struct layout {
        std::size_t row_bytes, dim, birth, death, birth_index, death_index;
        std::optional<std::size_t> creator, destroyer;
    };

    std::size_t size() const;
    int embedding() const;
    number values() const;
    // The pairs into size() rows of a table, laid out as `at` says, the rows
    // shared among the threads.
    void write(unsigned char* table, const layout& at,
               thread_count threads = thread_count::one()) const;

    struct held;  // the engine's pairs
    explicit persistence_pairs(std::shared_ptr<const held> pairs);

private:
    std::shared_ptr<const held> pairs_;
};

// Whether the pairs of a grid keep their creators and destroyers as cells
// beside the elements that give them their values (pairs of a set always
// do): the cells cost more memory than the rest of a pair.
enum class pair_cells { left_out, kept };

// How the values of a grid become the values of its cells: each element is
// the value of its top cell, a lower cell taking the least of the top cells
// it is a face of; or each element is the value of the point at its index, a
// cell taking the greatest of its vertices.
enum class filtration { top_cells, points };

// What a grid's filtration is beyond that: the sets of value >= t in place of
// value <= t (a class that never dies then has a death of -inf, or of the
// least value of its integer type), and the axes along which it wraps.
struct grid_options {
    bool superlevel = false;
    bool periodic_all = false;   // every axis wraps, whatever `periodic` says
    std::vector<bool> periodic;  // empty: none; else one flag per axis
};

// An array of values (kind 'b', 'i', 'u' of up to 8 bytes or 'f' of 2, 4 or
// 8), read where it stands as the .npy decoder reads its elements: each value
// exactly, in its own type; a float NaN or +inf never enters. The course of
// the computation of a grid's pairs is told to `shown`, here and below; it
// is computed over the threads, the same pairs for every number of them.
// Refused when `options.periodic` has not one flag per axis.
persistence_pairs persistence(const array_view& grid, filtration how, std::uint32_t p,
                              thread_count threads = thread_count::one(),
                              progress& shown = no_progress(),
                              const grid_options& options = {},
                              pair_cells cells = pair_cells::kept);
// Every cell of a closed set at 0: one pair per class, never dying. Refused
// when an axis is to wrap: a set has none.
persistence_pairs persistence(const set_value& s, std::uint32_t p,
                              const grid_options& options = {});
// A file as the program reads it for persistence: a picture or an array as
// its grid of values, a set file as its set; refused as read_file refuses,
// and as the two above.
persistence_pairs persistence_of_file(const std::string& path, filtration how, std::uint32_t p,
                                      const checkpoint& now_and_then = {},
                                      thread_count threads = thread_count::one(),
                                      progress& shown = no_progress(),
                                      const grid_options& options = {},
                                      pair_cells cells = pair_cells::kept);

// --- output -----------------------------------------------------------------------------

// The bytes the program writes for the set; the cubical form is refused for
// a set that is not closed. A large set's text is made over the threads,
// the same bytes as on one.
std::string text(const set_value& s, text_form form, thread_count threads = thread_count::one());
void write_text(const set_value& s, const std::string& path, text_form form,
                thread_count threads = thread_count::one());
// The BMP picture the program draws of a set of embedding number 1 or 2;
// refused for other sets and pictures too large, and nothing is written.
void write_picture(const set_value& s, const std::string& path);

}  // namespace vormel

#endif
