#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Distortion.h>

#include <array>
#include <cstdint>

namespace orbitview {

enum class LensKind { none, opencv, fisheye };

// A camera's intrinsics in our terms, as every file format describes it: the one place where
// a sparse model's or a transforms.json camera becomes ours and back. The pinhole is in OpenCV's
// pixel convention (integer coordinates on pixel centres): cx = COLMAP's cx - 0.5, cy = COLMAP's cy
// - 0.5, because COLMAP puts the top-left pixel's centre at (0.5, 0.5). Our image coordinates
// (cameraFromPinhole, DistortedPinhole) add the half pixel back, so a keypoint of the sparse model
// is, unchanged, a point of our image. skew is 0.
struct CameraIntrinsics {
    PinholeIntrinsics pinhole{};
    LensKind lens = LensKind::none;
    // lens == opencv: the coefficients of Distortion (k1, k2, p1, p2, k3, k4, k5, k6).
    DistortionCoefficients distortion{};
    // lens == fisheye: k1..k4 of theta_d = theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 +
    // k4 theta^8), theta the angle from the optical axis.
    std::array<double, 4> fisheye{};
    std::int32_t width = 0, height = 0;
};

}  // namespace orbitview
