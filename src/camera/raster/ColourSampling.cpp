/*
 * Reads an image's channels at a list of points and writes them as floats. Both public overloads
 * forward to one template, which checks every size before the first write, then sends each point
 * to a NaN fill or to the Sampler's nearest or bilinear read. The Sampler checks no bounds itself:
 * it relies on the loop passing it only points inside the image.
 */
#include <orbitview/camera/raster/ColourSampling.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace orbitview {

namespace {

template <class Channel>
struct Sampler {
    const ColourImage<Channel>& image;

    std::size_t offset(std::int64_t column, std::int64_t row) const {
        return static_cast<std::size_t>(row * image.width + column) *
               static_cast<std::size_t>(image.channels);
    }

    // The casts truncate toward zero, which equals floor here because x and y are never negative.
    void nearest(double x, double y, float* out) const {
        const Channel* pixel = image.values.data() +
                               offset(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
        for (std::int32_t c = 0; c < image.channels; ++c) out[c] = static_cast<float>(pixel[c]);
    }

    // With width 4, x = 2.75 gives u = 2.25, so columns 2 and 3 weigh 0.75 and 0.25; x = 0.25
    // gives left = -1, and both columns become 0.
    void bilinear(double x, double y, float* out) const {
        const double u = x - 0.5;
        const double v = y - 0.5;
        // u can be as low as -0.5, where a plain cast would give 0 and make the weight a negative.
        const double left = std::floor(u);
        const double top = std::floor(v);
        const double a = u - left;
        const double b = v - top;
        const auto i = static_cast<std::int64_t>(left);
        const auto j = static_cast<std::int64_t>(top);
        // For a point inside the image i lies in [-1, width - 1], so i0 needs only the lower clamp
        // and i1 only the upper; rows likewise.
        const std::int64_t i0 = std::max<std::int64_t>(i, 0);
        const std::int64_t i1 = std::min<std::int64_t>(i + 1, image.width - 1);
        const std::int64_t j0 = std::max<std::int64_t>(j, 0);
        const std::int64_t j1 = std::min<std::int64_t>(j + 1, image.height - 1);
        const Channel* p00 = image.values.data() + offset(i0, j0);
        const Channel* p10 = image.values.data() + offset(i1, j0);
        const Channel* p01 = image.values.data() + offset(i0, j1);
        const Channel* p11 = image.values.data() + offset(i1, j1);
        for (std::int32_t c = 0; c < image.channels; ++c) {
            const double upper = (1.0 - a) * double(p00[c]) + a * double(p10[c]);
            const double lower = (1.0 - a) * double(p01[c]) + a * double(p11[c]);
            out[c] = static_cast<float>((1.0 - b) * upper + b * lower);
        }
    }
};

template <class Channel>
bool sample(const ColourImage<Channel>& image, std::span<const double> x, std::span<const double> y,
            std::span<const bool> mask, Sampling sampling, std::span<float> out) {
    if (image.width <= 0 || image.height <= 0 || image.channels <= 0) return false;
    const auto channels = static_cast<std::size_t>(image.channels);
    const std::size_t values =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * channels;
    const std::size_t n = std::min(x.size(), y.size());
    // Dividing out's size avoids the product n * channels, which could wrap.
    if (image.values.size() < values || (!mask.empty() && mask.size() < n) ||
        out.size() / channels < n) {
        return false;
    }
    const Sampler<Channel> sampler{image};
    const double width = image.width;
    const double height = image.height;
    for (std::size_t i = 0; i < n; ++i) {
        float* pixel = out.data() + i * channels;
        // A NaN coordinate fails these comparisons, so it never reaches the Sampler's integer
        // casts.
        const bool inside = x[i] >= 0.0 && x[i] < width && y[i] >= 0.0 && y[i] < height;
        if (!inside || (!mask.empty() && !mask[i])) {
            std::fill_n(pixel, channels, std::numeric_limits<float>::quiet_NaN());
        } else if (sampling == Sampling::nearest) {
            sampler.nearest(x[i], y[i], pixel);
        } else {
            sampler.bilinear(x[i], y[i], pixel);
        }
    }
    return true;
}

}  // namespace

bool sampleColours(const ColourImage<std::uint8_t>& image, std::span<const double> x,
                   std::span<const double> y, std::span<const bool> mask, Sampling sampling,
                   std::span<float> out) {
    return sample(image, x, y, mask, sampling, out);
}

bool sampleColours(const ColourImage<float>& image, std::span<const double> x,
                   std::span<const double> y, std::span<const bool> mask, Sampling sampling,
                   std::span<float> out) {
    return sample(image, x, y, mask, sampling, out);
}

}  // namespace orbitview
