#pragma once

#include <pybind11/pybind11.h>

namespace orbitview::python {

namespace py = pybind11;

// A value's pickled state is (version, bytes): the version of the layout, then
// the bits of every field in little-endian order, so that every protocol, the
// text one included, carries NaN payloads and signed zeros unchanged. Values
// with private fields keep what their constructor takes and are built again.
// Pickling, copy.copy and copy.deepcopy for every value type the module has
// bound so far: called once, after the classes are defined.
void bindPickling(py::module_& module);

}  // namespace orbitview::python
