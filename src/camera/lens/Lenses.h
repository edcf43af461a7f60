#pragma once

#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/lens/FisheyeCamera.h>

// Every lens of the library, with its camera: the one list from which the instantiations,
// the batch builds, rasterise, pickling and the Python classes are made. Adding a lens: see
// LensCamera.h.
#define ORBITVIEW_FOR_EACH_LENS(X)  \
    X(Distortion, DistortedPinhole) \
    X(Fisheye, FisheyeCamera)
