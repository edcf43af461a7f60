#pragma once

#include <orbitview/camera/formats/CameraIntrinsics.h>

#include <string>

namespace orbitview {

// Why a camera of these intrinsics cannot make an image, such as "focal length 0 cannot make
// an image"; empty when it can: both focal lengths positive and finite, the principal point,
// skew and every lens value finite, and both sizes at least one pixel. The readers keep such
// cameras as the files hold them; what draws or resamples through one asks this first.
std::string imagingFault(const CameraIntrinsics& intrinsics);

}  // namespace orbitview
