#pragma once

#include <orbitview/camera/Camera.h>
#include <pybind11/pybind11.h>

#include "Vec3Caster.h"

namespace orbitview::python {

namespace py = pybind11;

void bindGeometry(py::module_& module);
void bindCamera(py::module_& module);
void bindProjection(py::class_<Camera>& camera);

}  // namespace orbitview::python
