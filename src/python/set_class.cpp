// The class Set of the module: sets made from files, texts and NumPy arrays,
// their operations, and the arrays and files they give.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"

namespace {

using unary = set_value (*)(const set_value&);

template <unary operation>
set_value apply(const set_value& s) {
    return released([&] { return operation(s); });
}

// An operation over threads=: None for all the cores, or a number.
using unary_on = set_value (*)(const set_value&, vormel::thread_count);

// The operation is a template argument, so each use such as apply_on<vormel::closed_hull> is a
// plain function of its own, whose address can be handed to def(). The operation must have exactly
// the signature unary_on; one that takes a further argument, like embed, is bound through a lambda
// instead.
template <unary_on operation>
set_value apply_on(const set_value& s, const py::object& threads) {
    // The Python object is turned into a plain thread count here, outside the callable given to
    // released(), which then touches C++ values only. The bindings below that take threads= keep
    // the same order, and a bad value is reported before any work starts.
    const vormel::thread_count workers = threads_of(threads);
    return released([&] { return operation(s, workers); });
}

using binary = set_value (*)(const set_value&, const set_value&);

// The four operators | & ^ - go through here. They have no threads= argument, since an operator
// has no place for one; the functions of set_value.cpp give the engine thread_count::all()
// themselves.
template <binary operation>
set_value apply2(const set_value& a, const set_value& b) {
    return released([&] { return operation(a, b); });
}

set_value from_array(const py::object& object) {
    // ensure() gives back a null array and clears NumPy's error when the object cannot be
    // converted, so the test on the next line has to come before any use of `a`. A list or another
    // sequence is turned into a new array here, which `a` then owns.
    const py::array a = py::array::ensure(object);
    if (!a) throw py::type_error("Set.from_array needs an array or an object NumPy makes one of.");
    const vormel::array_view view = view_of(a);
    // The array stays referenced by `a` while the elements are read.
    return released([&] { return vormel::from_array(view, signals_handled); });
}

// With c_style the elements lie row after row without gaps, so entry (i, a) of a (k, n) array is
// data()[i * n + a], which is how the engine indexes it. With forcecast NumPy converts any element
// type without asking, so types that must be refused have to be refused before, as integers()
// does.
template <class T>
using c_array = py::array_t<T, py::array::c_style | py::array::forcecast>;

// Integers (or booleans) of `ndim` axes; a float is refused rather than cut
// to an integer. An empty array may have any type.
py::array integers(const py::object& object, py::ssize_t ndim, const std::string& what) {
    // A null array has no ndim to ask for; the || tests it first. The messages know two cases
    // only, ndim 2 for many cells and ndim 1 for the entries of a single one.
    const py::array a = py::array::ensure(object);
    if (!a || a.ndim() != ndim)
        throw py::value_error(what + (ndim == 2 ? " must be an array of shape (k, n)."
                                                : " must be a sequence of n entries."));
    // The kinds let through are signed, unsigned and boolean. [1.5] has kind 'f' and is refused,
    // and so is an array of Python objects, kind 'O'. NumPy gives an empty list the type float64,
    // hence the test of the size first: without it a set of no cells, or an empty array made from
    // a list, would fail.
    if (a.size() != 0 && std::strchr("iub", a.dtype().kind()) == nullptr)
        throw py::type_error(what + " must be integers or booleans.");
    return a;
}

// The lower ends as int64, row-major. An unsigned value above the int64
// range becomes the greatest int64, which no coordinate is, rather than a
// negative number.
c_array<std::int64_t> lower_ends(const py::object& object, py::ssize_t ndim,
                                 const std::string& what) {
    const py::array a = integers(object, ndim, what);
    // Only an unsigned type of 8 bytes can hold a number above the int64 range. The greatest
    // uint32, 4294967295, fits, so booleans, signed and narrower unsigned types take the direct
    // conversion without any change of value.
    if (a.dtype().kind() != 'u' || a.dtype().itemsize() < 8)
        return c_array<std::int64_t>::ensure(a);
    const auto wide = c_array<std::uint64_t>::ensure(a);
    c_array<std::int64_t> out(std::vector<py::ssize_t>(wide.shape(), wide.shape() + ndim));
    // An entry of 2^64 - 1 becomes 9223372036854775807, which the 32-bit check of the engine then
    // turns down: from_cells raises ValueError and `in` answers False. A plain cast would make it
    // -1, a good coordinate, and a wrong cell would be taken. Both arrays are contiguous, so one
    // pass over the pointers covers every axis.
    std::transform(wide.data(), wide.data() + wide.size(), out.mutable_data(), [](std::uint64_t v) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX));
    });
    return out;
}

