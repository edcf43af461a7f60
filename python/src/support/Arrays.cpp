/*
 * Converts Python arguments to arrays of doubles and checks the arrays a caller supplies for
 * output. Input goes through doubleArray, which may convert and copy, and the functions built on
 * it add their own test of shape or count. Output arrays are never converted, just tested for
 * dtype, writeability, shape and strides, since results must land in the caller's memory.
 * checkApart then compares byte ranges so that outputs overlap neither each other nor the input.
 */
#include "support/Arrays.h"

#include <orbitview/geometry/Vec3.h>

#include <cstdint>

#include "support/ProjectArrays.h"
#include "support/Vec3Caster.h"

namespace orbitview::python {

std::string typeName(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        if (axis > 0) text += ", ";
        text += std::to_string(array.shape(axis));
    }
    // Written as Python prints a tuple: one axis gives "(3,)", two give "(4, 3)" and a scalar
    // array gives "()".
    return text + (array.ndim() == 1 ? ",)" : ")");
}

namespace {

bool holdsNumbers(const py::array& array) {
    const char kind = array.dtype().kind();
    return kind == 'i' || kind == 'u' || kind == 'f';
}

}  // namespace

// expected opens each error text, so callers pass the argument's name and the wanted form in it.
DoubleArray doubleArray(py::handle value, const std::string& expected) {
    py::array array;
    try {
        // NumPy can raise here, for example for nested lists of unequal length. The catch turns
        // that into a ValueError that names the argument and keeps NumPy's own message.
        array = py::module_::import("numpy").attr("asarray")(value);
    } catch (py::error_already_set& error) {
        throw py::value_error(expected + ", got a " + typeName(value) +
                              " that NumPy makes no array of (" + error.what() + ")");
    }
    // Tested on the array before conversion, because booleans would otherwise turn quietly into
    // 0.0 and 1.0.
    if (!holdsNumbers(array)) {
        throw py::type_error(expected + ", got a " + typeName(value) + " of dtype " +
                             py::str(array.dtype()).cast<std::string>());
    }
    return DoubleArray::ensure(array);
}

DoubleArray pointRows(py::handle value, py::ssize_t columns, const char* name) {
    const std::string expected =
        std::string(name) + ": expected numbers in shape (N, " + std::to_string(columns) + ")";
    DoubleArray array = doubleArray(value, expected);
    // No rows is allowed if the shape says so: (0, 3) passes for three columns, but an empty list
    // has shape (0,) and is refused. A single point must be given as (1, 3).
    if (array.ndim() != 2 || array.shape(1) != columns) {
        throw py::value_error(expected + ", got shape " + shapeText(array));
    }
    return array;
}

DoubleArray valuesOf(py::handle value, py::ssize_t count, const char* name,
                     const char* description) {
    const std::string expected = std::string(name) + ": expected " + description;
    DoubleArray array = doubleArray(value, expected);
    // Compares the total number of values and leaves the shape free, unlike shaped below.
    if (array.size() != count) {
        throw py::value_error(expected + ", got " + std::to_string(array.size()) +
                              " values in shape " + shapeText(array));
    }
    return array;
}

DoubleArray shaped(py::handle value, std::initializer_list<py::ssize_t> shape, const char* name) {
    // An array of the wanted shape, made to carry that shape for the message and the comparison;
    // its values are not read.
    const DoubleArray wanted = newArray(shape);
    const std::string expected =
        std::string(name) + ": expected numbers in shape " + shapeText(wanted);
    DoubleArray array = doubleArray(value, expected);
    bool same = array.ndim() == wanted.ndim();
    // The loop ends at the first axis that differs and does not start when the dimensions differ,
    // so both arrays have each axis it reads.
    for (py::ssize_t axis = 0; same && axis < array.ndim(); ++axis) {
        same = array.shape(axis) == wanted.shape(axis);
    }
    if (!same) throw py::value_error(expected + ", got shape " + shapeText(array));
    return array;
}

// The values are not initialised, so the caller must write each one.
DoubleArray newArray(std::initializer_list<py::ssize_t> shape) {
    return DoubleArray(std::vector<py::ssize_t>(shape));
}

namespace {

bool isDoubles(const py::array& array) {
    return array.dtype().is(py::dtype::of<double>()) && array.writeable();
}

py::array outputColumn(py::handle value, py::ssize_t count, const char* name) {
    const std::string expected = std::string("out: expected ") + name +
                                 " as a writeable contiguous float64 array of shape (" +
                                 std::to_string(count) + ",)";
    if (!py::isinstance<py::array>(value))
        throw py::type_error(expected + ", got a " + typeName(value));
    const auto array = py::reinterpret_borrow<py::array>(value);
    // The stride matters from two elements on: a column of an (N, 2) array has a stride of 16
    // bytes and is refused. With one element or none no step is taken, so the stride may be
    // anything.
    if (!isDoubles(array) || array.ndim() != 1 || array.shape(0) != count ||
        (count > 1 && array.strides(0) != sizeof(double))) {
        throw py::value_error(expected + ", got " + py::str(array.dtype()).cast<std::string>() +
                              " of shape " + shapeText(array));
    }
    return array;
}

}  // namespace

