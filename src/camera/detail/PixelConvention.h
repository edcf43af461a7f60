#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/LensPoints.h>

namespace orbitview::detail {

// Image coordinates put the top-left corner of the image at (0, 0), so the centre of the
// top-left pixel is (0.5, 0.5); OpenCV's pixel coordinates put that centre at (0, 0). Image
// coordinates are OpenCV's plus halfPixel in x and in y, wherever K meets a camera.
inline constexpr double halfPixel = 0.5;

// K, then the half pixel: the image coordinates of a normalised point.
inline double imageX(const PinholeIntrinsics& k, NormalisedPoint p) {
    return ((k.fx * p.x + k.skew * p.y) + k.cx) + halfPixel;
}

inline double imageY(const PinholeIntrinsics& k, NormalisedPoint p) {
    return (k.fy * p.y + k.cy) + halfPixel;
}

// The half pixel, then K^-1: the normalised point of image point (x, y).
inline NormalisedPoint normalisedOf(const PinholeIntrinsics& k, double x, double y) {
    const double yn = ((y - halfPixel) - k.cy) / k.fy;
    return {(((x - halfPixel) - k.cx) - k.skew * yn) / k.fx, yn};
}

}  // namespace orbitview::detail
