// The Python module vormel: cubical sets as values, NumPy arrays in and out.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "set_value.h"

namespace py = pybind11;
using vormel::set_value;

// An instance of Set that no static method made (pybind11_object.__new__(Set)
// makes one) holds no set: a method given it raises TypeError instead of
// reading what is not there.
template <>
class pybind11::detail::type_caster<set_value> : public type_caster_base<set_value> {
public:
    bool load(handle from, bool convert) {
        if (isinstance<set_value>(from) &&
            !reinterpret_cast<instance*>(from.ptr())
                 ->get_value_and_holder(get_type_info(typeid(set_value)))
                 .holder_constructed())
            throw type_error("This vormel.Set was made by __new__ alone and holds no set.");
        return type_caster_base<set_value>::load(from, convert);
    }
};

namespace {

const char* const module_doc =
    R"(Cubical sets: finite sets of elementary cells of the integer lattice Z^n.

An elementary cell is a product of n factors, each a point (k) or an open
unit interval (k,k+1); n is the set's embedding number and the number of
intervals the cell's dimension. A Set is a value: no operation changes it,
each one gives a new Set; it can be copied and pickled. The cells are kept
in the cell order of the program vormel: by dimension, then axis by axis a
point before an interval and the smaller coordinate first.

Making a set:
    Set.read(path)            a set file (both text forms), a PBM, PGM or PNG
                              picture, or a .npy array, as the program reads it
    Set.parse(text)           the text of a set file
    Set.from_array(a)         a NumPy array: each element that is nonzero and
                              not NaN is the closed unit cube at its index
    Set.from_cells(lower, open)  the cells given by two (k, n) arrays

Asking and computing (s, t sets):
    s.embedding, len(s), s.count(d), cell in s, s == t
    s | t, s & t, s ^ t, s - t         union, intersection, disjoint union,
                                       difference
    s.closed_hull(), s.open_hull(), s.cells_of_dimension(k), s.embed(n)
    s.is_closed(), s.free_faces(), s.proper_faces(), s.maximal_faces(),
    s.boundary(), s.homology()         (the face operators and the homology
                                       take closed sets)
    s.cells(d), s.to_array()           NumPy arrays out

Persistence:
    persistence(a, construction="T", p=2)   the pairs of a filtration of an
                                       array of values (or of a Set, or a file)

Writing:
    s.text(cubical=False), s.write(path, cubical=False), s.picture(path)
    give the bytes the program vormel writes.

Refusals raise ValueError with the program's words (a set that is not
closed, a malformed file), MemoryError for a result this machine cannot
hold, OverflowError for homology whose numbers do not fit 64-bit integers,
and OSError for files. Long operations release the GIL.

Example:
    >>> import numpy, vormel
    >>> ring = numpy.ones((3, 3), dtype=bool); ring[1, 1] = False
    >>> vormel.Set.from_array(ring).homology()
    [(1, []), (1, []), (0, [])]
)";

// Python's exception for each kind of refusal.
void raise(const vormel::refused& r) {
    switch (r.reason) {
    case vormel::refused::kind::value: PyErr_SetString(PyExc_ValueError, r.message.c_str()); return;
    case vormel::refused::kind::memory:
        PyErr_SetString(PyExc_MemoryError, r.message.c_str());
        return;
    case vormel::refused::kind::overflow:
        PyErr_SetString(PyExc_OverflowError, r.message.c_str());
        return;
    case vormel::refused::kind::file: {
        // OSError(errno, text, path) is made as the subclass of its errno
        // (FileNotFoundError, IsADirectoryError ...).
        py::object error =
            py::reinterpret_borrow<py::object>(PyExc_OSError)(r.error_number, r.message, r.path);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        return;
    }
    }
}

