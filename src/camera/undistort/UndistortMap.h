#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>
#include <span>

namespace orbitview {

// The map of a lens camera's own undistorted image: the pinhole of intrinsics newK, width by
// height pixels, with the source's pose. Target pixel (col, row) is the camera-frame point
// (xn, yn, 1) with yn = ((row + 0.5 - halfPixel) - newK.cy) / newK.fy and
// xn = (((col + 0.5 - halfPixel) - newK.cx) - newK.skew yn) / newK.fx, the inverse of K as the
// lens camera applies it; the entry is the source's projection of that point (the lens at unit
// depth, then its K and the half pixel), NaN where the lens does not see the point (inView)
// or it falls outside the source image 0..width by 0..height (edges included). That is
// buildMap(source, cameraFromPinhole(Pinhole{newK, R, t}, width, height)) without the trip
// through world space: the same to rounding, the same in or out except next to an edge.
// The layout is buildMap's (xy holds 2 * width * height values) and buildOpenCVMaps's (mapX
// and mapY width * height each); the same bits for any thread count (0: all) and instruction
// set. False, with nothing written, for a source without a lens, a newK with fx or fy zero or
// any value not finite, a negative size, or spans of another size.
bool buildUndistortMap(const AnyCamera& source, const PinholeIntrinsics& newK, std::int32_t width,
                       std::int32_t height, std::span<double> xy, unsigned threads = 0);
bool buildUndistortOpenCVMaps(const AnyCamera& source, const PinholeIntrinsics& newK,
                              std::int32_t width, std::int32_t height, std::span<float> mapX,
                              std::span<float> mapY, unsigned threads = 0);

}  // namespace orbitview
