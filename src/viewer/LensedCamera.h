#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/formats/CameraIntrinsics.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/CameraSize.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/raster/RasterImages.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <cstdint>
#include <span>

namespace orbitview::viewer {

// The camera of one image, lens included: any camera of the library. Every use of the lens
// types is in this header and LensedCamera.cpp.
using LensedCamera = AnyCamera;

// The camera of an image with these intrinsics and pose, its image scaled by `scale`
// (image coordinates times scale, size scaled and rounded down, at least one pixel). At a
// scale of 1 it is the image's own camera, bit for bit.
LensedCamera lensedCamera(const Pinhole& pose, const CameraIntrinsics& intrinsics,
                          double scale = 1.0);
// The same, with the scaled image's size given (as the look-through's rectangle has it).
LensedCamera lensedCamera(const Pinhole& pose, const CameraIntrinsics& intrinsics, double scale,
                          std::int32_t width, std::int32_t height);

// The depth by which the look-through picks the nearest point: the range (the distance from the
// eye) for a camera with a lens, so that it draws every point the lens sees, beside and behind
// the camera's plane too (a fisheye past 90 degrees, a panorama's whole sphere); z for the
// camera without one, which sees nothing behind its plane anyway.
RasterDepth lookThroughDepth(const LensedCamera& camera);

// The index image of the cloud through the camera, as the library's rasterise draws it with
// lookThroughDepth(camera): imageWidth x imageHeight entries, row by row from the top; -1 where
// no point falls. False when rasterise refuses the camera.
bool indexImage(const LensedCamera& camera, std::span<const Vec3> points,
                std::span<std::int64_t> index, std::int32_t threads);

// The eye, and the four image corners (top-left, top-right, bottom-right, bottom-left)
// at the given depth in front of the eye, through the camera without its lens.
struct Frustum {
    Vec3 eye;
    std::array<Vec3, 4> corners;
};
Frustum frustum(const LensedCamera& camera, double depth);

}  // namespace orbitview::viewer
