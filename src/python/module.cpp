// The compiled module vormel._vormel, which the package vormel holds:
// cubical sets as values, NumPy arrays in and out. Here the package's
// documentation, the exceptions that refusals raise, and the parts bound in
// turn.

#include <pybind11/pybind11.h>

#include <exception>
#include <new>

#include "binding.h"

namespace {

// The example at its end can be checked by hand: the 3 by 3 array without its middle is eight
// closed squares around one hole, hence one component, one loop and nothing in dimension 2, the 1,
// 1, 0 that lead the three pairs.
const char* const module_doc =
    R"(Cubical sets: finite sets of elementary cells of the integer lattice Z^n.

An elementary cell is a product of n factors, each a point (k) or an open
unit interval (k,k+1); n is the set's embedding number and the number of
intervals the cell's dimension. A Set is a value: no operation changes it,
each one gives a new Set; it can be copied, pickled and hashed (a key of a
dict, a member of a set). The cells are kept
in the cell order of the program vormel: by dimension, then axis by axis a
point before an interval and the smaller coordinate first.

Making a set:
    Set.read(path)            a set file (both text forms), a PBM, PGM, PNG,
                              TIFF or JPEG picture, or a .npy array, as the
                              program reads it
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
    s.boundary(), s.homology(), s.betti()   (the face operators, the
                                       homology and the Betti numbers take
                                       closed sets)
    s.cells(d), s.to_array()           NumPy arrays out

Persistence:
    persistence(a, construction="T", p=2, cells=False)   the pairs of a
                                       filtration of an array of values (or
                                       of a Set, or a file): dim, birth,
                                       death, and the indices of the elements
                                       whose values the birth and the death are
    intervals(pairs, dim)              the (birth, death) of one dimension,
                                       a (k, 2) float array
    plot_diagram(pairs), plot_barcode(pairs)   drawn with matplotlib

Writing:
    s.text(cubical=False), s.write(path, cubical=False), s.picture(path)
    give the bytes the program vormel writes.

Refusals raise ValueError with the program's words (a set that is not
closed, a malformed file), MemoryError for an input or a result this
machine cannot hold, OverflowError for homology whose numbers do not fit 64-bit integers,
and OSError for files. Long operations release the GIL.

Example:
    >>> import numpy, vormel
    >>> ring = numpy.ones((3, 3), dtype=bool); ring[1, 1] = False
    >>> vormel.Set.from_array(ring).homology()
    [(1, []), (1, []), (0, [])]
)";

// Python's exception for each kind of refusal.
void raise(const vormel::refused& r) {
    // Each case sets Python's error indicator and returns; nothing is thrown in C++ here, since
    // pybind11 hands the pending error to the interpreter once the translator is done.
    switch (r.reason) {
    case vormel::refused::kind::value: PyErr_SetString(PyExc_ValueError, r.message.c_str()); return;
    case vormel::refused::kind::memory:
        PyErr_SetString(PyExc_MemoryError, r.message.c_str());
        return;
    case vormel::refused::kind::overflow:
        PyErr_SetString(PyExc_OverflowError, r.message.c_str());
        return;
    // A file refusal carries an errno and a path besides its words, so the exception is built as
    // an object: SetString would leave errno and filename unset in it.
    case vormel::refused::kind::file: {
        // OSError(errno, text, path) is made as the subclass of its errno
        // (FileNotFoundError, IsADirectoryError ...).
        py::object error =
            py::reinterpret_borrow<py::object>(PyExc_OSError)(r.error_number, r.message, r.path);
        // The type is read from the object made, not given as OSError: for ENOENT the call above
        // returns a FileNotFoundError, and the type set must agree with it. PyErr_SetObject takes
        // its own references, so error may be released at the end of the block.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        return;
    }
    }
}

// Every refusal of the engine raised as its Python exception, and memory that
// ran out as MemoryError.
void translate_refusals() {
    // pybind11 tries the translators registered last first. An exception that neither catch below
    // takes leaves this function again and goes on to the next translator, so error_already_set,
    // value_error and the like keep their usual meaning.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Rethrowing is the way to learn the type behind an exception_ptr; a null one cannot
            // be rethrown and sets no error.
            if (p) std::rethrow_exception(p);
        } catch (const vormel::refused& r) {
            raise(r);
        } catch (const std::bad_alloc&) {
            // The text is a literal, so no C++ string has to be allocated when memory has just run
            // out.
            PyErr_SetString(PyExc_MemoryError, "Impossible to finish: not enough memory.");
        }
    });
}

}  // namespace

PYBIND11_MODULE(_vormel, m) {
    m.doc() = module_doc;
    m.attr("__version__") = VORMEL_VERSION;
    translate_refusals();
    // This can come before the class Set is bound: the function takes its source as a plain Python
    // object and looks for a Set when it is called, and none of its defaults is a Set.
    bind_persistence(m);
    // bind_set registers the class and returns its handle; the five calls after it add their
    // methods to that same class, so they must follow it.
    py::class_<set_value> set = bind_set(m);
    bind_making(set);
    bind_collection(set);
    bind_operations(set);
    bind_conversions(set);
    bind_value(set);
}
