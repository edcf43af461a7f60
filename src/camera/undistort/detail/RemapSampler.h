#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/undistort/Remap.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// One pixel of remap at a time: the arithmetic every build of the rows gives, bit for bit.
namespace orbitview::detail {
namespace {

// floor, exactly, without a call into the C library where the processor lacks a rounding
// instruction: truncation, one less for a negative non-integer.
inline std::int64_t floorOf(double v) {
    const auto t = static_cast<std::int64_t>(v);
    return static_cast<double>(t) > v ? t - 1 : t;
}

template <class T>
T fromDouble(double v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        // Rounded to nearest, halves up, as fixed-point weights round; NaN gives 0.
        if (!(v >= 0.0)) return 0;
        if (!(v < 255.0)) return 255;
        return static_cast<std::uint8_t>(static_cast<int>(v + 0.5));
    } else {
        return static_cast<T>(v);
    }
}

constexpr std::array<double, 256> byteValueTable() {
    std::array<double, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = i;
    return table;
}
constexpr std::array<double, 256> byteValues = byteValueTable();

template <class T, int C>
class Sampler {
  public:
    Sampler(const ImageView& source, const std::array<double, 4>& border)
        : data_(static_cast<const unsigned char*>(source.data)),
          width_(source.width),
          height_(source.height),
          rowBytes_(source.rowBytes) {
        for (int c = 0; c < C; ++c) border_[c] = border[c];
        for (int c = 0; c < C; ++c) borderPixel_[c] = fromDouble<T>(border_[c]);
    }

    const T* pixel(std::int64_t col, std::int64_t row) const {
        return reinterpret_cast<const T*>(data_ + static_cast<std::size_t>(row) * rowBytes_) +
               col * C;
    }

    bool inside(std::int64_t col, std::int64_t row) const {
        return col >= 0 && col < width_ && row >= 0 && row < height_;
    }

    void nearest(double x, double y, T* out) const {
        // NaN fails both comparisons: the border.
        if (!(x >= 0.0 && x < width_ && y >= 0.0 && y < height_)) return writeBorder(out);
        const T* p = pixel(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
        for (int c = 0; c < C; ++c) out[c] = p[c];
    }

    void bilinear(double x, double y, T* out) const {
        const double fx = x - halfPixel, fy = y - halfPixel;
        if (!(fx > -1.0 && fx < width_ && fy > -1.0 && fy < height_)) return writeBorder(out);
        const std::int64_t c0 = floorOf(fx), r0 = floorOf(fy);
        const double a = fx - static_cast<double>(c0), b = fy - static_cast<double>(r0);
        const double w[4] = {(1.0 - a) * (1.0 - b), a * (1.0 - b), (1.0 - a) * b, a * b};
        double sum[C] = {};
        if (c0 >= 0 && c0 + 1 < width_ && r0 >= 0 && r0 + 1 < height_) {
            // All four inside: the same sum in the same order, without the checks.
            const T* p0 = pixel(c0, r0);
            const T* p1 = pixel(c0, r0 + 1);
            for (int c = 0; c < C; ++c) {
                double v = w[0] * valueOf(p0[c]);
                v += w[1] * valueOf(p0[C + c]);
                v += w[2] * valueOf(p1[c]);
                v += w[3] * valueOf(p1[C + c]);
                out[c] = inRange(v);
            }
            return;
        }
        for (int k = 0; k < 4; ++k) {
            const std::int64_t col = c0 + (k & 1), row = r0 + (k >> 1);
            if (inside(col, row)) {
                const T* p = pixel(col, row);
                for (int c = 0; c < C; ++c) sum[c] += w[k] * static_cast<double>(p[c]);
            } else {
                for (int c = 0; c < C; ++c) sum[c] += w[k] * border_[c];
            }
        }
        for (int c = 0; c < C; ++c) out[c] = fromDouble<T>(sum[c]);
    }

  private:
    // An 8-bit value as a double from a table: a load rather than a conversion.
    static double valueOf(T v) {
        if constexpr (std::is_same_v<T, std::uint8_t>)
            return byteValues[v];
        else
            return static_cast<double>(v);
    }

    // fromDouble of a weighted sum of values with weights in [0, 1] that add to 1 within a few
    // roundings: at least 0 and below 255.5, so that the clamps are never taken.
    static T inRange(double v) {
        if constexpr (std::is_same_v<T, std::uint8_t>)
            return static_cast<std::uint8_t>(static_cast<int>(v + 0.5));
        else
            return static_cast<T>(v);
    }

    void writeBorder(T* out) const {
        for (int c = 0; c < C; ++c) out[c] = borderPixel_[c];
    }

    const unsigned char* data_;
    std::int64_t width_, height_;
    std::size_t rowBytes_;
    double border_[C];
    // The border as a pixel, converted once.
    T borderPixel_[C];
};

}  // namespace
}  // namespace orbitview::detail