// The open flags as bytes, row-major: any nonzero value is an interval.
c_array<bool> open_flags(const py::object& object, py::ssize_t ndim, const std::string& what) {
    // The conversion to bool tests for nonzero instead of keeping the low byte, so a flag of 256
    // is true. Each element is afterwards exactly 0 or 1.
    return c_array<bool>::ensure(integers(object, ndim, what));
}

// The pointer is borrowed from the array: the caller has to keep `flags` alive for as long as the
// engine reads through it, so the result of open_flags() must be held in a variable and not passed
// on as a temporary.
const std::uint8_t* bytes_of(const c_array<bool>& flags) {
    static_assert(sizeof(bool) == 1, "NumPy booleans are bytes");
    return reinterpret_cast<const std::uint8_t*>(flags.data());
}

set_value from_cells(const py::object& lower_object, const py::object& open_object) {
    // Both arguments may have been converted into new arrays, which these two locals own. They
    // live until the end of the function and so outlast the reading inside released(). The lower
    // ends are checked first and are the ones named when both are wrong.
    const auto lower = lower_ends(lower_object, 2, "The lower ends");
    const auto open = open_flags(open_object, 2, "The open flags");
    // The engine gets two bare pointers and one pair (n, k) for both of them. Arrays of different
    // shapes would make it read past the end of the smaller one, so this is the place where they
    // are compared.
    if (lower.shape(0) != open.shape(0) || lower.shape(1) != open.shape(1))
        throw py::value_error(
            "Set.from_cells needs the lower ends and the open flags of one shape (k, n).");
    // The axis length stays 64 bits wide, because vormel::from_cells checks itself that it lies in
    // 1 .. 2147483647. An array of shape (k, 0) therefore passes here and is refused there. With
    // shape (0, n) the result is the empty set of embedding number n.
    const std::int64_t n = lower.shape(1);
    const std::size_t k = static_cast<std::size_t>(lower.shape(0));
    return released(
        [&] { return vormel::from_cells(n, k, lower.data(), bytes_of(open), signals_handled); });
}

bool contains(const set_value& s, const py::object& cell) {
    // Any iterable is taken for the pair, a list or an array of two rows as well as a tuple; an
    // object that cannot be iterated raises Python's own TypeError.
    const py::tuple pair = py::tuple(cell);
    if (pair.size() != 2) throw py::type_error("A cell is a pair (lower ends, open flags).");
    const auto lower = lower_ends(pair[0], 1, "A cell's lower ends");
    const auto open = open_flags(pair[1], 1, "A cell's open flags");
    const py::ssize_t n = s.embedding();
    // A cell of another length is no error but simply not a member. The test must stay in front of
    // the lookup, which reads n entries from each pointer and has no means to see how many there
    // are.
    if (lower.shape(0) != n || open.shape(0) != n) return false;
    return vormel::contains(s, lower.data(), bytes_of(open));
}

py::tuple cells(const set_value& s, std::optional<int> d) {
    const int n = s.embedding();
    // For a dimension outside 0..n, count() gives 0, so the result is two arrays of shape (0, n).
    // The number of rows fixed here has to agree with what cells_into() writes for the same d.
    const std::size_t k = d ? s.count(*d) : s.size();
    py::array_t<std::int64_t> lower({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(n)});
    py::array_t<bool> open({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(n)});
    // The pointers are taken before released(), so that the callable works on raw memory and not
    // on Python objects. The new arrays hold arbitrary bytes until cells_into() has written every
    // row.
    std::int64_t* lower_out = lower.mutable_data();
    std::uint8_t* open_out = reinterpret_cast<std::uint8_t*>(open.mutable_data());
    static_assert(sizeof(bool) == 1, "NumPy booleans are bytes");
    // A dimension outside 0..n has no cells.
    if (k > 0)
        released([&] {
            // To cells_into() a negative dimension means every layer. A caller's own d = -1 must
            // not get this far, as it would write all the cells into arrays of no rows; the test k
            // > 0 above keeps it out, its count being 0.
            vormel::cells_into(s, d ? *d : -1, lower_out, open_out, signals_handled);
            return 0;
        });
    return py::make_tuple(lower, open);
}

