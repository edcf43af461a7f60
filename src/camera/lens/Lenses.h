#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/lens/Equirectangular.h>
#include <orbitview/camera/lens/FisheyeCamera.h>

#include <variant>

// Every lens of the library, with its camera: the one list from which the instantiations,
// the batch builds, rasterise, pickling and the Python classes are made. Adding a lens: see
// LensCamera.h.
#define ORBITVIEW_FOR_EACH_LENS(X)  \
    X(Distortion, DistortedPinhole) \
    X(Fisheye, FisheyeCamera)       \
    X(Equirectangular, EquirectangularCamera)

namespace orbitview {

// Any camera of the library: the camera without a lens, or a camera with one of the lenses.
#define ORBITVIEW_LENS_CAMERA_ALTERNATIVE(Lens, LensCameraType) , LensCameraType
using AnyCamera = std::variant<Camera ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_CAMERA_ALTERNATIVE)>;
#undef ORBITVIEW_LENS_CAMERA_ALTERNATIVE

}  // namespace orbitview
