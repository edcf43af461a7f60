/*
 * Exposes fit_lens, which fits a named camera model to a camera, and LensFit, the result it
 * returns. The call converts and checks its arguments, runs the fit without the GIL and raises
 * ValueError with a reason when no fit was possible. A LensFit that reaches Python is therefore
 * valid, though it may not have converged: that is reported by its own property.
 */
#include <orbitview/camera/fit/LensFit.h>
#include <orbitview/camera/formats/ColmapCameraModels.h>
#include <pybind11/numpy.h>

#include <string>
#include <type_traits>
#include <variant>

#include "Bindings.h"
#include "undistort/AnyCameraArgument.h"

namespace orbitview::python {

namespace {

// An unknown name is rejected here, before any fitting starts, and the message quotes it as given.
ColmapCameraModel modelOf(const std::string& name) {
    const auto model = colmapModelFromName(name);
    if (!model) throw py::value_error("unknown camera model \"" + name + "\"");
    return *model;
}

// Turns the status of an invalid fit into the text of the exception. Statuses without a case of
// their own share the last message, so a new kind of failure needs its own case to be reported
// correctly.
const char* failureOf(LensFitStatus status) {
    switch (status) {
        case LensFitStatus::parallelCamera:
            return "the camera has no centre (parallel projection): nothing to fit";
        case LensFitStatus::noValidPixels:
            return "the camera unprojects none of the fit's grid pixels";
        case LensFitStatus::noCommonView:
            return "the target model sees none of the camera's rays where the fit starts";
        default:
            return "unknown camera model";
    }
}

// The camera is converted first, so an argument that is no camera is reported before a bad model
// name or option.
LensFit fit(py::handle camera, const std::string& model, int gridColumns, int gridRows,
            int maxIterations, double maxFieldAngle) {
    const AnyCamera source = anyCameraFrom(camera, "camera");
    const ColmapCameraModel target = modelOf(model);
    // Zero passes: grid_rows = 0, the default, asks for the number of rows that keeps the image's
    // aspect.
    if (gridColumns < 0 || gridRows < 0) throw py::value_error("the grid's size is negative");
    if (maxIterations < 0) throw py::value_error("max_iterations is negative");
    const LensFitOptions options{gridColumns, gridRows, maxIterations, maxFieldAngle};
    // source, target and options are plain C++ values by now, so the fit touches no Python object
    // while other threads run. The GIL is back when the lambda returns.
    LensFit out = [&] {
        py::gil_scoped_release released;
        return fitLens(source, target, options);
    }();
    // Tests valid and not converged: a fit that stopped at max_iterations can still be returned.
    if (!out.valid) throw py::value_error(failureOf(out.status));
    return out;
}

// Each alternative of the variant casts to a different Python class; the explicit return type
// gives the visitor the single type that std::visit requires.
py::object cameraObject(const AnyCamera& camera) {
    return std::visit([](const auto& c) -> py::object { return py::cast(c); }, camera);
}

}  // namespace

// Registers LensFit without a constructor, so Python gets one from fit_lens alone. Its properties
// flatten the nested colmap and errors members into one level.
void bindFit(py::module_& module) {
    py::class_<LensFit>(module, "LensFit",
                        "A camera model fitted to a camera: the model's parameters, the fitted "
                        "camera and what differences remain.")
        .def_property_readonly("camera", [](const LensFit& f) { return cameraObject(f.camera); })
        .def_property_readonly("colmap_camera", [](const LensFit& f) { return f.colmap; })
        .def_property_readonly(
            "model", [](const LensFit& f) { return std::string(colmapModelName(f.colmap.model)); })
        .def_property_readonly(
            "params",
            [](const LensFit& f) {
                // A new array at each access, so writing to it does not alter the fit.
                py::array_t<double> out(static_cast<py::ssize_t>(f.colmap.params.size()));
                std::copy(f.colmap.params.begin(), f.colmap.params.end(), out.mutable_data());
                return out;
            })
        .def_property_readonly("max_error", [](const LensFit& f) { return f.errors.maxError; })
        .def_property_readonly("rms_error", [](const LensFit& f) { return f.errors.rmsError; })
        .def_property_readonly("grid_rms_error", [](const LensFit& f) { return f.gridRmsError; })
        .def_property_readonly("unseen_fraction",
                               [](const LensFit& f) { return f.errors.unseenFraction; })
        .def_property_readonly("valid_pixels",
                               [](const LensFit& f) { return f.errors.validPixels; })
        .def_property_readonly("seen_pixels", [](const LensFit& f) { return f.errors.seenPixels; })
        .def_property_readonly("converged", [](const LensFit& f) { return f.converged; })
        .def_property_readonly("iterations", [](const LensFit& f) { return f.iterations; });

    // The options after model are keyword-only, which keeps calls readable and lets options be
    // reordered without breaking callers.
    module.def("fit_lens", &fit, py::arg("camera"), py::arg("model"), py::kw_only(),
               py::arg("grid_columns") = 64, py::arg("grid_rows") = 0,
               py::arg("max_iterations") = 100, py::arg("max_field_angle") = 4.0,
               "The parameters of a camera model (a sparse model's name, such as \"EUCM\") that "
               "best reproduce the camera over its valid region, at its pose and image size: "
               "least squares over a grid_columns by grid_rows grid of its pixels (0 rows keeps "
               "the aspect) of the model's pixel of each pixel's ray less the pixel. Rays "
               "farther than max_field_angle radians from the optical axis are left out. "
               "max_error and rms_error are over every pixel centre both cameras see; "
               "unseen_fraction is the fraction of the camera's valid pixels the model cannot see. "
               "ValueError for an unknown model or a camera that cannot be fitted, TypeError "
               "for anything but a camera.");
}

}  // namespace orbitview::python
