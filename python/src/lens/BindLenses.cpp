/*
 * Registers the Python classes of each lens in the ORBITVIEW_FOR_EACH_LENS list by expanding it
 * into one bindLens call per entry, where a std::type_identity tag selects the overload.
 */
#include <orbitview/camera/lens/Lenses.h>

#include <type_traits>

#include "Bindings.h"
#include "lens/BindListedLens.h"

namespace orbitview::python {

namespace {

// The OpenCV and fisheye lenses have classes of their own, with OpenCV's coefficient vectors.
void bindLens(py::module_& module, std::type_identity<Distortion>, const char*, const char*) {
    bindDistortion(module);
}

void bindLens(py::module_& module, std::type_identity<Fisheye>, const char*, const char*) {
    bindFisheye(module);
}

// On an equal match C++ prefers the non-template overloads, so this one takes just the lenses
// without an overload above.
template <class Lens>
void bindLens(py::module_& module, std::type_identity<Lens>, const char* lensName,
              const char* cameraName) {
    bindListedLens<Lens, LensCamera<Lens>>(module, lensName, cameraName);
}

}  // namespace

void bindLenses(py::module_& module) {
#define ORBITVIEW_BIND_LENS(Lens, LensCameraType) \
    bindLens(module, std::type_identity<Lens>{}, #Lens, #LensCameraType);
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_BIND_LENS)
#undef ORBITVIEW_BIND_LENS
}

}  // namespace orbitview::python