// Works in two passes over the full cubes: the first finds their bounding box and so the shape to
// allocate, the second marks them in the array. The same box serves both, which keeps every index
// of the second pass within the array. A set without full cubes gives an array of n axes of length
// 0 and an origin of zeros.
py::tuple to_array(const set_value& s) {
    const vormel::box b = released([&] { return vormel::top_cells_box(s, signals_handled); });
    py::array_t<bool> grid(std::vector<py::ssize_t>(b.shape.begin(), b.shape.end()));
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(grid.mutable_data());
    const std::size_t bytes = static_cast<std::size_t>(grid.nbytes());
    // NumPy's new array is not cleared, and paint_top_cells() writes nothing but ones, so the
    // zeros have to be put in first. The 0 returned at the end is a dummy result that nobody
    // reads.
    released([&] {
        std::memset(out, 0, bytes);
        vormel::paint_top_cells(s, b, out, signals_handled);
        return 0;
    });
    // The origin is a C++ vector, which the cast turns into a list and py::tuple into a tuple of n
    // ints.
    return py::make_tuple(grid, py::tuple(py::cast(b.origin)));
}

py::list homology(const set_value& s, const py::object& threads) {
    const vormel::thread_count workers = threads_of(threads);
    // The groups come back as plain C++ values; the Python list and its tuples are made only after
    // released() has returned. The position in the list is the dimension, so a group of rank 0
    // without torsion must stay in it.
    const std::vector<vormel::group> groups =
        released([&] { return vormel::homology_groups(s, workers); });
    py::list out;
    for (const vormel::group& g : groups) out.append(py::make_tuple(g.rank, py::cast(g.torsion)));
    return out;
}

vormel::text_form form_of(bool cubical) {
    return cubical ? vormel::text_form::cubical : vormel::text_form::representable;
}

}  // namespace

// Registers the class with its docstring and no methods. It has to run before the other bind_
// functions, which take the object returned here and add the methods to it.
py::class_<set_value> bind_set(py::module_& m) {
    py::class_<set_value> set(m, "Set",
                              R"(A finite set of elementary cells of one embedding number n >= 1.

A value: no operation changes a Set, each gives a new one. Make one with
Set.read, Set.parse, Set.from_array or Set.from_cells. A cell, for `in`, is a
pair (lower, open) of two sequences of n entries: the lower end k of each
factor, and whether the factor is the open interval (k,k+1) or the point (k).)");
    return set;
}

