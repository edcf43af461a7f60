#pragma once

#include <orbitview/camera/lens/Fisheye.h>
#include <orbitview/camera/lens/LensCamera.h>

namespace orbitview {

// A camera with OpenCV's fisheye lens. In view is decided by the angle from the optical axis,
// not by the sign of depth: a lens whose valid angle passes 90 degrees sees points with
// depth <= 0, and project's depth is then negative (see Fisheye).
using FisheyeCamera = LensCamera<Fisheye>;

}  // namespace orbitview
