#ifndef VORMEL_HULL_LIMITS_H
#define VORMEL_HULL_LIMITS_H

#include <climits>
#include <cstddef>

#include "cellset.h"
#include "refusal.h"

// What a hull may hold on this machine: no more cells than a set can count,
// and no more than fit the machine's memory in the working form.
namespace vormel {

// The most cells a set can count.
constexpr std::size_t max_cells = INT_MAX;

// The memory this run may use (memory_budget.h); 0 when unknown.
std::size_t machine_memory();
// The memory a run takes for each cell of a hull of embedding number n, from
// reading it to writing the result.
std::size_t bytes_per_cell(int n);
// The most cells a result of embedding number n may have.
std::size_t cell_limit(int n);

// The hull of x towards its faces or cofaces, when it fits those limits (a
// closed set is its own closed hull, and always fits). Otherwise the refusal
// "Impossible to <what>: it could ...", of the kind given: input_too_large
// for the closure of what an input stands for, result_too_large for the
// result of an operation. Needs hull_fits_coordinates(x, towards). Made over
// the threads given, the same hull on any number of them.
result<cellset> hull_within_limits(const cellset& x, direction towards, const char* what,
                                   refusal_kind too_large_kind,
                                   thread_count threads = thread_count::one());

}  // namespace vormel

#endif