std::string path_text(const py::object& path) {
    return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

// Runs an operation without the GIL; the sets it reads are values no one changes.
template <class F>
auto released(F&& f) {
    py::gil_scoped_release unlocked;
    return f();
}

// The checkpoint of a long loop run without the GIL: a signal that came
// meanwhile (Ctrl-C) is handled, and the exception of its handler
// (KeyboardInterrupt) ends the loop.
const vormel::checkpoint signals_handled = [] {
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
};

using unary = set_value (*)(const set_value&);

template <unary operation>
set_value apply(const set_value& s) {
    return released([&] { return operation(s); });
}

using binary = set_value (*)(const set_value&, const set_value&);

template <binary operation>
set_value apply2(const set_value& a, const set_value& b) {
    return released([&] { return operation(a, b); });
}

set_value from_array(const py::object& object) {
    const py::array a = py::array::ensure(object);
    if (!a) throw py::type_error("Set.from_array needs an array or an object NumPy makes one of.");
    const py::dtype type = a.dtype();
    vormel::array_view view;
    view.data = a.data();
    view.shape.assign(a.shape(), a.shape() + a.ndim());
    view.strides.assign(a.strides(), a.strides() + a.ndim());
    view.kind = type.kind();
    view.itemsize = static_cast<int>(type.itemsize());
    const std::string order = type.attr("byteorder").cast<std::string>();
    view.big_endian = order == ">" || (order == "=" && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    view.type_name = type.attr("str").cast<std::string>();
    // The array stays referenced by `a` while the elements are read.
    return released([&] { return vormel::from_array(view, signals_handled); });
}

template <class T>
using c_array = py::array_t<T, py::array::c_style | py::array::forcecast>;

// Integers (or booleans) of `ndim` axes; a float is refused rather than cut
// to an integer. An empty array may have any type.
py::array integers(const py::object& object, py::ssize_t ndim, const std::string& what) {
    const py::array a = py::array::ensure(object);
    if (!a || a.ndim() != ndim)
        throw py::value_error(what + (ndim == 2 ? " must be an array of shape (k, n)."
                                                : " must be a sequence of n entries."));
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
    if (a.dtype().kind() != 'u' || a.dtype().itemsize() < 8)
        return c_array<std::int64_t>::ensure(a);
    const auto wide = c_array<std::uint64_t>::ensure(a);
    c_array<std::int64_t> out(std::vector<py::ssize_t>(wide.shape(), wide.shape() + ndim));
    std::transform(wide.data(), wide.data() + wide.size(), out.mutable_data(), [](std::uint64_t v) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX));
    });
    return out;
}

// The open flags as bytes, row-major: any nonzero value is an interval.
c_array<bool> open_flags(const py::object& object, py::ssize_t ndim, const std::string& what) {
    return c_array<bool>::ensure(integers(object, ndim, what));
}

const std::uint8_t* bytes_of(const c_array<bool>& flags) {
    static_assert(sizeof(bool) == 1, "NumPy booleans are bytes");
    return reinterpret_cast<const std::uint8_t*>(flags.data());
}

set_value from_cells(const py::object& lower_object, const py::object& open_object) {
    const auto lower = lower_ends(lower_object, 2, "The lower ends");
    const auto open = open_flags(open_object, 2, "The open flags");
    if (lower.shape(0) != open.shape(0) || lower.shape(1) != open.shape(1))
        throw py::value_error(
            "Set.from_cells needs the lower ends and the open flags of one shape (k, n).");
    const std::int64_t n = lower.shape(1);
    const std::size_t k = static_cast<std::size_t>(lower.shape(0));
    return released(
        [&] { return vormel::from_cells(n, k, lower.data(), bytes_of(open), signals_handled); });
}

bool contains(const set_value& s, const py::object& cell) {
    const py::tuple pair = py::tuple(cell);
    if (pair.size() != 2) throw py::type_error("A cell is a pair (lower ends, open flags).");
    const auto lower = lower_ends(pair[0], 1, "A cell's lower ends");
    const auto open = open_flags(pair[1], 1, "A cell's open flags");
    const py::ssize_t n = s.embedding();
    if (lower.shape(0) != n || open.shape(0) != n) return false;
    return vormel::contains(s, lower.data(), bytes_of(open));
}

