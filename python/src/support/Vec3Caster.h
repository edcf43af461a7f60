#pragma once

#include <orbitview/geometry/Vec3.h>
#include <pybind11/pybind11.h>

namespace orbitview::python {

// The three numbers of a sequence or array holding exactly three; raises
// TypeError for anything else than numbers and ValueError for another count.
Vec3 vec3From(pybind11::handle value);

}  // namespace orbitview::python

namespace pybind11::detail {

// Wherever a Vec3 is expected, any sequence or array of three numbers will do.
// A wrong one raises a message that says what came, instead of the generic
// mismatch of arguments.
template <>
class type_caster<orbitview::Vec3> : public type_caster_base<orbitview::Vec3> {
  public:
    bool load(handle source, bool convert) {
        if (source.is_none()) {
            if (convert) orbitview::python::vec3From(source);
            return false;
        }
        if (type_caster_base<orbitview::Vec3>::load(source, convert)) return true;
        if (!convert) return false;
        converted_ = orbitview::python::vec3From(source);
        value = &converted_;
        return true;
    }

  private:
    orbitview::Vec3 converted_{0.0, 0.0, 0.0};
};

}  // namespace pybind11::detail
