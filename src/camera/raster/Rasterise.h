#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/raster/RasterImages.h>
#include <orbitview/camera/raster/RasterView.h>
#include <orbitview/camera/raster/RasterWorkspace.h>
#include <orbitview/geometry/Vec3.h>

#include <span>

namespace orbitview {

// Draws a point cloud into depth and index images with occlusion: each pixel is won by the
// nearest point that falls in it, equal depths by the lowest index. Nearest is by z or by
// range (the distance from the eye), as options.depth chooses: see below.
//
// A point falls in pixel (floor(x), floor(y)) of its image coordinates (x, y), as the camera's
// batch project gives them: pixel (i, j) is the square [i, i + 1) x [j, j + 1), whose centre is
// (i + 0.5, j + 0.5). A point counts when it is in view and 0 <= x < width and 0 <= y < height.
// NaN and infinite coordinates never count.
//
// What depth is, and so which point is nearest, is options.depth's choice:
// - RasterDepth::z, the default: the depth project gives, z in the camera's frame. In view is
//   RasterView<AnyCamera>::inView: depth > 0 and finite, and for a lens camera also where its
//   lens sees the point. What a lens sees beside and behind the camera's plane is not drawn.
// - RasterDepth::range: the distance from the eye, |x_cam|, the norm of the point in the
//   camera's frame (for a lens camera x_cam = R X + t; for Camera the point less the eye),
//   computed as norm(norm(x, y), z) with the lenses' own norm, which neither overflows nor
//   underflows: the same bits everywhere. For a lens camera every point the lens sees
//   (LensCamera::inView) with a positive, finite range draws, whatever its z: a fisheye's view
//   past 90 degrees, a panorama's whole sphere. For Camera, which sees nothing behind its eye,
//   the depth rule stays (depth > 0 and finite) and only the order is by range; under
//   parallel projection, which has no eye, the range is the depth, 1.
// The depth image holds the chosen depth, and relativeTolerance and the visibility flags
// compare it. Nearest by range and nearest by z pick different winners where two points share
// a pixel at different angles off the axis, so the choice changes results even in front of
// the camera.
//
// The points are projected in chunks of a thousand into buffers that stay in the first-level
// cache, then drawn. With several threads, each draws a contiguous part of the cloud into an
// image of its own (the first into `out`, the others into the workspace), in increasing index
// order so that an equal depth never replaces a lower index; the images are then merged pixel
// by pixel, thread by thread in the order of their parts, a later one winning only by a
// strictly smaller depth. That is the order one thread visits the points in, so every result
// is the same bits with any number of threads. Without a tolerance the visibility flags come
// from the images and from the points met at exactly a pixel's depth while drawing (a list of
// up to 1024 per thread; where more meet, the flags come from projecting the points again);
// with a tolerance they take that second pass.
//
// Returns false, writing nothing, when the camera's image is empty or negative in size or has
// more than 2^31 - 1 pixels, or a non-empty output is smaller than the image (depth, index) or
// the cloud (visible). One thread allocates nothing when out has both images or a grown
// workspace is given (else the missing image is allocated for the call); several threads are
// started for the call, and their images come from the workspace, or are allocated.
template <class AnyCamera>
bool rasterise(const AnyCamera& camera, std::span<const Vec3> points, const RasterImages& out,
               const RasterOptions& options = {}, RasterWorkspace* workspace = nullptr);

extern template bool rasterise<Camera>(const Camera&, std::span<const Vec3>, const RasterImages&,
                                       const RasterOptions&, RasterWorkspace*);
#define ORBITVIEW_LENS_RASTERISE(Lens, LensCameraType)                                           \
    extern template bool rasterise<LensCameraType>(const LensCameraType&, std::span<const Vec3>, \
                                                   const RasterImages&, const RasterOptions&,    \
                                                   RasterWorkspace*);
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_RASTERISE)
#undef ORBITVIEW_LENS_RASTERISE

}  // namespace orbitview
