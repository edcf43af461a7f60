#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/detail/CameraRays.h>
#include <orbitview/camera/undistort/detail/UndistortRows.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

// The rows of an undistortion map over the primitives of an instruction set (LensMath.h,
// ProjectionBlockLoop.h, and loadValues / storeFloats): whole blocks of pixels in vectors, the
// rest one by one through ScalarLanes, the same operations in the same order in every build.
namespace orbitview::detail {
namespace {

// The single-point math with the loads and stores of a vector build one lane wide.
struct ScalarLanes : ScalarMath {
    static constexpr std::size_t width = 1;
    ORBITVIEW_LENS_INLINE static double loadValues(const double* p) { return *p; }
    template <bool /*streaming*/>
    ORBITVIEW_LENS_INLINE static void store(double* to, double value) {
        *to = value;
    }
    template <bool /*streaming*/>
    ORBITVIEW_LENS_INLINE static void storePairs(double* to, double x, double y) {
        to[0] = x;
        to[1] = y;
    }
    ORBITVIEW_LENS_INLINE static void storeFloats(float* to, double value) {
        *to = static_cast<float>(value);
    }
};

// A lens at unit depth: image(xn, yn) is the distorted point of camera-frame point
// (xn, yn, 1), view(xn, yn) says which of them are in view (`in`) and which only the lens's
// own inView can tell (`unsure`, next to the boundary, or every point where alwaysAsk).
//
// The distortion's map itself, as (xn / 1, yn / 1) is (xn, yn); in view by the squared
// radius against validRadius()^2, decided within the margin of DistortionInView.
struct DistortionUnit {
    explicit DistortionUnit(const Distortion& lens)
        : terms(termsOf(lens)),
          inside(lens.validRadius() * lens.validRadius() * (1.0 - inViewMargin)),
          outside(lens.validRadius() * lens.validRadius() * (1.0 + inViewMargin)) {}

    template <class M>
    ORBITVIEW_LENS_INLINE void image(typename M::V xn, typename M::V yn, typename M::V& xd,
                                     typename M::V& yd) const {
        xd = xn;
        yd = yn;
        distort<M>(terms, xd, yd);
    }

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(typename M::V xn, typename M::V yn, Mask& in,
                                    Mask& unsure) const {
        const typename M::V q = xn * xn + yn * yn;
        in = q < inside;
        unsure = (q >= inside) & (q <= outside);
    }

    DistortionTerms terms;
    double inside, outside;
};

// The fisheye's forward at z = 1; in view by FisheyeInView's bounds at z = 1.
struct FisheyeUnit {
    explicit FisheyeUnit(const Fisheye& lens)
        : terms(termsOf(lens)),
          sin(std::sin(lens.validAngle())),
          cos(std::cos(lens.validAngle())),
          squares(sin >= 1e-6 && std::abs(cos) >= 1e-6) {}

    template <class M>
    ORBITVIEW_LENS_INLINE void image(typename M::V xn, typename M::V yn, typename M::V& xd,
                                     typename M::V& yd) const {
        lensProject<M>(terms, xn, yn, M::splat(1.0), xd, yd);
    }

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(typename M::V xn, typename M::V yn, Mask& in,
                                    Mask& unsure) const {
        using V = typename M::V;
        const V rr = xn * xn + yn * yn;
        if (squares) {
            const double a = sin * sin;
            const V b = rr * (cos * cos);
            const V bound = (inViewMargin * inViewMargin) * (rr + 1.0);
            if (cos > 0.0) {
                const V d = a - b;
                const V square = d * d, limit = 2.0 * bound * (a + b);
                in = (square > limit) & (d > 0.0);
                unsure = square <= limit;
            } else {
                in = (a + b) > bound;
                unsure = (a + b) <= bound;
            }
            return;
        }
        const V r = M::sqrt(rr);
        const V ahead = sin - r * cos;
        const V margin = inViewMargin * (r + 1.0);
        in = (ahead > margin) & (r > 0.0);
        unsure = ((ahead <= margin) | (r <= 0.0)) & (ahead >= -margin);
    }

    FisheyeCoefficients terms;
    double sin, cos;
    bool squares;
};

// Any other lens: its own forward at z = 1, and its inView for every point.
template <class Lens>
struct OwnUnit {
    explicit OwnUnit(const Lens& lens) : terms(termsOf(lens)) {}

    template <class M>
    ORBITVIEW_LENS_INLINE void image(typename M::V xn, typename M::V yn, typename M::V& xd,
                                     typename M::V& yd) const {
        lensProject<M>(terms, xn, yn, M::splat(1.0), xd, yd);
    }

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(typename M::V xn, typename M::V, Mask& in, Mask& unsure) const {
        const typename M::V zero = xn - xn;
        in = zero != zero;
        unsure = zero == zero;
    }

