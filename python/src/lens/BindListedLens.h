/*
 * Makes two Python classes from one C++ lens type: the lens itself and the camera that carries it.
 * bindListedLens derives the names, docstrings and parameter tuple from the lens's static
 * description, binds the lens, then hands bindLensCamera the same listedLensFrom that serves as
 * the lens's constructor. Both constructors therefore accept the same values and raise the same
 * messages. The other functions carry parameters and points between NumPy arrays and the lens.
 */
#pragma once

#include <orbitview/camera/lens/LensCamera.h>
#include <pybind11/numpy.h>

#include <array>
#include <span>
#include <string>

#include "Bindings.h"
#include "lens/BindLensCamera.h"
#include "support/Arrays.h"

// The Python classes of a lens of the list and of its camera, made from what every lens has:
// its description, its parameters and their names, and the camera's interface.
namespace orbitview::python {

// Known at compile time, so it can size the std::array that a lens is built from.
template <class Lens>
constexpr std::size_t parameterCount = Lens::parameterNames.size();

// "k1, k2" of the lens's parameter names.
template <class Lens>
std::string parameterList() {
    std::string text;
    for (const std::string_view name : Lens::parameterNames) {
        // The separator goes before each name but the first, so a lens without parameters yields
        // an empty text, which bindListedLens replaces with a word of its own.
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// The lens of a Python object: the lens itself, or its parameters as numbers in any shape
// (None for a lens without parameters).
template <class Lens>
Lens listedLensFrom(py::handle value) {
    constexpr std::size_t count = parameterCount<Lens>;
    // An existing lens is returned as a copy, before the value is looked at as numbers.
    if (py::isinstance<Lens>(value)) return value.cast<Lens>();
    std::array<double, count> parameters{};
    // None is accepted only where there is nothing to give; for a lens with parameters it falls
    // through to the TypeError below.
    if (count == 0 && value.is_none()) return Lens(parameters);
    const std::string expected =
        "lens: expected " + py::str(py::type::of<Lens>().attr("__name__")).operator std::string() +
        " or its " + std::to_string(count) + " parameters (" + parameterList<Lens>() + ")";
    if (value.is_none()) throw py::type_error(expected + ", got None");
    const DoubleArray array = doubleArray(value, expected);
    // Compares the total number of values, not the shape: four parameters fit as (4,), (4, 1) or
    // (2, 2), while three or five raise.
    if (static_cast<std::size_t>(array.size()) != count) {
        throw py::value_error(expected + ", got " + std::to_string(array.size()) + " in shape " +
                              shapeText(array));
    }
    // The array is C-contiguous, so the values are taken row by row: [[a, b], [c, d]] gives a, b,
    // c, d in the order of parameterNames.
    std::copy_n(array.data(), count, parameters.begin());
    return Lens(parameters);
}

// Gives Python a new array at each call, so writing into it does not change the lens.
template <class Lens>
DoubleArray parametersArray(const Lens& lens) {
    // Held in a local so that begin and end below come from the same object, even if parameters()
    // returns by value.
    const auto parameters = lens.parameters();
    DoubleArray array = newArray({static_cast<py::ssize_t>(parameters.size())});
    std::copy(parameters.begin(), parameters.end(), array.mutable_data());
    return array;
}

// Camera-frame points (N, 3) -> distorted normalised points (N, 2).
template <class Lens>
DoubleArray projectCameraPoints(const Lens& lens, py::handle points) {
    const DoubleArray rows = pointRows(points, 3, "points");
    DoubleArray out = newArray({rows.shape(0), 2});
    const auto* in = reinterpret_cast<const Vec3*>(rows.data());
    double* xy = out.mutable_data();
    // Runs with the GIL held for the whole batch, so the lens needs no copy here.
    for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
        const NormalisedPoint p = lens.project(in[i]);
        xy[2 * i] = p.x;
        xy[2 * i + 1] = p.y;
    }
    return out;
}

// Distorted normalised points (N, 2) -> directions (N, 3), valid (N,).
template <class Lens>
py::tuple unprojectNormalised(const Lens& lens, py::handle points) {
    const DoubleArray rows = pointRows(points, 2, "points");
    const py::ssize_t count = rows.shape(0);
    DoubleArray directions = newArray({count, 3});
    py::array_t<bool> valid(count);
    const double* in = rows.data();
    auto* d = reinterpret_cast<Vec3*>(directions.mutable_data());
    bool* flags = valid.mutable_data();
    {
        // The copy and the raw pointers are taken before the release; the scope then ends before
        // make_tuple, which needs the GIL again.
        const Lens fixed = lens;
        const ReleasedGil released(static_cast<std::size_t>(count), undistortNanoseconds);
        for (py::ssize_t i = 0; i < count; ++i) {
            // Inverts one point at a time, without the chunks of undistortLens, and stores the
            // direction whether or not valid is set.
            const LensDirection u = fixed.unproject({in[2 * i], in[2 * i + 1]});
            d[i] = u.direction;
            flags[i] = u.valid;
        }
    }
    return py::make_tuple(directions, valid);
}

template <class Lens, class LensCameraType>
void bindListedLens(py::module_& module, const char* lensName, const char* cameraName) {
    const std::string names = parameterList<Lens>();
    const std::string lensDoc = std::string(Lens::description) +
                                "\n\nParameters: " + (names.empty() ? std::string("none") : names) +
                                ".";
    // A new tuple of this size has empty slots, so the loop must fill them all before Python can
    // see it.
    py::tuple parameterNames(parameterCount<Lens>);
    for (std::size_t i = 0; i < parameterCount<Lens>; ++i) {
        parameterNames[i] = py::str(std::string(Lens::parameterNames[i]));
    }
    // The lens is bound before its camera so that pybind11 already knows the type when it writes
    // the signature of the camera's lens property.
    py::class_<Lens> lens(module, lensName, lensDoc.c_str());
    lens.attr("parameter_names") = parameterNames;
    // With the default None, calling the class without arguments works only for a lens without
    // parameters; for the others listedLensFrom raises a TypeError that lists the names.
    lens.def(py::init(&listedLensFrom<Lens>), py::arg("parameters") = py::none(),
             "From its parameters in the order of parameter_names, in any shape. Raises "
             "ValueError for another count.")
        .def_property_readonly("parameters", &parametersArray<Lens>,
                               "The parameters, in the order of parameter_names, (n,).")
        .def("project", &projectCameraPoints<Lens>, py::arg("points"),
             "Camera-frame points (N, 3) -> distorted normalised points (N, 2).")
        .def("unproject", &unprojectNormalised<Lens>, py::arg("points"),
             "Distorted normalised points (N, 2) -> unit directions (N, 3), valid (N,); rows "
             "that cannot be inverted are NaN with valid False.");
    const std::string cameraDoc = "A camera with the " + std::string(lensName) +
                                  " lens: " + std::string(Lens::description) +
                                  "\n\nIts image coordinates are OpenCV's pixel coordinates plus "
                                  "0.5, as those of Camera.from_pinhole.";
    // The class object returned here can be dropped, since the module keeps its own reference to
    // the class.
    bindLensCamera<LensCameraType>(module, cameraName, cameraDoc.c_str(), "lens",
                                   &listedLensFrom<Lens>,
                                   "the lens (a " + std::string(lensName) + ", or its parameters " +
                                       (names.empty() ? std::string("(none: None)") : names) + ")",
                                   "In view is what the lens sees (in_view).");
}

}  // namespace orbitview::python
