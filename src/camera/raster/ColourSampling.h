#pragma once

#include <cstdint>
#include <span>

namespace orbitview {

// An image of height rows and width columns of `channels` interleaved values each, row by row
// from the top-left pixel: value c of pixel (column i, row j) at (j * width + i) * channels + c,
// as a C-contiguous (height, width, channels) NumPy array holds it.
template <class Channel>
struct ColourImage {
    std::span<const Channel> values;
    std::int32_t width;
    std::int32_t height;
    std::int32_t channels;
};

enum class Sampling {
    // The value of the pixel the point falls in, (floor(x), floor(y)): the pixel that
    // rasterise draws the point into.
    nearest,
    // Linear in x and y between the four pixel centres around (x, y), centres at integer
    // + 0.5: at a centre, that pixel's value exactly. Within half a pixel of the image's
    // border the edge pixels are repeated outward (clamp to edge), so the value there is
    // still a blend of the image's own pixels.
    bilinear,
};

// The image's values at image points (x[i], y[i]) in the camera's image coordinates, where
// the image is 0..width by 0..height: channels floats per point, out[i * channels + c].
// Computed in doubles and rounded once to float; uint8 values stay 0..255. A point gets NaN
// in every channel where mask is given and false, or where (x, y) is not inside the image
// (0 <= x < width, 0 <= y < height; NaN and infinities are not). Samples as many points as
// x and y hold. Returns false, writing nothing, when the image's size is not positive, values
// is smaller than it, or mask (when not empty) or out is too short.
bool sampleColours(const ColourImage<std::uint8_t>& image, std::span<const double> x,
                   std::span<const double> y, std::span<const bool> mask, Sampling sampling,
                   std::span<float> out);
bool sampleColours(const ColourImage<float>& image, std::span<const double> x,
                   std::span<const double> y, std::span<const bool> mask, Sampling sampling,
                   std::span<float> out);

}  // namespace orbitview
