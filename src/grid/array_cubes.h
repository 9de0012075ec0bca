#ifndef VORMEL_ARRAY_CUBES_H
#define VORMEL_ARRAY_CUBES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cellset.h"
#include "refusal.h"

namespace vormel {

// An array in memory, laid out as NumPy lays one out: any number of axes,
// each with its size and its stride in bytes (of either sign, so that views,
// slices and either order are all read where they stand).
struct array_layout {
    const unsigned char* data = nullptr;  // the element at index 0 ... 0
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> strides;
    char kind = 0;  // NumPy's dtype.kind: 'b' bool, 'i' or 'u' integer, 'f' float ...
    int itemsize = 0;
    bool big_endian = false;
    std::string type_name;  // how the element type is shown in a refusal
};

// Why the array cannot be read as a set, in the words of the .npy decoder
// ("The array has no axes.", "The data type 'x' is not supported." as
// unreadable_input, "The array is too large." as input_too_large), or
// nothing when it can. Every type a .npy file may hold is read, and also the
// machine's long double; complex numbers are refused, as in a .npy file.
std::optional<refusal> array_fault(const array_layout& array);

// The cubes of the elements in the set, exactly as the .npy decoder gives
// them for the same array: the element at (i_1, ..., i_k) in the set is the
// cube [i_1,i_1+1] x ... x [i_k,i_k+1], stored as its interior, in cell
// order. Needs !array_fault(array). The elements are read in place, once;
// memory is that of the cubes found. `now_and_then`, when given, is called
// every few million elements read; an exception it throws ends the reading
// and passes through.
cellset array_cubes(const array_layout& array, const std::function<void()>& now_and_then = {});

}  // namespace vormel

#endif