// Set.read, Set.parse, Set.from_array, Set.from_cells.
void bind_making(py::class_<set_value>& set) {
    set.def_static(
           "read",
           [](const py::object& path, const py::object& threads) {
               const std::string name = path_text(path);
               const vormel::thread_count workers = threads_of(threads);
               // signals_handled is the checkpoint the reader calls now and then. What it throws
               // ends the input early and is thrown again once the reader has returned, so an
               // interrupted reading never yields a set made of half a file.
               return released(
                   [&] { return vormel::read_file(name, signals_handled, workers); });
           },
           py::arg("path"), py::kw_only(), py::arg("threads") = py::none(),
           R"(The set in a file, as the program vormel reads it.

A set file in the representable form "Type of set : R" or the cubical form
"Type of set : C" (which stands for the closed hull of its cubes), a PBM,
PGM, PNG, TIFF or JPEG picture (each dark pixel a closed unit square, the
picture upright in the plane; a TIFF stack of pages a volume, page k the
layer k of the third axis), or a .npy array (as Set.from_array). The kind
is told by the first bytes. Raises OSError when the file cannot be opened or read
(FileNotFoundError, IsADirectoryError, PermissionError ...), ValueError with
the reader's report for a malformed file, and with the program's words for a
file of a kind it knows but does not read ("It is a GIF picture, which is
not read: ..."). A large set file is read over threads threads (1 to 1024;
None, the default, for all the cores the process may use), the same set or
the same first error for every number.)")
        .def_static(
            "parse",
            [](const std::string& text, const py::object& threads) {
                const vormel::thread_count workers = threads_of(threads);
                return released([&] { return vormel::parse_text(text, workers); });
            },
            py::arg("text"), py::kw_only(), py::arg("threads") = py::none(),
            R"(The set in the text of a set file, in either form; ValueError with the
reader's report ("Error in line 3. The coordinate is not ok.") otherwise.
Read over threads threads as Set.read.)")
        .def_static("from_array", &from_array, py::arg("a"),
                    R"(The set of a NumPy array of k axes, as the program reads a .npy file.

Each element that is nonzero and not NaN is the closed cube
[i1,i1+1] x ... x [ik,ik+1] at its index; the set is the union of these
cubes with all their faces, of embedding number k. Any boolean, integer or
float dtype (long double included), either byte order, C or Fortran order or
any strided view: the elements are read where they stand, nothing is copied,
and the set keeps nothing of the array. Other dtypes, complex numbers among
them, are refused as in a .npy file: ValueError "The data type '<c16' is not
supported.". Ctrl-C stops the reading with KeyboardInterrupt.)")
        .def_static("from_cells", &from_cells, py::arg("lower"), py::arg("open"),
                    R"(The set of k cells of embedding number n from two arrays of shape (k, n).

lower[i, a] is the lower end of the a-th factor of cell i; open[i, a] is true
(nonzero) for the open interval (lower, lower+1), false for the point
(lower). Coordinates are 32-bit and n at most 2147483647: anything else is
refused with ValueError. Repeated cells count once. This is the inverse of
Set.cells().)");
}

// The set as a collection of cells: its embedding number, sizes, members,
// equality.
void bind_collection(py::class_<set_value>& set) {
    // count() is bound as it stands, so a dimension outside 0..n gives 0 and not an exception. In
    // the same way `in` answers False for a cell with a coordinate outside 32 bits.
    set.def_property_readonly("embedding", &set_value::embedding,
                              "The embedding number n: the number of axes of every cell.")
        .def("__len__", &set_value::size, "The number of cells.")
        .def("count", &set_value::count, py::arg("d"), "The number of cells of dimension d.")
        .def("__contains__", &contains, py::arg("cell"),
             "Whether the cell (lower, open) is in the set; False for a cell of another embedding "
             "number.")
        .def(
            "__eq__", [](const set_value& a, const set_value& b) { return a == b; },
            py::is_operator(), "The same embedding number and the same cells.")
        .def(
            "__ne__", [](const set_value& a, const set_value& b) { return !(a == b); },
            py::is_operator(), "Another embedding number or other cells.")
        .def(
            "__hash__",
            [](const set_value& s) {
                // The 64-bit hash may come out negative as py::ssize_t, which Python accepts; it
                // replaces a result of -1, its mark for an error, by -2 on its own. A class that
                // defines __eq__ without __hash__ is not hashable, so this definition is what lets
                // a Set be a key, and it must stay in step with ==.
                return static_cast<py::ssize_t>(released([&] { return vormel::hash_of(s); }));
            },
            "A hash of the embedding number and the cells: equal sets hash alike, so a Set "
            "may be a key of a dict or a member of a set.");
}

