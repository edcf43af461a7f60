#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/LensPoints.h>

namespace orbitview::detail {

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
