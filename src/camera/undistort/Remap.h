#pragma once

#include <orbitview/camera/undistort/ImageMap.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orbitview {

enum class PixelType { uint8, float32 };
enum class Interpolation { nearest, bilinear };

// An image in memory: height rows of width pixels of `channels` interleaved values (1 to 4) of
// `type`, row r starting rowBytes * r bytes after data.
struct ImageView {
    const void* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 1;
    PixelType type = PixelType::uint8;
    std::size_t rowBytes = 0;
};

struct MutableImageView {
    void* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 1;
    PixelType type = PixelType::uint8;
    std::size_t rowBytes = 0;
};

// out(col, row) = source sampled at map point (col, row), for an out of map.width by
// map.height pixels with the source's channels and type. Pixel (i, j) of the source covers the
// image points i..i+1 by j..j+1 (PixelConvention.h).
//
// nearest takes the pixel that holds the point; bilinear weighs the four pixels whose centres
// surround it by their distances, in double, as cv::remap's INTER_LINEAR does with its
// weights rounded to 1/32 of a pixel: a pixel outside the source counts as `border`, so an
// edge blends into it. A NaN map point, or one whose pixels all lie outside, gives `border`
// (its first `channels` values). 8-bit results are rounded to nearest and clamped to 0..255.
// Rows are split between `threads` threads (0: all); the result is the same for any count and
// for the baseline, AVX2 and AVX-512 builds (the widest the processor has is the one used).
// False, with nothing written, where the sizes, channels or types do not fit.
bool remap(const ImageView& source, const ImageMap& map, const MutableImageView& out,
           Interpolation interpolation, const std::array<double, 4>& border = {},
           unsigned threads = 0);

// A map held elsewhere, as ImageMap's xy: 2 * width * height values.
struct ImageMapView {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::span<const double> xy;
};

// The same through a map that is not copied.
bool remap(const ImageView& source, const ImageMapView& map, const MutableImageView& out,
           Interpolation interpolation, const std::array<double, 4>& border = {},
           unsigned threads = 0);

}  // namespace orbitview
