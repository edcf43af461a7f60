#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/detail/CameraRays.h>
#include <orbitview/camera/undistort/detail/MapOutput.h>
#include <orbitview/camera/undistort/detail/ScalarLanes.h>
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

// A camera-frame point (x, y, 1) with the products the distortion takes of each coordinate
// alone, x x, 2 x and (2 x) x (the same of y): computed once per column or row where they are
// shared, in the operations the distortion's own arithmetic applies to them.
template <class M>
struct UnitPoint {
    typename M::V x, xx, tx, txx;
    typename M::V y, yy, ty, tyy;
};

template <class M>
ORBITVIEW_LENS_INLINE UnitPoint<M> unitPoint(typename M::V x, typename M::V y) {
    const typename M::V tx = 2.0 * x, ty = 2.0 * y;
    return {x, x * x, tx, tx * x, y, y * y, ty, ty * y};
}

// A lens at unit depth: image(p) is the distorted point of camera-frame point (x, y, 1),
// view(p) says which of them are in view (`in`) and which only the lens's own inView can tell
// (`unsure`, next to the boundary; every point for OwnUnit).
//
// The distortion's map itself, as (x / 1, y / 1) is (x, y): distortWithoutTilt's operations in
// its order with the column's and row's products taken as they are, and without the terms that
// only add an exact zero or divide by an exact one (the denominator with k4 = k5 = k6 = 0, the
// thin prism with s1..s4 = 0). Those change at most the sign of a zero, which the half pixel
// added last takes away, or a point that is infinite or NaN either way. A tilted sensor goes
// through distort itself. In view by the squared radius against validRadius()^2, decided
// within the margin of DistortionInView.
struct DistortionUnit {
    explicit DistortionUnit(const Distortion& lens)
        : terms(termsOf(lens)),
          rational(terms.c.k4 != 0.0 || terms.c.k5 != 0.0 || terms.c.k6 != 0.0),
          prism(terms.c.s1 != 0.0 || terms.c.s2 != 0.0 || terms.c.s3 != 0.0 || terms.c.s4 != 0.0),
          inside(lens.validRadius() * lens.validRadius() * (1.0 - inViewMargin)),
          outside(lens.validRadius() * lens.validRadius() * (1.0 + inViewMargin)) {}

    template <class M>
    ORBITVIEW_LENS_INLINE void image(const UnitPoint<M>& p, typename M::V& xd,
                                     typename M::V& yd) const {
        using V = typename M::V;
        if (terms.tilted) {
            xd = p.x;
            yd = p.y;
            distort<M>(terms, xd, yd);
            return;
        }
        const DistortionCoefficients& c = terms.c;
        const V s = p.xx + p.yy;
        V radial = 1.0 + s * (c.k1 + s * (c.k2 + s * c.k3));
        if (rational) radial = radial / (1.0 + s * (c.k4 + s * (c.k5 + s * c.k6)));
        const V xy2 = p.tx * p.y;
        xd = (p.x * radial + c.p1 * xy2) + c.p2 * (s + p.txx);
        yd = (p.y * radial + c.p1 * (s + p.tyy)) + c.p2 * xy2;
        if (prism) {
            xd = xd + s * (c.s1 + c.s2 * s);
            yd = yd + s * (c.s3 + c.s4 * s);
        }
    }

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(const UnitPoint<M>& p, Mask& in, Mask& unsure) const {
        const typename M::V q = p.xx + p.yy;
        in = q < inside;
        unsure = (q >= inside) & (q <= outside);
    }

    DistortionTerms terms;
    bool rational, prism;
    double inside, outside;
};

// Any other lens: its own forward at z = 1, and its inView for every point.
template <class Lens>
struct OwnUnit {
    explicit OwnUnit(const Lens& lens) : terms(termsOf(lens)) {}

    template <class M>
    ORBITVIEW_LENS_INLINE void image(const UnitPoint<M>& p, typename M::V& xd,
                                     typename M::V& yd) const {
        lensProject<M>(terms, p.x, p.y, M::splat(1.0), xd, yd);
    }

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(const UnitPoint<M>& p, Mask& in, Mask& unsure) const {
        const typename M::V zero = p.x - p.x;
        in = zero != zero;
        unsure = zero == zero;
    }

    decltype(termsOf(std::declval<const Lens&>())) terms;
};

