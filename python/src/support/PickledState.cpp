/*
 * Checks a pickled state's form, then its version, then its exact length before a field is read,
 * so the unchecked indexing in StateReader::bits stays inside the buffer as long as callers read
 * no more than the size they passed.
 */
#include "support/PickledState.h"

namespace orbitview::python {

StateReader::StateReader(const py::object& state, const char* type, std::size_t size) {
    const std::string name(type);
    if (!py::isinstance<py::tuple>(state) || py::len(state) != 2 ||
        !py::isinstance<py::int_>(state[py::int_(0)]) ||
        !py::isinstance<py::bytes>(state[py::int_(1)])) {
        throw py::type_error(name + ": expected a pickled state (version, bytes), got " +
                             py::repr(state).cast<std::string>().substr(0, 80));
    }
    const py::object version = state[py::int_(0)];
    if (!version.equal(py::int_(pickleVersion))) {
        throw py::value_error(name + ": cannot read a pickled state of version " +
                              py::str(version).cast<std::string>() + "; orbitview " +
                              ORBITVIEW_VERSION + " reads version " +
                              std::to_string(pickleVersion));
    }
    const py::object bytes = state[py::int_(1)];
    // A view into the Python bytes object, not a copy: the tuple passed as state holds that object
    // and has to outlive the reader.
    bytes_ = std::string_view(PyBytes_AS_STRING(bytes.ptr()),
                              static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    if (bytes_.size() != size) {
        throw py::value_error(name + ": expected a pickled state of " + std::to_string(size) +
                              " bytes, got " + std::to_string(bytes_.size()));
    }
}

}  // namespace orbitview::python