// True for x0 y0 x1 y1: 16 bytes from row to row and 8 from x to y. With at most one row the row
// stride is never used and is ignored. The array must have two dimensions.
bool xyIsInterleaved(const py::array& xy) {
    const auto step = static_cast<py::ssize_t>(sizeof(double));
    return xy.shape(0) <= 1 ? xy.strides(1) == step
                            : xy.strides(0) == 2 * step && xy.strides(1) == step;
}

// True when the x values lie together and the y values follow at once: with 5 rows, 8 bytes from
// row to row and 40 from x to y. A single packed row satisfies both layouts.
bool xyIsColumns(const py::array& xy) {
    const auto step = static_cast<py::ssize_t>(sizeof(double));
    return (xy.shape(0) <= 1 || xy.strides(0) == step) && xy.strides(1) == xy.shape(0) * step;
}

namespace {

// xy as project returns it, C-contiguous (x0 y0 x1 y1 ...), or with contiguous columns (the
// transpose of a (2, N) array), as project returned it before.
py::array outputXy(py::handle value, py::ssize_t count) {
    const std::string expected =
        "out: expected xy as a writeable C-contiguous float64 array of "
        "shape (" +
        std::to_string(count) + ", 2), such as project returns";
    if (!py::isinstance<py::array>(value))
        throw py::type_error(expected + ", got a " + typeName(value));
    const auto array = py::reinterpret_borrow<py::array>(value);
    // The dimension test comes before the shape and stride tests, which read axis 1.
    if (!isDoubles(array) || array.ndim() != 2 || array.shape(0) != count || array.shape(1) != 2 ||
        !(xyIsInterleaved(array) || xyIsColumns(array))) {
        throw py::value_error(expected + ", got " + py::str(array.dtype()).cast<std::string>() +
                              " of shape " + shapeText(array));
    }
    return array;
}

}  // namespace

ProjectionOutput projectionOutput(py::handle out, py::ssize_t count, bool withZOverW) {
    if (out.is_none()) {
        // Without z_over_w the third array has length 0, both here and for the caller's arrays
        // below.
        return {newArray({count, 2}), newArray({count}), newArray({withZOverW ? count : 0})};
    }
    const std::size_t wanted = withZOverW ? 3 : 2;
    if (!py::isinstance<py::tuple>(out) || py::len(out) != wanted) {
        throw py::value_error("out: expected a tuple of " + std::to_string(wanted) +
                              " arrays (xy, depth" + (withZOverW ? ", z_over_w)" : ")") + ", got " +
                              py::repr(out).cast<std::string>().substr(0, 80));
    }
    const auto arrays = py::reinterpret_borrow<py::tuple>(out);
    return {outputXy(arrays[0], count), outputColumn(arrays[1], count, "depth"),
            withZOverW ? outputColumn(arrays[2], count, "z_over_w") : newArray({0})};
}

namespace {

// The bytes from the lowest to the highest element of an array, as NumPy's bounds
// check of may_share_memory computes them, without a call back into Python that
// would hand the GIL to other threads.
struct ByteExtent {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;  // past the last byte
};

// Works from the strides, so views are covered. Shape (3, 2) with strides (16, 8) reaches 32 + 8
// bytes past the start, plus 8 for the last element, 48 in all. A reversed array of three doubles
// has stride -8: low moves down 16 bytes and high stays 8 past the start. An axis of length 0
// would give a reach of the wrong sign, so empty arrays must be kept out.
ByteExtent byteExtent(const py::array& array) {
    const auto start = reinterpret_cast<std::intptr_t>(array.data());
    std::intptr_t low = start;
    std::intptr_t high = start + array.itemsize();
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        const std::intptr_t reach = array.strides(axis) * (array.shape(axis) - 1);
        (reach < 0 ? low : high) += reach;
    }
    return {static_cast<std::uintptr_t>(low), static_cast<std::uintptr_t>(high)};
}

}  // namespace

// Compares each pair once and raises at the first overlap.
void checkApart(std::initializer_list<py::array> arrays) {
    for (auto a = arrays.begin(); a != arrays.end(); ++a) {
        for (auto b = a + 1; b != arrays.end(); ++b) {
            if (a->size() == 0 || b->size() == 0) continue;
            const ByteExtent x = byteExtent(*a);
            const ByteExtent y = byteExtent(*b);
            // Ranges are half open, so arrays that merely touch pass: bytes 0 to 48 and 48 to 72
            // are apart. The test is strict the other way: two interleaved columns of one array
            // share no element, yet their ranges overlap and they are refused.
            if (x.begin < y.end && y.begin < x.end) {
                throw py::value_error(
                    "out: expected arrays that share no memory with each other or with points");
            }
        }
    }
}

Vec3 vec3From(py::handle value) {
    const std::string expected = "expected a Vec3 or 3 numbers";
    // Keeps out single numbers, dicts and sets. A str counts as a sequence and passes, but
    // doubleArray then refuses its dtype.
    if (!py::isinstance<py::sequence>(value) && !py::isinstance<py::array>(value)) {
        throw py::type_error(expected + ", got a " + typeName(value));
    }
    const DoubleArray array = doubleArray(value, expected);
    // Three values in any shape will do, such as (3,), (1, 3) or (3, 1).
    if (array.size() != 3) {
        throw py::value_error(expected + ", got " + std::to_string(array.size()) + " in shape " +
                              shapeText(array));
    }
    const double* data = array.data();
    return Vec3(data[0], data[1], data[2]);
}

}  // namespace orbitview::python
