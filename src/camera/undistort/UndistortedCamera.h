#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>

namespace orbitview {

// alpha for undistortedPinhole: every target pixel sees the source image, or every source pixel
// appears in the target image.
inline constexpr double allPixelsValid = 0.0;
inline constexpr double allSourcePixelsKept = 1.0;

// A pinhole camera without a lens, with the source's pose, that sees what the source sees, for
// an image of width by height pixels with square pixels (fx = fy, no skew).
//
// The region it may show is found from the source image's whole edge, every `borderStep`
// pixels along it, each point taken through the lens's inverse; where an edge point lies beyond
// the lens's valid region, or more than maxFieldAngle (radians) from the axis, the boundary of
// what is left on the way from the principal point to it is found by bisection instead. In the
// undistorted plane these points enclose what the source sees within that angle: a pinhole
// image cannot reach 90 degrees, and one that nearly does spends its pixels on the rim.
// - alpha = 0 (allPixelsValid): the largest image centred on the principal point's
//   undistorted point with no border point inside, so every target pixel's centre maps into
//   the source's valid image.
// - alpha = 1 (allSourcePixelsKept): the smallest image holding every border point, widened by
//   a hundredth of a target pixel each side, so every source pixel lands in the target image.
// - between: each side of the image at (1 - alpha) inner + alpha outer, as OpenCV blends.
// Where the source sees beyond maxFieldAngle (wide fisheye lenses), alpha = 1 keeps what it sees
// within that angle.
inline constexpr double defaultMaxFieldAngle = 1.3962634015954636;  // 80 degrees
Pinhole undistortedPinhole(const AnyCamera& source, double alpha, std::int32_t width,
                           std::int32_t height, double borderStep = 0.25,
                           double maxFieldAngle = defaultMaxFieldAngle);

}  // namespace orbitview
