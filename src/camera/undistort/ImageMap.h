#pragma once

#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>
#include <span>
#include <vector>

namespace orbitview {

// Where every pixel of one camera's image looks in another camera's image. Entry (col, row) is
// the source image point (x, y) that the ray through the target pixel's centre
// (col + 0.5, row + 0.5) hits, in image coordinates (PixelConvention.h), x and y interleaved
// row by row: xy[2 (row * width + col)] is x. Both are NaN where the ray leaves what the
// source sees: outside its lens's valid region (inView), or outside its image, the rectangle
// 0..width by 0..height.
struct ImageMap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<double> xy;
};

// The point of a ray that is handed from one camera to the other is the target's ray at
// parameter 1, origin + direction: for cameras that share their centre, as an image and its
// undistortion do, every point of the ray lands at the same source pixel; for cameras apart, it
// is the point on the target's image plane (unit depth for a camera from a pinhole).
//
// The map for a target camera: its unproject at every pixel centre, then the source's batch
// projection. Rows are split between `threads` threads (0: as many as the processor has); every
// pixel's arithmetic is its own, so the map is the same bits for any thread count.
ImageMap buildMap(const AnyCamera& source, const AnyCamera& target, unsigned threads = 0);
// The same into xy, which holds 2 * width * height values of the target's image (nothing is
// written otherwise); false when it does not.
bool buildMap(const AnyCamera& source, const AnyCamera& target, std::span<double> xy,
              unsigned threads = 0);

// What transferPoints counts as seen by `to`: in view and inside its image, or in view alone.
enum class TransferBounds { image, inView };

// The same arithmetic for any image points of `from`: out receives, for the image point
// (in[2 i], in[2 i + 1]) of `from`, the image point of `to` that its ray hits, NaN where `to`
// does not see it (out of view, or out of its image unless bounds is inView) or `from` has no
// ray there. As many points as both spans hold. buildMap(source, target) is
// transferPoints(target, source) at the pixel centres; transferPoints(source, target) moves a
// source keypoint into the target image.
void transferPoints(const AnyCamera& from, const AnyCamera& to, std::span<const double> in,
                    std::span<double> out, unsigned threads = 0,
                    TransferBounds bounds = TransferBounds::image);

// The map in OpenCV's layout for cv::remap: map_x and map_y, float32, width * height each, in
// OpenCV's pixel coordinates (ours minus halfPixel, rounded to float). Where the map is NaN
// both hold openCVInvalid, far outside any image, so that remap writes its border value there.
inline constexpr float openCVInvalid = -1.0e6f;
void toOpenCVMaps(const ImageMap& map, std::span<float> mapX, std::span<float> mapY);

// The map straight into OpenCV's layout, without the map in between: what toOpenCVMaps makes
// of buildMap's map, bit for bit. False, with nothing written, unless mapX and mapY each hold
// width * height values of the target's image.
bool buildOpenCVMaps(const AnyCamera& source, const AnyCamera& target, std::span<float> mapX,
                     std::span<float> mapY, unsigned threads = 0);

// How many threads `threads` means: itself, or processorCount() for 0.
unsigned threadCount(unsigned threads);

}  // namespace orbitview