py::tuple cells(const set_value& s, std::optional<int> d) {
    const int n = s.embedding();
    const std::size_t k = d ? s.count(*d) : s.size();
    py::array_t<std::int64_t> lower({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(n)});
    py::array_t<bool> open({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(n)});
    std::int64_t* lower_out = lower.mutable_data();
    std::uint8_t* open_out = reinterpret_cast<std::uint8_t*>(open.mutable_data());
    static_assert(sizeof(bool) == 1, "NumPy booleans are bytes");
    // A dimension outside 0..n has no cells.
    if (k > 0)
        released([&] {
            vormel::cells_into(s, d ? *d : -1, lower_out, open_out, signals_handled);
            return 0;
        });
    return py::make_tuple(lower, open);
}

py::tuple to_array(const set_value& s) {
    const vormel::box b = released([&] { return vormel::top_cells_box(s, signals_handled); });
    py::array_t<bool> grid(std::vector<py::ssize_t>(b.shape.begin(), b.shape.end()));
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(grid.mutable_data());
    const std::size_t bytes = static_cast<std::size_t>(grid.nbytes());
    released([&] {
        std::memset(out, 0, bytes);
        vormel::paint_top_cells(s, b, out, signals_handled);
        return 0;
    });
    return py::make_tuple(grid, py::tuple(py::cast(b.origin)));
}

py::list homology(const set_value& s) {
    const std::vector<vormel::group> groups = released([&] { return vormel::homology_groups(s); });
    py::list out;
    for (const vormel::group& g : groups) out.append(py::make_tuple(g.rank, py::cast(g.torsion)));
    return out;
}

// The pairs as a structured array: dim, birth, death, creator, destroyer,
// the cells as (n, 2) tables of the ends of their factors, written straight
// from the engine's pairs into the array's rows.
py::array pairs_array(const vormel::persistence_pairs& pairs) {
    using number = vormel::persistence_pairs::number;
    const py::ssize_t n = pairs.embedding(), k = static_cast<py::ssize_t>(pairs.size());
    const py::module_ numpy = py::module_::import("numpy");
    const number values = pairs.values();
    const char* value_type = values == number::signed_integer     ? "i8"
                             : values == number::unsigned_integer ? "u8"
                                                                  : "f8";
    py::list fields;
    fields.append(py::make_tuple("dim", "i4"));
    fields.append(py::make_tuple("birth", value_type));
    fields.append(py::make_tuple("death", value_type));
    fields.append(py::make_tuple("creator", "i8", py::make_tuple(n, 2)));
    fields.append(py::make_tuple("destroyer", "i8", py::make_tuple(n, 2)));
    const py::object type = numpy.attr("dtype")(fields);
    py::array out = numpy.attr("empty")(k, type);
    if (k == 0) return out;
    const py::dict offsets = type.attr("fields");
    const auto offset = [&](const char* name) {
        return offsets[name].cast<py::tuple>()[1].cast<std::size_t>();
    };
    const vormel::persistence_pairs::layout at{type.attr("itemsize").cast<std::size_t>(),
                                               offset("dim"),
                                               offset("birth"),
                                               offset("death"),
                                               offset("creator"),
                                               offset("destroyer")};
    unsigned char* table = static_cast<unsigned char*>(out.mutable_data());
    released([&] {
        pairs.write(table, at);
        return 0;
    });
    return out;
}

vormel::filtration filtration_of(const std::string& construction) {
    if (construction == "T") return vormel::filtration::top_cells;
    if (construction == "V") return vormel::filtration::points;
    throw py::value_error(
        "The construction is \"T\" (values on the top cells) or \"V\" (values on the points), not "
        "\"" +
        construction + "\".");
}

std::uint32_t prime_of(long long p) {
    if (p < 2 || p >= (1ll << 31))
        throw py::value_error("p = " + std::to_string(p) + " is not a prime below 2^31.");
    return static_cast<std::uint32_t>(p);
}

