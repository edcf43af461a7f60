#pragma once

#include <pybind11/pybind11.h>

namespace orbitview::python {

namespace py = pybind11;

// pickle, copy.copy and copy.deepcopy for every value type of the module, once
// its classes are bound. The state is that of PickledState.h; values with
// private fields keep what their constructor takes and are built again.
void bindPickling(py::module_& module);

}  // namespace orbitview::python