    decltype(termsOf(std::declval<const Lens&>())) terms;
};

template <class Lens>
struct UnitFor {
    using type = OwnUnit<Lens>;
};
template <>
struct UnitFor<Distortion> {
    using type = DistortionUnit;
};
template <>
struct UnitFor<Fisheye> {
    using type = FisheyeUnit;
};

// What every pixel of a map shares: the source's lens, K and image size.
template <class Lens>
struct SourceTerms {
    const Lens& lens;
    typename UnitFor<Lens>::type unit;
    PinholeIntrinsics k;
    double width, height;
};

// M::width pixels of one row: camera-frame points (xn, yn, 1), the lens, K and the half pixel
// as lensImage applies them, then the source image's bounds (inclusive) and the lens's view.
// The float64 map takes the image point or NaN; OpenCV's maps the image point minus the half
// pixel, rounded to float, or openCVInvalid.
template <class M, bool openCV, class Lens>
ORBITVIEW_LENS_INLINE void undistortPixels(const SourceTerms<Lens>& s, typename M::V xn, double yn,
                                           const UndistortJob<Lens>& job, std::size_t at) {
    using V = typename M::V;
    const V ys = M::splat(yn);
    V xd, yd;
    s.unit.template image<M>(xn, ys, xd, yd);
    const PinholeIntrinsics& k = s.k;
    const V x = ((k.fx * xd + k.skew * yd) + k.cx) + halfPixel;
    const V y = (k.fy * yd + k.cy) + halfPixel;
    using Mask = decltype(x < x);
    Mask in, unsure;
    s.unit.template view<M>(xn, ys, in, unsure);
    // NaN fails every comparison, so an image point that is NaN is outside the image.
    const Mask inImage = (x >= 0.0) & (x <= s.width) & (y >= 0.0) & (y <= s.height);
    Mask valid = inImage & in;
    const Mask ask = inImage & unsure;
    if (M::any(ask)) {
        alignas(64) double xns[M::width], asked[M::width], seen[M::width];
        M::template store<false>(xns, xn);
        M::template store<false>(asked, ask ? M::splat(1.0) : M::splat(0.0));
        M::template store<false>(seen, valid ? M::splat(1.0) : M::splat(0.0));
        for (std::size_t lane = 0; lane < M::width; ++lane)
            if (asked[lane] != 0.0)
                seen[lane] = s.lens.inView(Vec3(xns[lane], yn, 1.0)) ? 1.0 : 0.0;
        valid = M::loadValues(seen) != 0.0;
    }
    if constexpr (openCV) {
        const V invalid = M::splat(static_cast<double>(openCVInvalid));
        M::storeFloats(job.mapX + at, valid ? x - halfPixel : invalid);
        M::storeFloats(job.mapY + at, valid ? y - halfPixel : invalid);
    } else {
        const V nan = M::splat(std::numeric_limits<double>::quiet_NaN());
        M::template storePairs<false>(job.xy + 2 * at, valid ? x : nan, valid ? y : nan);
    }
}

template <class Isa>
struct UndistortBlockLoop {
    // Row r's yn = ((r + 1/2 - halfPixel) - cy) / fy once, and per column
    // u = ((c + 1/2 - halfPixel) - cx): xn = (u - skew yn) / fx, the inverse of K as
    // normalisedOf writes it. Without skew that is u / fx, one array for every row.
    template <class Lens, bool openCV>
    static ORBITVIEW_INSTRUCTION_SET void rowsOf(const UndistortJob<Lens>& job, std::size_t begin,
                                                 std::size_t end) {
        const LensCamera<Lens>& source = *job.source;
        const SourceTerms<Lens> s{source.lens(), typename UnitFor<Lens>::type(source.lens()),
                                  source.pinhole().intrinsics, static_cast<double>(source.width()),
                                  static_cast<double>(source.height())};
        const PinholeIntrinsics n = job.newK;
        const bool skewed = n.skew != 0.0;
        const std::size_t width = static_cast<std::size_t>(job.width);
        std::vector<double> columns(width);
        for (std::size_t c = 0; c < width; ++c) {
            const double u = ((static_cast<double>(c) + halfPixel) - halfPixel) - n.cx;
            columns[c] = skewed ? u : u / n.fx;
        }
        for (std::size_t row = begin; row < end; ++row) {
            const double yn = (((static_cast<double>(row) + halfPixel) - halfPixel) - n.cy) / n.fy;
            const double sy = n.skew * yn;
            const std::size_t first = row * width;
            std::size_t c = 0;
            for (; c + Isa::width <= width; c += Isa::width) {
                typename Isa::V xn = Isa::loadValues(&columns[c]);
                if (skewed) xn = (xn - sy) / n.fx;
                undistortPixels<Isa, openCV>(s, xn, yn, job, first + c);
            }
            for (; c < width; ++c) {
                double xn = columns[c];
                if (skewed) xn = (xn - sy) / n.fx;
                undistortPixels<ScalarLanes, openCV>(s, xn, yn, job, first + c);
            }
        }
    }

    template <class Lens>
    static void rows(const UndistortJob<Lens>& job, std::size_t begin, std::size_t end) {
        if (job.xy != nullptr)
            rowsOf<Lens, false>(job, begin, end);
        else
            rowsOf<Lens, true>(job, begin, end);
    }

#define ORBITVIEW_UNDISTORT_BUILD(Lens, LensCameraType) rows<Lens>,
    static constexpr UndistortBuild build{ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_UNDISTORT_BUILD)};
#undef ORBITVIEW_UNDISTORT_BUILD
};

}  // namespace
}  // namespace orbitview::detail