py::array persistence(const py::object& source, const std::string& construction, long long p) {
    const vormel::filtration how = filtration_of(construction);
    const std::uint32_t prime = prime_of(p);
    std::optional<vormel::persistence_pairs> pairs;
    if (py::isinstance<set_value>(source)) {
        const set_value& s = source.cast<const set_value&>();
        pairs = released([&] { return vormel::persistence(s, prime); });
    } else if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        const std::string name = path_text(source);
        pairs = released(
            [&] { return vormel::persistence_of_file(name, how, prime, signals_handled); });
    } else {
        py::array a = py::array::ensure(source);
        if (!a) throw py::type_error("vormel.persistence needs an array, a Set or a file name.");
        const char kind = a.dtype().kind();
        if (std::strchr("biuf", kind) == nullptr)
            throw py::value_error("The data type '" + a.dtype().attr("str").cast<std::string>() +
                                  "' is not supported.");
        // The machine's long double, as a .npy file cannot hold it, as float64.
        if (kind == 'f' && a.dtype().itemsize() > 8)
            a = py::module_::import("numpy").attr("asarray")(a, "float64");
        // The values are read where they stand, each exactly in its own type.
        const py::dtype type = a.dtype();
        vormel::array_view view;
        view.data = a.data();
        view.shape.assign(a.shape(), a.shape() + a.ndim());
        view.strides.assign(a.strides(), a.strides() + a.ndim());
        view.kind = kind;
        view.itemsize = static_cast<int>(type.itemsize());
        const std::string order = type.attr("byteorder").cast<std::string>();
        view.big_endian = order == ">" || (order == "=" && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
        view.type_name = type.attr("str").cast<std::string>();
        pairs = released([&] { return vormel::persistence(view, how, prime); });
    }
    return pairs_array(*pairs);
}

vormel::text_form form_of(bool cubical) {
    return cubical ? vormel::text_form::cubical : vormel::text_form::representable;
}

// Every refusal of the engine raised as its Python exception, and memory that
// ran out as MemoryError.
void translate_refusals() {
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const vormel::refused& r) {
            raise(r);
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, "Impossible to finish: not enough memory.");
        }
    });
}

void bind_persistence(py::module_& m) {
    m.def("persistence", &persistence, py::arg("source"), py::arg("construction") = "T",
          py::arg("p") = 2,
          R"(The persistence pairs over Z/p of a filtration, as the command persistence gives them.

source is a NumPy array of values (or what NumPy makes one of), a Set, or
the name of a file the program reads (a picture or an array as its values,
a set file as its set). For an array with construction "T" each element is
the value of the top cell [i1,i1+1] x ... x [ik,ik+1], a lower cell taking
the least value of the top cells it is a face of; with "V" each element is
the value of the point (i1, ..., ik), a cell taking the greatest value of
its vertices. The set at threshold t holds the cells of value <= t; NaN and
+inf never enter. A Set (which must be closed) has every cell at 0. p is a
prime below 2^31.

A structured array, one row per pair whose birth and death differ, by
dimension, birth, death, then creator: dim (int32), birth and death,
creator and destroyer (int64 of shape (n, 2), the ends (k, k) of a point
factor or (k, k+1) of an interval, the cube [k] or [k,k+1] of the cubical
form; a class that never dies has the least int64 in every entry of its
destroyer). Birth and death are float64, death inf for a class that never
dies, for every source but one: an array or a .npy file of int64 or uint64
holding a value beyond 2^53 in magnitude, which float64 would change. Then
they are int64 or uint64, the source's own type, each value exactly as
given, and a class that never dies has the type's greatest value as its
death (tell it by its destroyer). The values are ranked exactly in their
own type in every case.)");
}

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
           [](const py::object& path) {
               const std::string name = path_text(path);
               return released([&] { return vormel::read_file(name, signals_handled); });
           },
           py::arg("path"),
           R"(The set in a file, as the program vormel reads it.

