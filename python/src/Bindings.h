/*
 * Declares the functions that each bind one part of the library into the Python module. Those
 * taking a py::class_<Camera> add methods to a class that is already registered, so they need
 * bindCamera's class object and not just the module.
 */
#pragma once

#include <orbitview/camera/Camera.h>
#include <pybind11/pybind11.h>

#include "support/Vec3Caster.h"

namespace orbitview::python {

namespace py = pybind11;

void bindGeometry(py::module_& module);
void bindCamera(py::module_& module);
void bindProjection(py::class_<Camera>& camera);
void bindPinhole(py::module_& module, py::class_<Camera>& camera);
void bindDistortion(py::module_& module);
void bindFisheye(py::module_& module);
// Every lens of the list and its camera.
void bindLenses(py::module_& module);
void bindFormats(py::module_& module);
void bindRaster(py::module_& module);
void bindUndistort(py::module_& module);
void bindModelUndistort(py::module_& module);
void bindFit(py::module_& module);
void bindAdjust(py::module_& module);

}  // namespace orbitview::python
