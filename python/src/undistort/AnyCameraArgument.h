#pragma once

#include <orbitview/camera/lens/Lenses.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "support/Arrays.h"

namespace orbitview::python {

namespace py = pybind11;

// A Python camera of any kind of the list (Camera or a camera with a lens) as AnyCamera;
// TypeError naming the argument for anything else.
inline AnyCamera anyCameraFrom(py::handle value, const char* name) {
    std::optional<AnyCamera> camera;
    auto attempt = [&]<class T>() {
        if (!camera && py::isinstance<T>(value)) camera.emplace(value.cast<const T&>());
    };
    attempt.template operator()<Camera>();
#define ORBITVIEW_TRY_LENS_CAMERA(Lens, LensCameraType) \
    attempt.template operator()<LensCameraType>();
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_TRY_LENS_CAMERA)
#undef ORBITVIEW_TRY_LENS_CAMERA
    if (!camera) {
        throw py::type_error(std::string(name) +
                             ": expected a camera (Camera or a camera with a lens), got a " +
                             typeName(value));
    }
    return *camera;
}

}  // namespace orbitview::python
