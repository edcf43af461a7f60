#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <pybind11/pybind11.h>

namespace orbitview::python {

// A sparse model's pickled state: (version, bytes), the bytes its three binary files would
// hold, each after its length as 8 little-endian bytes, so that every number keeps its bits.
// ValueError where the writer refuses the model or the reader the state.
pybind11::tuple modelState(const ColmapModel& model);
ColmapModel modelFromState(const pybind11::object& state);

}  // namespace orbitview::python
