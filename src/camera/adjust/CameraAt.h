#pragma once

#include <orbitview/camera/jacobian/PixelJacobians.h>
#include <orbitview/camera/lens/Lenses.h>

#include <array>
#include <cstdint>

namespace orbitview {

// The parameters of a camera that an adjustment changes: parameter[k] for k < count, indices
// into the camera's parameters (in the order of parameterNames) in rising order.
struct FreeParameters {
    int count = 0;
    std::array<int, maxCameraParameters> parameter{};
};

// The free parameters of a mask: bit k for parameter k.
FreeParameters freeParametersOf(std::uint32_t mask);

// The pose of a camera as an adjustment holds it: OpenCV's rotation vector of its rotation,
// then its translation (x_cam = R(rvec) X + tvec).
std::array<double, 6> poseOf(const AnyCamera& camera);

// The camera with the same lens kind and image size, its free parameters set to
// parameters[0..count) and, where pose is not null, its pose set to pose[0..6) (rvec, tvec);
// the rest stays the camera's, bit for bit.
AnyCamera cameraAt(const AnyCamera& camera, const FreeParameters& free, const double* parameters,
                   const double* pose);

}  // namespace orbitview
