#ifndef VORMEL_OPERATIONS_H
#define VORMEL_OPERATIONS_H

#include <functional>
#include <iosfwd>
#include <optional>

#include "cellset.h"
#include "grid_file.h"
#include "refusal.h"

// The operations of the program on the working form: free functions from
// values to values. None prints; an operation that declines its operand
// returns the refusal, in the words the user is told.
namespace vormel {

// The set algebra. With b of another embedding number: a copy of a, except
// the intersection, which is then the empty set of a's embedding number.
// Large blocks are merged over the threads, the same set on any number.
cellset set_union(const cellset& a, const cellset& b, thread_count threads = thread_count::one());
cellset set_intersection(const cellset& a, const cellset& b,
                         thread_count threads = thread_count::one());
cellset set_difference(const cellset& a, const cellset& b,
                       thread_count threads = thread_count::one());
cellset disjoint_union(const cellset& a, const cellset& b,
                       thread_count threads = thread_count::one());

// The cells of dimension k.
cellset cells_of_dimension(const cellset& x, int k);
// Each cell c becomes c x (0) x ... x (0) in embedding number n; refused
// unless n is above the set's own.
result<cellset> inclusion(const cellset& x, int n);

// Every face of every cell: the set itself for embedding number 0, an empty
// set or a closed set. Refused when a face would leave the 32-bit coordinate
// range, or when the hull could hold more cells than a set can count or the
// machine's memory can hold.
// The hulls and the face operators split their large merges and walks over
// the threads given; the result is the same on any number of them.
result<cellset> closed_hull(cellset x, thread_count threads = thread_count::one());
// Every cell having a cell of the set as a face; refused likewise.
result<cellset> open_hull(const cellset& x, thread_count threads = thread_count::one());

// The face operators of a closed set: an empty set comes back unchanged, a
// set that is not closed is refused.
enum class face_operator { proper, free, maximal, boundary };
result<cellset> faces(cellset x, face_operator which, thread_count threads = thread_count::one());

// The cubes of the cubical form: the maximal cells of a closed set, whose
// closed cubes make it up (none for the empty set); nothing for a set that
// is not closed.
std::optional<cellset> cubes(const cellset& x, thread_count threads = thread_count::one());

// A set from a set file in either text form (a cubical file replaced by its
// closed hull), a picture or an array (their cubes with all their faces),
// told apart by the first bytes. Refused with the reader's report. A large
// set file is read over the threads given, and its hull made on them: the
// set, or the first error in the file, is the same on any number.
result<cellset> read_set(std::istream& in, thread_count threads = thread_count::one());
// The same with the cubes of a picture or an array read by `cubes`, from the
// stream at the file's first byte, in place of grid_file::read.
using grid_cubes_reader = std::function<result<cellset>(std::istream&, grid_file::kind)>;
result<cellset> read_set(std::istream& in, const grid_cubes_reader& cubes,
                         thread_count threads = thread_count::one());

}  // namespace vormel

#endif
