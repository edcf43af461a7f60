#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

namespace orbitview::python {

namespace py = pybind11;

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The name of a Python object's type, for messages.
std::string typeName(py::handle value);

// "(5, 2)", as NumPy prints a shape.
std::string shapeText(const py::array& array);

// value as a C-contiguous float64 array: the very same object when it already is
// one, otherwise converted once. Raises TypeError, naming `expected`, when value
// does not hold numbers (integers and floating point are numbers; bool, complex,
// strings and objects are not), and ValueError when NumPy cannot make an array of it.
DoubleArray doubleArray(py::handle value, const std::string& expected);

// doubleArray of shape (N, columns).
DoubleArray pointRows(py::handle value, py::ssize_t columns, const char* name);

// doubleArray holding exactly `count` numbers, in any shape: (3,), (3, 1) and (1, 3)
// all hold a vector of three, as OpenCV's functions take and give them.
DoubleArray valuesOf(py::handle value, py::ssize_t count, const char* name,
                     const char* description);

// doubleArray of exactly the given shape.
DoubleArray shaped(py::handle value, std::initializer_list<py::ssize_t> shape, const char* name);

// A new C-contiguous float64 array of the given shape, not initialised.
DoubleArray newArray(std::initializer_list<py::ssize_t> shape);

}  // namespace orbitview::python
