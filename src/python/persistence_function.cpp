// The function persistence of the module: the pairs of an array, a Set or a
// file as a NumPy structured array.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "binding.h"

namespace {

// The pairs as a structured array: dim, birth, death, birth_index,
// death_index, and with the cells creator and destroyer, written straight
// from the engine's pairs into the array's rows.
py::array pairs_array(const vormel::persistence_pairs& pairs, vormel::pair_cells cells,
                      vormel::thread_count threads) {
    using number = vormel::persistence_pairs::number;
    // n sizes the index and cell fields of each row and k is the number of rows; both are signed,
    // as NumPy's shapes are.
    const py::ssize_t n = pairs.embedding(), k = static_cast<py::ssize_t>(pairs.size());
    const py::module_ numpy = py::module_::import("numpy");
    const number values = pairs.values();
    // Birth and death share one type, taken from the pairs and not from the source array; whatever
    // is not one of the two integer kinds is written as float64.
    const char* value_type = values == number::signed_integer     ? "i8"
                             : values == number::unsigned_integer ? "u8"
                                                                  : "f8";
    const bool with_cells = cells == vormel::pair_cells::kept;
    py::list fields;
    fields.append(py::make_tuple("dim", "i4"));
    fields.append(py::make_tuple("birth", value_type));
    fields.append(py::make_tuple("death", value_type));
    // The shape is a tuple even for one axis: with n = 1 the column birth_index has shape (k, 1),
    // not (k,), so callers can index it alike for every n.
    fields.append(py::make_tuple("birth_index", "i8", py::make_tuple(n)));
    fields.append(py::make_tuple("death_index", "i8", py::make_tuple(n)));
    if (with_cells) {
        fields.append(py::make_tuple("creator", "i8", py::make_tuple(n, 2)));
        fields.append(py::make_tuple("destroyer", "i8", py::make_tuple(n, 2)));
    }
    // A dtype made from a list is packed without padding: birth starts at byte 4, right after dim,
    // and with n = 2 and no cells a row takes 4 + 8 + 8 + 16 + 16 = 52 bytes. The 8-byte fields
    // are therefore not aligned, and the offsets are asked of NumPy.
    const py::object type = numpy.attr("dtype")(fields);
    // The memory of empty is not initialised, so the rows hold nothing meaningful until
    // pairs.write has filled them.
    py::array out = numpy.attr("empty")(k, type);
    if (k == 0) return out;
    const py::dict offsets = type.attr("fields");
    // dtype.fields maps a name to a tuple of its type and its byte offset, hence the element 1. A
    // name that is not in the dtype raises, so this is asked just for fields added above.
    const auto offset = [&](const char* name) {
        return offsets[name].cast<py::tuple>()[1].cast<std::size_t>();
    };
    // The initialisers go by position and must keep the order of the members of layout; the last
    // two, creator and destroyer, start value-initialised.
    vormel::persistence_pairs::layout at{type.attr("itemsize").cast<std::size_t>(),
                                         offset("dim"),
                                         offset("birth"),
                                         offset("death"),
                                         offset("birth_index"),
                                         offset("death_index"),
                                         {},
                                         {}};
    if (with_cells) {
        at.creator = offset("creator");
        at.destroyer = offset("destroyer");
    }
    // The pointer is taken while the GIL is still held, because mutable_data checks the array's
    // flags and may throw. The local out keeps the memory alive during the write.
    unsigned char* table = static_cast<unsigned char*>(out.mutable_data());
    // Without the GIL the function may touch no Python object; it uses the raw table, the offsets
    // and the engine's pairs.
    released([&] {
        pairs.write(table, at, threads);
        return 0;
    });
    return out;
}

// The match is exact, so "t" is refused with a ValueError like any other text.
vormel::filtration filtration_of(const std::string& construction) {
    if (construction == "T") return vormel::filtration::top_cells;
    if (construction == "V") return vormel::filtration::points;
    throw py::value_error(
        "The construction is \"T\" (values on the top cells) or \"V\" (values on the points), not "
        "\"" +
        construction + "\".");
}

// p arrives as a signed 64-bit number so that -3 or 2^31 reaches this message instead of failing
// in the conversion. The range alone is tested here: 4 passes. The upper bound keeps sums in the
// field within 32 bits: for p = 2^31 - 1 the greatest is 2(p - 1) = 2^32 - 4.
std::uint32_t prime_of(long long p) {
    if (p < 2 || p >= (1ll << 31))
        throw py::value_error("p = " + std::to_string(p) + " is not a prime below 2^31.");
    return static_cast<std::uint32_t>(p);
}

// periodic: True or False for every axis, or a sequence of one bool per axis
// (a tuple, a list, a NumPy array of booleans).
vormel::grid_options options_of(bool superlevel, const py::object& periodic) {
    vormel::grid_options options;
    options.superlevel = superlevel;
    // NumPy's bool_ is not a subclass of Python's bool, so the elements of a boolean array need
    // the second test. The integers 0 and 1 pass neither.
    const auto is_bool = [](const py::handle& x) {
        return py::isinstance<py::bool_>(x) ||
               py::isinstance(x, py::module_::import("numpy").attr("bool_"));
    };
    if (is_bool(periodic)) {
        options.periodic_all = periodic.cast<bool>();
        return options;
    }
    // Text and bytes are sequences too, and one of length 0 would pass the count below as a list
    // of no flags.
    if (py::isinstance<py::sequence>(periodic) && !py::isinstance<py::str>(periodic) &&
        !py::isinstance<py::bytes>(periodic)) {
        for (const py::handle& flag : periodic) {
            // Stopping early leaves fewer flags than the sequence has elements, which the count
            // after the loop detects: (True, 1) yields one flag for two elements and ends in the
            // TypeError. A two-dimensional array ends there too, its elements being rows.
            if (!is_bool(flag)) break;
            options.periodic.push_back(flag.cast<bool>());
        }
        // The number of flags is not compared with the number of axes, which is not known at this
        // point.
        if (options.periodic.size() == py::len(periodic)) return options;
    }
    throw py::type_error("periodic is True, False or a tuple of one bool per axis, not " +
                         py::repr(periodic).cast<std::string>() + ".");
}

py::array persistence(const py::object& source, const std::string& construction, long long p,
                      bool with_cells, const py::object& threads, const py::object& progress,
                      bool superlevel, const py::object& periodic) {
    // The arguments are checked before the source is looked at, so a bad construction, p, periodic
    // or threads raises before a file is opened or an array converted, and does so for a Set as
    // well, where the construction plays no further part.
    const vormel::filtration how = filtration_of(construction);
    const vormel::pair_cells cells =
        with_cells ? vormel::pair_cells::kept : vormel::pair_cells::left_out;
    const std::uint32_t prime = prime_of(p);
    const vormel::grid_options options = options_of(superlevel, periodic);
    const vormel::thread_count workers = threads_of(threads);
    // Holds a reference to the callback for the whole call. It is made and destroyed with the GIL
    // held, and tell takes the GIL again when the engine calls it from inside released.
    progress_callback shown(progress);
    // Exactly one of the three branches fills this, or throws, so it can be dereferenced at the
    // end.
    std::optional<vormel::persistence_pairs> pairs;
    if (py::isinstance<set_value>(source)) {
        // The cast raises the TypeError for a Set that holds no set, before the GIL is released.
        // The reference points into the Python object, which source keeps alive during the
        // computation.
        const set_value& s = source.cast<const set_value&>();
        pairs = released([&] { return vormel::persistence(s, prime, options); });
    } else if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        // The path becomes a C++ string while the GIL is held, since fspath runs Python code.
        // Plain bytes do not come here: they go to the array branch and are refused for their data
        // type.
        const std::string name = path_text(source);
        pairs = released([&] {
            return vormel::persistence_of_file(name, how, prime, signals_handled, workers, shown,
                                               options, cells);
        });
    } else {
        // An array stays as it is, and lists or other array-likes are converted. On failure ensure
        // clears NumPy's error and returns a null object, so the TypeError below is the one the
        // caller sees.
        py::array a = py::array::ensure(source);
        if (!a) throw py::type_error("vormel.persistence needs an array, a Set or a file name.");
        const char kind = a.dtype().kind();
        // Booleans, signed and unsigned integers and floats are taken; complex numbers, objects,
        // strings and dates are refused by name.
        if (std::strchr("biuf", kind) == nullptr)
            throw py::value_error("The data type '" + a.dtype().attr("str").cast<std::string>() +
                                  "' is not supported.");
        // The machine's long double, as a .npy file cannot hold it, as float64.
        if (kind == 'f' && a.dtype().itemsize() > 8)
            a = py::module_::import("numpy").attr("asarray")(a, "float64");
        // The values are read where they stand, each exactly in its own type.
        const vormel::array_view view = view_of(a);
        // The view points into the memory of a, or of its float64 copy, so a must not be
        // reassigned or dropped before this returns. The view was filled with the GIL held because
        // it reads attributes of the dtype.
        pairs = released(
            [&] { return vormel::persistence(view, how, prime, workers, shown, options, cells); });
    }
    return pairs_array(*pairs, cells, workers);
}

}  // namespace

