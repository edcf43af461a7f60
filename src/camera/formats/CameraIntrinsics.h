#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Distortion.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace orbitview {

enum class LensKind {
    none,
    opencv,
    fisheye,
    fov,
    thinPrismFisheye,
    radTanThinPrismFisheye,
    division,
    eucm,
    equirectangular,
};

// How many of CameraIntrinsics::lensParameters a lens kind uses (0 for none, opencv and
// fisheye, which have fields of their own).
constexpr std::size_t lensParameterCount(LensKind lens) {
    switch (lens) {
        case LensKind::fov:
        case LensKind::division:
            return 1;
        case LensKind::eucm:
        case LensKind::equirectangular:
            return 2;
        case LensKind::thinPrismFisheye:
            return 8;
        case LensKind::radTanThinPrismFisheye:
            return 12;
        default:
            return 0;
    }
}

// The lens's name in messages, such as "thin prism fisheye".
constexpr const char* lensKindName(LensKind lens) {
    switch (lens) {
        case LensKind::none:
            return "no";
        case LensKind::opencv:
            return "OpenCV";
        case LensKind::fisheye:
            return "fisheye";
        case LensKind::fov:
            return "field-of-view";
        case LensKind::thinPrismFisheye:
            return "thin prism fisheye";
        case LensKind::radTanThinPrismFisheye:
            return "radial-tangential thin prism fisheye";
        case LensKind::division:
            return "division";
        case LensKind::eucm:
            return "enhanced unified";
        case LensKind::equirectangular:
            return "equirectangular";
    }
    return "unknown";
}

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
    // The other lenses: the first lensParameterCount(lens) values, in the order of the lens
    // class's parameterNames (which is the sparse model's order after the pinhole's):
    //   fov: omega; division: k; eucm: alpha, beta;
    //   thinPrismFisheye: k1, k2, p1, p2, k3, k4, sx1, sy1;
    //   radTanThinPrismFisheye: k0, k1, k2, k3, k4, k5, p0, p1, s0, s1, s2, s3;
    //   equirectangular: the panorama's width and height w, h as the sparse model holds them
    //   (the lens itself has no parameters; pinhole is fx = w / (2 pi), fy = h / pi,
    //   cx = w / 2 - 0.5, cy = h / 2 - 0.5, which takes longitude and latitude to pixels).
    std::array<double, 12> lensParameters{};
    std::int32_t width = 0, height = 0;
};

}  // namespace orbitview
