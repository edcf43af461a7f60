#pragma once

#include <orbitview/camera/Ray.h>

namespace orbitview {

// The world ray of a distorted pixel. When valid is false the pixel could not be undistorted
// (see Distortion::undistort), or the camera has no finite ray for it (a singular rotation),
// and every field of ray is NaN.
struct PixelRay {
    Ray ray;
    bool valid;
};

}  // namespace orbitview
