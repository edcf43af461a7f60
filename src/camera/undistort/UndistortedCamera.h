#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>
#include <string>

namespace orbitview {

// alpha for the undistorted camera: every target pixel reads only source pixels the source
// sees, or every source pixel appears in the target image.
inline constexpr double allPixelsValid = 0.0;
inline constexpr double allSourcePixelsKept = 1.0;
inline constexpr double defaultMaxFieldAngle = 1.3962634015954636;  // 80 degrees

// What the undistorted image keeps of the source's: its size (the focal length follows from
// the region kept), or its centre resolution (the focal length, the mean of fx and fy, with
// the image grown or shrunk to hold the region kept).
enum class UndistortedKeeps { sourceSize, sourceFocalLength };

struct UndistortedCameraOptions {
    // 0 (allPixelsValid) to 1 (allSourcePixelsKept): the share of the image that may show
    // nothing of the source, each side of the region kept blended between the two as OpenCV's
    // alpha.
    double alpha = allPixelsValid;
    UndistortedKeeps keeps = UndistortedKeeps::sourceSize;
    // sourceSize: the image's size, 0 for the source's.
    std::int32_t width = 0, height = 0;
    // sourceFocalLength: each side of the image at least minScale and at most maxScale times
    // the source's (0: no bound), its longer side at most maxImageSize pixels (0: no bound);
    // beyond a bound the focal length is scaled instead, so the region kept stays the same.
    double minScale = 0.2, maxScale = 2.0;
    std::int32_t maxImageSize = 0;
    // The principal point at the image's exact centre, image point (w / 2, h / 2): K's cx is
    // w / 2 - 0.5, a sparse model's cx is w / 2. The region kept is then symmetric about the
    // axis.
    bool centredPrincipalPoint = false;
    // The source image's edge is followed every borderStep pixels, and nothing is kept farther
    // than maxFieldAngle (radians) from the axis: a pinhole image cannot reach 90 degrees.
    double borderStep = 0.25;
    double maxFieldAngle = defaultMaxFieldAngle;
};

// What is wrong with the options, in a line naming the option; empty when nothing is.
std::string undistortedCameraOptionsFault(const UndistortedCameraOptions& options);

// The undistorted camera: its pinhole and image size; not valid (NaN intrinsics, size 0) when
// the options have a fault or the source sees neither its principal point nor its image's
// centre.
struct UndistortedPinhole {
    Pinhole pinhole;
    std::int32_t width = 0, height = 0;
    bool valid = false;
};

// A pinhole camera without a lens, with the source's pose and square pixels (fx = fy, no
// skew), that sees what the source sees.
//
// The region it may show is found from the source image's whole edge, every borderStep pixels
// along it, each point taken through the lens's inverse; where an edge point lies beyond the
// lens's valid region, or more than maxFieldAngle from the axis, the boundary of what is left
// on the way from the principal point to it is found by bisection instead, and where the edge
// crosses that boundary the crossing is found by bisection along the edge.
// - alpha 0: no target pixel's bilinear footprint (the 2 by 2 source pixels its map point
//   reads with nonzero weight) reaches outside the source image or its lens's valid region.
//   The target's pixel centres lie inside the source's pixel centres and the valid region's
//   boundary moved a pixel and a half in; the camera is checked on its image's whole edge, and
//   the margins doubled until it holds.
// - alpha 1: every point the source sees within maxFieldAngle lands in the target image: the
//   bounding box of the edge, widened by a hundredth of a target pixel each side.
// With keeps = sourceSize and no centred principal point, the region is centred on the
// principal point's undistorted point with the image's aspect; with sourceFocalLength each
// side is the source's own edge's (the image's aspect follows the region).
UndistortedPinhole undistortedCamera(const AnyCamera& source,
                                     const UndistortedCameraOptions& options = {});

// undistortedCamera's pinhole for an image of width by height pixels, the source's size kept.
Pinhole undistortedPinhole(const AnyCamera& source, double alpha, std::int32_t width,
                           std::int32_t height, double borderStep = 0.25,
                           double maxFieldAngle = defaultMaxFieldAngle);

}  // namespace orbitview