// The operations: the algebra of sets, the hulls, the face operators, homology.
void bind_operations(py::class_<set_value>& set) {
    // With py::is_operator a right operand that is not a Set gives NotImplemented instead of an
    // exception. Python then tries the other operand's method and raises its usual TypeError if
    // that fails too; == falls back to identity and is False.
    set.def("__or__", &apply2<vormel::union_of>, py::is_operator(),
            "The union. With a set of another embedding number: this set.")
        .def("__and__", &apply2<vormel::intersection_of>, py::is_operator(),
             "The intersection. With a set of another embedding number: the empty set.")
        .def("__xor__", &apply2<vormel::disjoint_union>, py::is_operator(),
             "The disjoint union: the cells in exactly one of the two. With a set of another "
             "embedding number: this set.")
        .def("__sub__", &apply2<vormel::difference>, py::is_operator(),
             "The cells of this set not in the other. With a set of another embedding number: this "
             "set.")
        .def("closed_hull", &apply_on<vormel::closed_hull>, py::kw_only(),
             py::arg("threads") = py::none(),
             "Every face of every cell. MemoryError when it cannot be held on this machine, "
             "ValueError when a face would need a coordinate above 2147483647. Made over "
             "threads threads (1 to 1024; None, the default, for all the cores the process "
             "may use), the same set for every number; so are the other hulls, the face "
             "operators, is_closed, homology and betti.")
        .def("open_hull", &apply_on<vormel::open_hull>, py::kw_only(),
             py::arg("threads") = py::none(),
             "Every cell having a cell of the set as a face. MemoryError or ValueError as for "
             "closed_hull.")
        .def("free_faces", &apply_on<vormel::free_faces>, py::kw_only(),
             py::arg("threads") = py::none(),
             "Of a closed set: the closure of the cells that are a proper face of exactly one "
             "maximal cell.")
        .def("proper_faces", &apply_on<vormel::proper_faces>, py::kw_only(),
             py::arg("threads") = py::none(),
             "Of a closed set: the cells that are a proper face of another cell.")
        .def("maximal_faces", &apply_on<vormel::maximal_faces>, py::kw_only(),
             py::arg("threads") = py::none(),
             "Of a closed set: the cells that are a face of no other cell.")
        .def("boundary", &apply_on<vormel::boundary>, py::kw_only(),
             py::arg("threads") = py::none(),
             "Of a closed set: the topological boundary, the free faces and the closure of "
             "the maximal cells of dimension below n.")
        .def(
            "cells_of_dimension",
            [](const set_value& s, int k) {
                return released([&] { return vormel::cells_of_dimension(s, k); });
            },
            py::arg("k"), "The cells of dimension k.")
        .def(
            "embed",
            [](const set_value& s, int n) { return released([&] { return vormel::embed(s, n); }); },
            py::arg("n"),
            "The set in embedding number n, each cell c becoming c x (0) x ... x (0); "
            "n must exceed the set's embedding number.")
        .def(
            "is_closed",
            [](const set_value& s, const py::object& threads) {
                const vormel::thread_count workers = threads_of(threads);
                return released([&] { return vormel::is_closed(s, workers); });
            },
            py::kw_only(), py::arg("threads") = py::none(),
            "Whether every face of every cell is in the set.")
        .def("homology", &homology, py::kw_only(), py::arg("threads") = py::none(),
             R"(The integral homology groups H0 .. Hn of a closed set, computed exactly.

A list of n + 1 pairs (rank, torsion), H0 first: the group is
Z^rank + Z/t1 + Z/t2 + ... for the torsion coefficients t1 <= t2 <= ... .
ValueError for a set that is not closed, OverflowError when the numbers
would not fit 64-bit integers.)")
        .def(
            "betti",
            [](const set_value& s, const py::object& threads) {
                const vormel::thread_count workers = threads_of(threads);
                // The whole homology is computed, torsion included, and only the ranks are kept.
                // This takes as long as homology() does, so a caller who needs both should call
                // homology() once.
                return released([&] { return vormel::betti_numbers(s, workers); });
            },
            py::kw_only(), py::arg("threads") = py::none(),
            R"(The Betti numbers b0 .. bn of a closed set: the ranks of its homology
groups, a list of n + 1 ints (the ranks homology() gives). ValueError for a
set that is not closed, as homology().)");
}

