#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/detail/CameraRays.h>
#include <orbitview/camera/undistort/detail/MapOutput.h>
#include <orbitview/camera/undistort/detail/ScalarLanes.h>
#include <orbitview/camera/undistort/detail/UndistortRows.h>
#include <orbitview/camera/undistort/detail/UnitLenses.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

// The rows of an undistortion map over the primitives of an instruction set (LensMath.h,
// ProjectionBlockLoop.h, and loadValues / storeFloats): whole blocks of pixels in vectors, the
// rest one by one through ScalarLanes, the same operations in the same order in every build.
namespace orbitview::detail {
namespace {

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
