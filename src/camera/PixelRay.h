#pragma once

#include <orbitview/camera/Ray.h>

namespace orbitview {

// The world ray of a distorted pixel. When valid is false the pixel could not be undistorted
// (see Distortion::undistort) and every field of ray is NaN.
struct PixelRay {
    Ray ray;
    bool valid;
};

}  // namespace orbitview
