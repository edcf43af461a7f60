#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/lens/Division.h>
#include <orbitview/camera/lens/Equirectangular.h>
#include <orbitview/camera/lens/Eucm.h>
#include <orbitview/camera/lens/FisheyeCamera.h>
#include <orbitview/camera/lens/Fov.h>
#include <orbitview/camera/lens/RadTanThinPrismFisheye.h>
#include <orbitview/camera/lens/ThinPrismFisheye.h>

#include <variant>

// Every lens of the library, with its camera: the one list from which the instantiations,
// the batch builds, rasterise, pickling and the Python classes are made. Adding a lens: see
// LensCamera.h.
// One line a lens, each added without touching the others.
// clang-format off
#define ORBITVIEW_FOR_EACH_LENS(X) \
    X(Distortion, DistortedPinhole) \
    X(Fisheye, FisheyeCamera) \
    X(ThinPrismFisheye, ThinPrismFisheyeCamera) \
    X(RadTanThinPrismFisheye, RadTanThinPrismFisheyeCamera) \
    X(Division, DivisionCamera) \
    X(Eucm, EucmCamera) \
    X(Fov, FovCamera) \
    X(Equirectangular, EquirectangularCamera) \
    /* the end of the list */
// clang-format on

namespace orbitview {

// Any camera of the library: the camera without a lens, or a camera with one of the lenses.
#define ORBITVIEW_LENS_CAMERA_ALTERNATIVE(Lens, LensCameraType) , LensCameraType
using AnyCamera = std::variant<Camera ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_CAMERA_ALTERNATIVE)>;
#undef ORBITVIEW_LENS_CAMERA_ALTERNATIVE

}  // namespace orbitview
