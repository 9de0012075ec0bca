#ifndef VORMEL_BINDING_H
#define VORMEL_BINDING_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "set_value.h"

// What the parts of the Python module share: the Set that holds no set
// refused, the GIL released around the engine and signals heard in its long
// loops; and the functions that bind the module, one per class or group,
// which PYBIND11_MODULE calls in turn.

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

inline std::string path_text(const py::object& path) {
    return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

// The elements of a NumPy array where they stand, for the engine to read in
// their own type; the array must stay referenced while they are read.
inline vormel::array_view view_of(const py::array& a) {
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
    return view;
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
inline const vormel::checkpoint signals_handled = [] {
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
};

// threads=: None for all the cores the process may use, or a number from 1
// to 1024 (ValueError for another, TypeError for what is no int).
inline vormel::thread_count threads_of(const py::object& threads) {
    if (threads.is_none()) return vormel::thread_count::all();
    if (!py::isinstance<py::int_>(threads) || py::isinstance<py::bool_>(threads))
        throw py::type_error("threads is None or an int.");
    const long long n = threads.cast<long long>();
    if (n < 1 || n > vormel::thread_count::most)
        throw py::value_error("threads = " + std::to_string(n) +
                              " is not a number of threads from 1 to " +
                              std::to_string(vormel::thread_count::most) + ".");
    return vormel::thread_count(static_cast<unsigned>(n));
}

// progress=: None, or a callable told progress(phase, number, count,
// detail, share) by the engine's long phases, from any thread, with the GIL
// taken; what it raises ends the computation and passes on.
class progress_callback final : public vormel::progress {
public:
    explicit progress_callback(py::object callback) : callback_(std::move(callback)) {}

    bool listening() const override { return !callback_.is_none(); }
    void tell(const vormel::phase& now, double share) override {
        if (callback_.is_none()) return;
        py::gil_scoped_acquire locked;
        callback_(now.name, now.number, now.count, now.detail, share);
    }

private:
    py::object callback_;
};

// vormel.persistence.
void bind_persistence(py::module_& m);

// The class Set, then its methods group by group: making a set, the set as a
// collection of cells, the operations, the set out, the value protocol.
py::class_<set_value> bind_set(py::module_& m);
void bind_making(py::class_<set_value>& set);
void bind_collection(py::class_<set_value>& set);
void bind_operations(py::class_<set_value>& set);
void bind_conversions(py::class_<set_value>& set);
void bind_value(py::class_<set_value>& set);

#endif
