#pragma once

// A reconstruction made up for the viewer's tests, its screenshots and its benchmark: a
// coloured cube at the origin inside a coloured sphere of points, and images of three
// cameras (PINHOLE, OPENCV and OPENCV_FISHEYE, 320 by 240) standing inside the sphere and
// looking at the cube; the fisheye sees past 90 degrees from its axis.
#include <orbitview/camera/formats/ColmapModel.h>

#include <cstddef>
#include <cstdint>

namespace orbitview::test {

// Image ids 1..6: 1, 2 pinhole; 3, 4 OPENCV; 5, 6 fisheye.
inline constexpr std::uint32_t pinholeImage = 1;
inline constexpr std::uint32_t opencvImage = 3;
inline constexpr std::uint32_t fisheyeImage = 5;

// `points` points, none of them black; half on the sphere, half on the cube. Without
// images when `withImages` is false.
ColmapModel syntheticReconstruction(std::size_t points, bool withImages = true);

// Adds `count` images of one new 320 by 240 camera (OPENCV when `opencv`, else PINHOLE with the
// same focal lengths and centre) on a ring of radius 3 around the origin, looking at it, their
// ids after the model's last.
void addRing(ColmapModel& model, std::uint32_t count, bool opencv);

}  // namespace orbitview::test