// The fisheye's own forward at z = 1; in view by FisheyeInView's bounds at z = 1.
struct FisheyeUnit : OwnUnit<Fisheye> {
    explicit FisheyeUnit(const Fisheye& lens)
        : OwnUnit<Fisheye>(lens),
          sin(std::sin(lens.validAngle())),
          cos(std::cos(lens.validAngle())),
          squares(sin >= 1e-6 && std::abs(cos) >= 1e-6) {}

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(const UnitPoint<M>& p, Mask& in, Mask& unsure) const {
        using V = typename M::V;
        const V rr = p.xx + p.yy;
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

    double sin, cos;
    bool squares;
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

// M::width pixels of one row: camera-frame points p, the lens, K and the half pixel as
// lensImage applies them (without K's skew term where it is zero: it adds an exact zero, or
// a NaN where y is NaN or infinite anyway), then the source image's bounds (inclusive) and
// the lens's view. The float64 map takes the image point or NaN; OpenCV's maps the image point
// minus the half pixel, rounded to float, or openCVInvalid. Where a pixel in the image needs
// the lens's own inView, `ask` says whether to call it; without, the pixels are written as
// unseen and the answer is true: the caller then runs them again one by one, asking. (A call
// in the vector loop would make the compiler keep its values in memory.)
template <class M, bool openCV, bool ask, class Lens>
ORBITVIEW_LENS_INLINE bool undistortPixels(const SourceTerms<Lens>& s, const UnitPoint<M>& p,
                                           MapOutput out, std::size_t at) {
    using V = typename M::V;
    V xd, yd;
    s.unit.template image<M>(p, xd, yd);
    const PinholeIntrinsics& k = s.k;
    V x;
    if (k.skew != 0.0)
        x = ((k.fx * xd + k.skew * yd) + k.cx) + halfPixel;
    else
        x = (k.fx * xd + k.cx) + halfPixel;
    const V y = (k.fy * yd + k.cy) + halfPixel;
    using Mask = decltype(x < x);
    Mask in, unsure;
    s.unit.template view<M>(p, in, unsure);
    // NaN fails every comparison, so an image point that is NaN is outside the image.
    const Mask inImage = (x >= 0.0) & (x <= s.width) & (y >= 0.0) & (y <= s.height);
    Mask valid = inImage & in;
    const Mask asked = inImage & unsure;
    const bool anyAsked = M::any(asked);
    if constexpr (ask) {
        if (anyAsked) {
            alignas(64) double xs[M::width], ys[M::width], lanes[M::width], seen[M::width];
            M::template store<false>(xs, p.x);
            M::template store<false>(ys, p.y);
            M::template store<false>(lanes, asked ? M::splat(1.0) : M::splat(0.0));
            M::template store<false>(seen, valid ? M::splat(1.0) : M::splat(0.0));
            for (std::size_t lane = 0; lane < M::width; ++lane)
                if (lanes[lane] != 0.0)
                    seen[lane] = s.lens.inView(Vec3(xs[lane], ys[lane], 1.0)) ? 1.0 : 0.0;
            valid = M::loadValues(seen) != 0.0;
        }
    }
    if constexpr (openCV) {
        const V invalid = M::splat(static_cast<double>(openCVInvalid));
        M::storeFloats(out.mapX + at, valid ? x - halfPixel : invalid);
        M::storeFloats(out.mapY + at, valid ? y - halfPixel : invalid);
    } else {
        const V nan = M::splat(std::numeric_limits<double>::quiet_NaN());
        M::template storePairs<false>(out.xy + 2 * at, valid ? x : nan, valid ? y : nan);
    }
    return anyAsked;
}

// The camera-frame points of one row: per column u = ((c + 1/2 - halfPixel) - cx) with skew,
// otherwise xn = u / fx and its products, taken once for every row.
struct RowPoints {
    const double *x, *xx, *tx, *txx;
    bool skewed;
    double fx, skewY;
    UnitPoint<ScalarLanes> row;

    template <class M>
    ORBITVIEW_LENS_INLINE UnitPoint<M> at(std::size_t c) const {
        if (skewed) return unitPoint<M>((M::loadValues(x + c) - skewY) / fx, M::splat(row.y));
        return {M::loadValues(x + c),   M::loadValues(xx + c), M::loadValues(tx + c),
                M::loadValues(txx + c), M::splat(row.y),       M::splat(row.yy),
                M::splat(row.ty),       M::splat(row.tyy)};
    }
};

template <class Isa>
struct UndistortBlockLoop {
    // Row r's yn = ((r + 1/2 - halfPixel) - cy) / fy once, and per column
    // u = ((c + 1/2 - halfPixel) - cx): xn = (u - skew yn) / fx, the inverse of K as
    // normalisedOf writes it. Without skew that is u / fx, and every product of xn alone is
    // taken once for every row.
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
        std::vector<double> columns(4 * width);
        double* const cx = columns.data();
        double* const cxx = cx + width;
        double* const ctx = cxx + width;
        double* const ctxx = ctx + width;
        for (std::size_t c = 0; c < width; ++c) {
            const double u = ((static_cast<double>(c) + halfPixel) - halfPixel) - n.cx;
            const UnitPoint<ScalarLanes> p = unitPoint<ScalarLanes>(u / n.fx, 0.0);
            cx[c] = skewed ? u : p.x;
            cxx[c] = p.xx;
            ctx[c] = p.tx;
            ctxx[c] = p.txx;
        }
        const MapOutput out{job.xy, job.mapX, job.mapY};
        // The columns of the blocks of a row that need the lens's inView.
        std::vector<std::size_t> pending(width / Isa::width + 1);
        for (std::size_t row = begin; row < end; ++row) {
            const double yn = (((static_cast<double>(row) + halfPixel) - halfPixel) - n.cy) / n.fy;
            const RowPoints points{cx,     cxx,  ctx,         ctxx,
                                   skewed, n.fx, n.skew * yn, unitPoint<ScalarLanes>(0.0, yn)};
            const std::size_t first = row * width;
            std::size_t c = 0, waiting = 0;
            for (; c + Isa::width <= width; c += Isa::width)
                if (undistortPixels<Isa, openCV, false>(s, points.at<Isa>(c), out, first + c))
                    pending[waiting++] = c;
            for (; c < width; ++c)
                undistortPixels<ScalarLanes, openCV, true>(s, points.at<ScalarLanes>(c), out,
                                                           first + c);
            for (std::size_t w = 0; w < waiting; ++w)
                for (std::size_t i = pending[w]; i < pending[w] + Isa::width; ++i)
                    undistortPixels<ScalarLanes, openCV, true>(s, points.at<ScalarLanes>(i), out,
                                                               first + i);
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