A set file in the representable form "Type of set : R" or the cubical form
"Type of set : C" (which stands for the closed hull of its cubes), a PBM, PGM
or PNG picture (each dark pixel a closed unit square, the picture upright in
the plane), or a .npy array (as Set.from_array). The kind is told by the
first bytes. Raises OSError when the file cannot be opened or read
(FileNotFoundError, IsADirectoryError, PermissionError ...), ValueError with
the reader's report for a malformed file, and with the program's words for a
file of a kind it knows but does not read ("It is a JPEG picture, which is
not read: ...").)")
        .def_static(
            "parse",
            [](const std::string& text) {
                return released([&] { return vormel::parse_text(text); });
            },
            py::arg("text"),
            R"(The set in the text of a set file, in either form; ValueError with the
reader's report ("Error in line 3. The coordinate is not ok.") otherwise.)")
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
            py::is_operator(), "Another embedding number or other cells.");
}

// The operations: the algebra of sets, the hulls, the face operators, homology.
void bind_operations(py::class_<set_value>& set) {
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
        .def("closed_hull", &apply<vormel::closed_hull>,
             "Every face of every cell. MemoryError when it cannot be held on this machine, "
             "ValueError when a face would need a coordinate above 2147483647.")
        .def("open_hull", &apply<vormel::open_hull>,
             "Every cell having a cell of the set as a face. MemoryError or ValueError as for "
             "closed_hull.")
        .def("free_faces", &apply<vormel::free_faces>,
             "Of a closed set: the closure of the cells that are a proper face of exactly one "
             "maximal cell.")
        .def("proper_faces", &apply<vormel::proper_faces>,
             "Of a closed set: the cells that are a proper face of another cell.")
        .def("maximal_faces", &apply<vormel::maximal_faces>,
             "Of a closed set: the cells that are a face of no other cell.")
        .def("boundary", &apply<vormel::boundary>,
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
            [](const set_value& s) { return released([&] { return vormel::is_closed(s); }); },
            "Whether every face of every cell is in the set.")
        .def("homology", &homology,
             R"(The integral homology groups H0 .. Hn of a closed set, computed exactly.

A list of n + 1 pairs (rank, torsion), H0 first: the group is
Z^rank + Z/t1 + Z/t2 + ... for the torsion coefficients t1 <= t2 <= ... .
ValueError for a set that is not closed, OverflowError when the numbers
would not fit 64-bit integers.)");
}

// The set out: its cells and cubes as NumPy arrays, its text, its files.
void bind_conversions(py::class_<set_value>& set) {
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
            [](const set_value& s, bool cubical) {
                return released([&] { return vormel::text(s, form_of(cubical)); });
            },
            py::arg("cubical") = false,
            R"(The text the program vormel writes for the set: the representable form, or
with cubical=True the closed cubes of a closed set (ValueError otherwise).)")
        .def(
            "write",
            [](const set_value& s, const py::object& path, bool cubical) {
                const std::string name = path_text(path);
                released([&] {
                    vormel::write_text(s, name, form_of(cubical));
                    return 0;
                });
            },
            py::arg("path"), py::arg("cubical") = false,
            "Saves Set.text(cubical) as the file path; OSError when it cannot be written.")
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
                const std::string text =
                    released([&] { return vormel::text(s, vormel::text_form::representable); });
                // Unpickling calls Set.parse(text). The static method cannot be
                // pickled (it belongs to no module); the class and
                // operator.methodcaller can, in every protocol.
                const py::object parse_the_text =
                    py::module_::import("operator").attr("methodcaller")("parse", text);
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
                if (state.size() != 1 || !py::isinstance<py::str>(state[0]))
                    throw py::type_error("The state of a vormel.Set is the tuple of its text.");
                const std::string text = state[0].cast<std::string>();
                return released([&] { return vormel::parse_text(text); });
            }))
        .def(
            "__repr__",
            [](const set_value& s) {
                return "<vormel.Set of embedding number " + std::to_string(s.embedding()) + ", " +
                       std::to_string(s.size()) + " cells>";
            },
            "The embedding number and the number of cells.");
}

}  // namespace

PYBIND11_MODULE(vormel, m) {
    m.doc() = module_doc;
    m.attr("__version__") = VORMEL_VERSION;
    translate_refusals();
    bind_persistence(m);
    py::class_<set_value> set = bind_set(m);
    bind_making(set);
    bind_collection(set);
    bind_operations(set);
    bind_conversions(set);
    bind_value(set);
}
