#pragma once

#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/LensCamera.h>

namespace orbitview {

// A pinhole camera with OpenCV's lens distortion. Only depth > 0 is in view, and a point
// beyond the distortion's valid radius still gets the model's pixel, which another, nearer
// point shares: inView, or distortion().withinValidRadius, masks it.
class DistortedPinhole : public LensCamera<Distortion> {
  public:
    using LensCamera<Distortion>::LensCamera;

    const Distortion& distortion() const { return lens(); }
};

}  // namespace orbitview
