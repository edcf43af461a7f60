/*
 * Gives Python an adjustment layout built from a sparse model, and the arrays a sparse
 * least-squares solver needs from it. The constructor turns masks and flags into an AdjustLayout,
 * which the other bindings only read. A solver starts from start_parameters, takes the place of
 * each derivative from columns, which depends on the layout alone, and calls evaluate for the
 * values at each new x. Each x passed in must have exactly column_count values. Building and
 * evaluating run with the GIL released, after the Python arguments have been converted.
 */
#include <orbitview/camera/adjust/AdjustEvaluate.h>
#include <orbitview/camera/adjust/AdjustLayout.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bindings.h"
#include "support/Arrays.h"

// The observations of a sparse model laid out for a least-squares solver: orbitview.adjust
// assembles the sparse Jacobian from these arrays.
namespace orbitview::python {

namespace {

using Int64Array = py::array_t<std::int64_t, py::array::c_style>;

// Reads an optional list of bools as bytes. An empty list is accepted at any count and stays
// empty, which stands for no flags at all; otherwise the length must match. With three images,
// zero or three values pass and two raise ValueError.
std::vector<std::uint8_t> flags(py::handle value, std::size_t count, const char* name) {
    // ensure gives an empty handle instead of throwing when the value cannot be converted, so the
    // handle is tested before ndim is read. forcecast lets a list of integers through as bools.
    const auto array = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(value);
    if (!array || array.ndim() != 1)
        throw py::type_error(std::string(name) + ": expected a one-dimensional array of bools");
    if (array.size() != 0 && static_cast<std::size_t>(array.size()) != count) {
        throw py::value_error(std::string(name) + ": expected " + std::to_string(count) +
                              " values or none, got " + std::to_string(array.size()));
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(array.size()));
    for (py::ssize_t i = 0; i < array.size(); ++i) out[static_cast<std::size_t>(i)] = array.at(i);
    return out;
}

// The factory behind AdjustLayout's Python constructor. The flags are converted first because that
// touches Python objects and needs the GIL; the layout itself is computed from C++ data alone.
AdjustLayout layoutOf(const ColmapModel& model, const std::vector<std::uint32_t>& masks,
                      py::handle fixedPoses, py::handle fixedPoints) {
    AdjustChoices choices{masks, flags(fixedPoses, model.images.size(), "fixed_poses"),
                          flags(fixedPoints, model.points.size(), "fixed_points")};
    // The lambda limits the release to the computation: the GIL is held again when it returns,
    // before the result is tested and an error is raised to Python.
    Result<AdjustLayout> layout = [&] {
        py::gil_scoped_release released;
        return adjustLayoutOf(model, choices);
    }();
    if (!layout) throw py::value_error(layout.error().describe());
    return std::move(layout).value();
}

// Checks that x is a vector of exactly columnCount values and returns a view of it. The span
// borrows the array's memory, so the caller must keep x alive for as long as the span is used.
std::span<const double> parameterVector(const AdjustLayout& layout, const DoubleArray& x) {
    if (x.ndim() != 1 || x.shape(0) != layout.columnCount) {
        throw py::value_error("x: expected " + std::to_string(layout.columnCount) +
                              " parameters, got an array of " + std::to_string(x.size()));
    }
    return {x.data(), static_cast<std::size_t>(x.size())};
}

// Computes residuals and derivative blocks straight into new NumPy arrays, without an intermediate
// copy. The third value returned is the count of unseen observations that evaluateObservations
// reports.
py::tuple evaluate(const AdjustLayout& layout, py::handle xValue) {
    // Held in a named variable because the span below points into it; a converted temporary would
    // be gone before the evaluation.
    const DoubleArray x = doubleArray(xValue, "a one-dimensional array of the parameters");
    const std::span<const double> values = parameterVector(layout, x);
    const auto n = static_cast<py::ssize_t>(layout.observations.size());
    // Two residuals per observation, x and y: three observations give 6 residuals and blocks of
    // shape (3, 2, block_width).
    DoubleArray residuals = newArray({2 * n});
    DoubleArray blocks = newArray({n, 2, observationBlockWidth});
    std::size_t unseen = 0;
    {
        py::gil_scoped_release released;
        // The cast treats the (n, 2, width) array as n consecutive ObservationBlock values. It
        // depends on that type being exactly 2 * observationBlockWidth doubles without padding; a
        // change to the type must keep this true or change the array's shape.
        unseen = evaluateObservations(layout, values,
                                      {residuals.mutable_data(), static_cast<std::size_t>(2 * n)},
                                      {reinterpret_cast<ObservationBlock*>(blocks.mutable_data()),
                                       static_cast<std::size_t>(n)});
    }
    return py::make_tuple(residuals, blocks, unseen);
}

// Fills an array of the same shape as evaluate's blocks, so that entry [o, r, k] of one gives the
// column of entry [o, r, k] of the other. ObservationColumns must therefore be laid out as 2 *
// observationBlockWidth 64-bit integers.
Int64Array columns(const AdjustLayout& layout) {
    const auto n = static_cast<py::ssize_t>(layout.observations.size());
    Int64Array out({n, py::ssize_t{2}, py::ssize_t{observationBlockWidth}});
    observationColumns(layout, {reinterpret_cast<ObservationColumns*>(out.mutable_data()),
                                static_cast<std::size_t>(n)});
    return out;
}

// The layout keeps start cameras per image, not per camera, so the names come from the first image
// that uses the camera. If images 0 and 1 use camera 2 and image 2 uses camera 0, asking for
// camera 0 reads startCameras[2]. A camera without images gives an empty tuple.
py::tuple parameterNamesOf(const AdjustLayout& layout, std::size_t camera) {
    for (std::size_t i = 0; i < layout.imageCamera.size(); ++i) {
        if (layout.imageCamera[i] != camera) continue;
        const auto names = parameterNames(layout.startCameras[i]);
        py::tuple out(names.size());
        for (std::size_t k = 0; k < names.size(); ++k) out[k] = py::str(std::string(names[k]));
        return out;
    }
    return py::tuple();
}

}  // namespace

// Registers AdjustLayout with its arrays as read-only properties. Those built in the lambdas below
// are made anew at each access, so a caller that loops should keep the array rather than read the
// property again.
void bindAdjust(py::module_& module) {
    py::class_<AdjustLayout>(module, "AdjustLayout",
                             "A sparse model's observations (every keypoint with a 3-D point) and "
                             "the columns of its free quantities; see orbitview.adjust.")
        .def(py::init(&layoutOf), py::arg("model"),
             py::arg("free_parameters") = std::vector<std::uint32_t>{},
             py::arg("fixed_poses") = py::tuple(), py::arg("fixed_points") = py::tuple(),
             "free_parameters: per camera of model.cameras a mask of its free parameters (bit k: "
             "parameter k of its parameter_names), the cameras past the list fixed; fixed_poses "
             "(one per image) and fixed_points (one per point): True keeps it, none frees all. "
             "ValueError for a mask beyond a camera's parameters or a keypoint of a missing point.")
        .def_readonly_static("block_width", &observationBlockWidth)
        .def_property_readonly("column_count", [](const AdjustLayout& l) { return l.columnCount; })
        .def_property_readonly("observation_count",
                               [](const AdjustLayout& l) { return l.observations.size(); })
        .def_property_readonly(
            "observation_images",
            [](const AdjustLayout& l) {
                // The indices are copied one by one because each is a member of an observation
                // record, not a contiguous array NumPy could take over.
                Int64Array out(static_cast<py::ssize_t>(l.observations.size()));
                for (std::size_t o = 0; o < l.observations.size(); ++o)
                    out.mutable_data()[o] = l.observations[o].image;
                return out;
            },
            "(N,) each observation's index into model.images")
        .def_property_readonly(
            "observation_points",
            [](const AdjustLayout& l) {
                Int64Array out(static_cast<py::ssize_t>(l.observations.size()));
                for (std::size_t o = 0; o < l.observations.size(); ++o)
                    out.mutable_data()[o] = l.observations[o].point;
                return out;
            },
            "(N,) each observation's index into model.points")
        .def_property_readonly(
            "camera_columns", [](const AdjustLayout& l) { return l.cameraColumns; },
            "per camera the column of its first free parameter, -1 where none is free")
        .def_property_readonly(
            "pose_columns", [](const AdjustLayout& l) { return l.poseColumns; },
            "per image the column of its rvec's first value, -1 where fixed")
        .def_property_readonly(
            "point_columns", [](const AdjustLayout& l) { return l.pointColumns; },
            "per point the column of its x, -1 where fixed")
        .def(
            "free_parameters",
            [](const AdjustLayout& l, std::size_t camera) {
                // One entry per camera of the model, so this bounds the camera index and turns a
                // bad one into IndexError.
                if (camera >= l.cameraFree.size()) throw py::index_error("no such camera");
                const FreeParameters& f = l.cameraFree[camera];
                // Only the first count entries of the parameter array are in use; the rest must
                // not reach Python.
                return std::vector<int>(f.parameter.begin(), f.parameter.begin() + f.count);
            },
            py::arg("camera"), "The indices of a camera's free parameters among its names.")
        .def(
            "parameter_names",
            [](const AdjustLayout& l, std::size_t camera) {
                // parameterNamesOf would return an empty tuple for an index out of range too, the
                // same as for an unused camera; the check keeps the two cases apart.
                if (camera >= l.cameraFree.size()) throw py::index_error("no such camera");
                return parameterNamesOf(l, camera);
            },
            py::arg("camera"),
            "The parameter names of camera model.cameras[camera], empty when no image uses it.")
        .def(
            "start_parameters",
            [](const AdjustLayout& l) {
                const std::vector<double> x = startParameters(l);
                DoubleArray out = newArray({static_cast<py::ssize_t>(x.size())});
                std::copy(x.begin(), x.end(), out.mutable_data());
                return out;
            },
            "The parameter vector of the model as it is.")
        .def("columns", &columns,
             "(N, 2, block_width) int64: the column of each entry of evaluate's blocks, -1 for "
             "none.")
        .def("evaluate", &evaluate, py::arg("x"),
             "(residuals (2 N,), blocks (N, 2, block_width), unseen) at parameters x: projected "
             "minus keypoint and the exact derivatives of each observation, zero for the unseen "
             "ones. Runs without the GIL.")
        .def(
            "image_camera",
            [](const AdjustLayout& l, std::size_t image, py::handle xValue) {
                // startCameras has one entry per image, so its size bounds the image index.
                if (image >= l.startCameras.size()) throw py::index_error("no such image");
                const DoubleArray x = doubleArray(xValue, "a one-dimensional array");
                // x outlives this call, which keeps the span from parameterVector valid while the
                // camera is built.
                const AnyCamera camera = imageCameraAt(l, image, parameterVector(l, x));
                // Casts the alternative the variant holds, so Python gets an object of that
                // camera's own class, copied from the local variable.
                return std::visit([](const auto& c) { return py::cast(c); }, camera);
            },
            py::arg("image"), py::arg("x"), "Image model.images[image]'s camera at parameters x.");
}

}  // namespace orbitview::python
