#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>
#include <vector>

namespace orbitview::detail {

// The side of the source image an edge point lies on, clockwise from the top.
enum class Side : std::uint8_t { top, right, bottom, left };

// An undistorted normalised point on the boundary of what the source sees. `crossing` marks
// the point where the image's edge meets the valid region's boundary (or the field angle's).
struct BorderPoint {
    double x, y;
    Side side;
    bool crossing;
};

struct UndistortedBorder {
    bool valid = false;               // the source sees its principal point, or its image centre
    double axisX = 0.0, axisY = 0.0;  // the undistorted point of that point
    // What the source sees within the field angle: its image's whole edge, 0..w by 0..h, the
    // boundary of the valid region where the edge leaves it, and the points between the two.
    std::vector<BorderPoint> kept;
    // What every bilinear footprint may read: the edge of the source's pixel centres moved
    // `inset` pixels further in, and the valid region's boundary `inset + 1` pixels towards the
    // centre, so that no target pixel inside it reads a pixel the source does not see.
    std::vector<BorderPoint> safe;
};

// The source's pinhole (its K and pose), what it is for a lens camera.
Pinhole pinholeOf(const AnyCamera& source);
std::int32_t widthOf(const AnyCamera& source);
std::int32_t heightOf(const AnyCamera& source);

UndistortedBorder undistortedBorder(const AnyCamera& source, double borderStep,
                                    double maxFieldAngle, double inset);

// Whether every target pixel on the target image's edge reads, bilinearly, only source pixels
// inside the source image that the source sees: its map point lies inside the pixel centres'
// rectangle 0.5..w - 0.5 by 0.5..h - 0.5, and every pixel of a weight above a billionth lies
// in the image and is in view.
bool edgeFootprintsSeen(const AnyCamera& source, const Camera& target);

}  // namespace orbitview::detail