// The names and defaults are matched to the parameters of persistence by position, so both lists
// must change together; the argument cells is the parameter with_cells. What follows kw_only must
// be given by name, which lets those options be reordered without breaking callers.
void bind_persistence(py::module_& m) {
    m.def("persistence", &persistence, py::arg("source"), py::arg("construction") = "T",
          py::arg("p") = 2, py::kw_only(), py::arg("cells") = false,
          py::arg("threads") = py::none(), py::arg("progress") = py::none(),
          py::arg("superlevel") = false, py::arg("periodic") = false,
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
dimension, birth, death, then creator (the cell that makes the class; the
destroyer fills it). Its fields:

  dim          int32, the dimension of the class
  birth, death the values at which the class is born and dies
  birth_index, death_index
               int64 of shape (n,): the index in the array of the element
               whose value is the birth or the death, so that
               a[tuple(pairs["birth_index"].T)] == pairs["birth"]: of the
               top cells around the creator (or the destroyer) the one of
               least value with "T", of its vertices the one of greatest
               value with "V", of equal values the one first in C order;
               -1 in every entry where the class never dies. For a picture
               file, the index (x, y) of the grid the program makes of it,
               rows counted from the bottom; for a Set or a set file, the
               lowest vertex of the cell.
  creator, destroyer
               only with cells=True: int64 of shape (n, 2), the cell as the
               ends (k, k) of a point factor or (k, k+1) of an interval, the
               cube [k] or [k,k+1] of the cubical form; INT64_MIN in every
               entry of the destroyer of a class that never dies.

Birth and death are float64, death inf for a class that never dies, for
every source but one: an array or a .npy file of int64 or uint64 holding a
value beyond 2^53 in magnitude, which float64 would change. Then they are
int64 or uint64, the source's own type, each value exactly as given, and a
class that never dies has the type's greatest value as its death (tell it
by death_index). The values are ranked exactly in their own type in every
case. vormel.intervals(pairs, dim) gives the (birth, death) pairs of one
dimension as floats.

threads is the number of threads to compute with, from 1 to 1024; None
(the default) takes all the cores the process may use (its affinity mask
and its cgroup's CPU quota). The pairs are the same for every number.
progress, when given, is called as progress(phase, number, count, detail,
share) while a grid's pairs are computed: the phase's name ("persistence"),
its number from 1 of count phases, a detail such as "dimension 0" or "",
and the share of the phase done, from 0 to 1; it may be called from another
thread, and what it raises ends the computation and is raised here.

superlevel=True takes the sets of the cells of value >= t, the threshold
falling from the greatest value: a lower cell takes the greatest value of
the top cells around it ("T") or the least of its vertices ("V"), NaN and
-inf never enter, births are the greater values, and the pairs are sorted
by birth from the greatest down; a class that never dies has a death of
-inf (the least value of the type for int64 or uint64). A Set has all its
cells at 0 either way.

periodic=True wraps the grid along every axis, a tuple of one bool per
axis along those that are True: an axis of m elements then has m vertices
and m intervals, the last one (m-1,m) glued to the vertex 0, which is how
its cells are listed, so that a grid of one value wrapped along two axes
has the classes of a torus (1, 2 and 1). A Set cannot wrap.)");
}
