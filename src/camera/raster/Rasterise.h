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
// nearest point that falls in it, equal depths by the lowest index.
//
// A point falls in pixel (floor(x), floor(y)) of its image coordinates (x, y), as the camera's
// batch project gives them: pixel (i, j) is the square [i, i + 1) x [j, j + 1), whose centre is
// (i + 0.5, j + 0.5). A point counts when RasterView<AnyCamera>::inView says it is in view
// (for Camera: depth > 0 and finite; for a lens camera also where its lens sees the point) and 0 <=
// x < width and 0 <= y < height. NaN and infinite coordinates never count.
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