// The set out: its cells and cubes as NumPy arrays, its text, its files.
void bind_conversions(py::class_<set_value>& set) {
    // None reaches cells() as an empty optional, so it is told apart from every number, -1
    // included.
    set.def("cells", &cells, py::arg("d") = py::none(),
            R"(The cells of dimension d (all cells when d is None) in the cell order, as the
pair (lower, open) of Set.from_cells: an int64 and a bool array of shape (k, n).)")
        .def("to_array", &to_array,
             R"(The full cubes (the cells of dimension n) as a bool array over their bounding
box, and the box's origin: (array, origin) with array[i] true for the cube
whose lower corner is origin + i. Set.from_array(array) gives back the set
of those cubes, moved by -origin.)")
        .def(
            "text",
            [](const set_value& s, bool cubical, const py::object& threads) {
                const vormel::thread_count workers = threads_of(threads);
                return released([&] { return vormel::text(s, form_of(cubical), workers); });
            },
            py::arg("cubical") = false, py::kw_only(), py::arg("threads") = py::none(),
            R"(The text the program vormel writes for the set: the representable form, or
with cubical=True the closed cubes of a closed set (ValueError otherwise).
A large set's text is made over threads threads (1 to 1024; None, the
default, for all the cores the process may use), the same for every number.)")
        .def(
            "write",
            [](const set_value& s, const py::object& path, bool cubical,
               const py::object& threads) {
                const std::string name = path_text(path);
                const vormel::thread_count workers = threads_of(threads);
                released([&] {
                    // The text is made in full before the file is opened. A set that is not
                    // closed, asked for with cubical=True, is thus refused while an older file at
                    // this path is still whole.
                    vormel::write_text(s, name, form_of(cubical), workers);
                    return 0;
                });
            },
            py::arg("path"), py::arg("cubical") = false, py::kw_only(),
            py::arg("threads") = py::none(),
            "Saves Set.text(cubical, threads=threads) as the file path; OSError when it cannot "
            "be written.")
        .def(
            "picture",
            [](const set_value& s, const py::object& path) {
                const std::string name = path_text(path);
                released([&] {
                    vormel::write_picture(s, name);
                    return 0;
                });
            },
            py::arg("path"),
            "Draws a set of embedding number 1 or 2 into the BMP file path, as the program "
            "does; ValueError for other sets and pictures too large, and nothing is written.");
}

// Copies, pickles and the repr of a value.
void bind_value(py::class_<set_value>& set) {
    // A value: a copy may share the cells, and a pickle is the set's text.
    set.def(
           "__copy__", [](const set_value& s) { return s; }, "The same set.")
        .def(
            "__deepcopy__", [](const set_value& s, const py::object&) { return s; },
            py::arg("memo"), "The same set.")
        .def(
            "__reduce__",
            [](const set_value& s) {
                // The representable form is used because every set has one; the cubical form would
                // be refused for a set that is not closed.
                const std::string text =
                    released([&] { return vormel::text(s, vormel::text_form::representable); });
                // Unpickling calls Set.parse(text). The static method cannot be
                // pickled (it belongs to no module); the class and
                // operator.methodcaller can, in every protocol.
                const py::object parse_the_text =
                    py::module_::import("operator").attr("methodcaller")("parse", text);
                // Unpickling calls the first element with the second as its arguments:
                // methodcaller("parse", text)(Set), which is Set.parse(text). The class itself is
                // pickled by module and name, so it must stay reachable under both for old pickles
                // to load.
                return py::make_tuple(parse_the_text, py::make_tuple(py::type::of<set_value>()));
            },
            "The set as its text, which Set.parse reads back: pickles of every protocol.")
        // Pickles made before __reduce__ was the way (protocols 2 and up) are
        // Set.__new__ and then __setstate__ with the text: they still load.
        .def(py::pickle(
            [](const set_value& s) {
                return py::make_tuple(
                    released([&] { return vormel::text(s, vormel::text_form::representable); }));
            },
            [](const py::tuple& state) {
                // The state comes out of the pickle and may be anything, so its form is checked
                // before the cast. A string that is no set file gets past this test and is refused
                // by parse_text() with the reader's report.
                if (state.size() != 1 || !py::isinstance<py::str>(state[0]))
                    throw py::type_error("The state of a vormel.Set is the tuple of its text.");
                const std::string text = state[0].cast<std::string>();
                return released([&] { return vormel::parse_text(text); });
            }))
        .def(
            "__repr__",
            [](const set_value& s) {
                // Only two numbers are shown, so the repr stays short for a set of any size. A
                // closed unit square, with 4 vertices, 4 edges and the square itself, reads
                // "<vormel.Set of embedding number 2, 9 cells>".
                return "<vormel.Set of embedding number " + std::to_string(s.embedding()) + ", " +
                       std::to_string(s.size()) + " cells>";
            },
            "The embedding number and the number of cells.");
}
