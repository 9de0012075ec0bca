#ifndef VORMEL_SET_FILES_H
#define VORMEL_SET_FILES_H

#include <charconv>
#include <cstddef>
#include <iosfwd>

#include "cellset.h"
#include "refusal.h"
#include "threads.h"

// The two text forms of a set file: the cells with round brackets, or the
// closed cubes, with square brackets, whose faces make up the set.
namespace vormel {

enum class text_form { representable, cubical };

// What a set file holds: its cells, or for the cubical form its cubes as the
// open cells of their interiors (the faces not yet added).
struct set_text {
    text_form form;
    cellset cells;
};

// Reads a whole set file; refused with the reader's two-line report
// " -!- Error in line <n>." and what is wrong. Over more than one thread the
// cells' text is read in pieces at a time, the same set and the same first
// error as on one.
result<set_text> read_set_text(std::istream& in, thread_count threads = thread_count::one());

// One axis of a cell in the text form, with the brackets of its form: (k)
// or (k,k+1), [k] or [k,k+1]. Writes at most axis_text_size bytes from `at`
// and returns the end. Inline: it is the inner step of writing millions of
// cells.
constexpr std::size_t axis_text_size = 26;
inline char* put_axis(char* at, int k, bool open, char opening, char closing) {
    *at++ = opening;
    at = std::to_chars(at, at + 11, k).ptr;
    if (open) {
        *at++ = ',';
        at = std::to_chars(at, at + 11, static_cast<long long>(k) + 1).ptr;
    }
    *at++ = closing;
    return at;
}

// The set in the representable form: the header, the count and one cell a line.
// The text of a large set is made over the threads, the same bytes as on one.
void write_representable(std::ostream& out, const cellset& x,
                         thread_count threads = thread_count::one());
// The cells of x as the cubes of the cubical form, without a closedness
// test: given the cubes of a closed set, this is that set's cubical form.
void write_cubes(std::ostream& out, const cellset& cubes,
                 thread_count threads = thread_count::one());

}  // namespace vormel

#endif
