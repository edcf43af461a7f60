#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/detail/InViewBounds.h>
#include <orbitview/camera/undistort/detail/MapOutput.h>
#include <orbitview/camera/undistort/detail/MapRows.h>
#include <orbitview/camera/undistort/detail/ScalarLanes.h>
#include <orbitview/camera/undistort/detail/UnitLenses.h>

#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

// The rows of the general map over the primitives of an instruction set (LensMath.h,
// ProjectionBlockLoop.h, and loadValues / storeFloats): whole blocks of pixels in vectors, the
// rest one by one through ScalarLanes. Each pixel takes the operations of the map's per-pixel
// form (ImageMap.cpp's Transfer: rayPoint, the lens camera's batch, SeenByLens) in their
// order, so every build gives its bits.
namespace orbitview::detail {
namespace {

// What every pixel of a map shares: the source's R, t, K and lens terms, its lens and in-view
// bounds, and its image size.
template <class Lens, class Terms>
struct MapSource {
    LensView<Terms> view;
    const Lens& lens;
    typename InViewFor<Lens>::type bounds;
    double width, height;
};

// The distortion as the undistortion map takes it (DistortionUnit: without the terms that only
// add an exact zero or divide by an exact one), after the division by z, which is left out
// where every lane's z is 1, as for a target on the source's own image plane: x / 1 is x.
struct MapDistortion {
    explicit MapDistortion(const Distortion& lens) : unit(lens) {}

    template <class M>
    ORBITVIEW_LENS_INLINE void project(typename M::V x, typename M::V y, typename M::V z,
                                       typename M::V& xd, typename M::V& yd) const {
        if (M::any(z != 1.0)) {
            x = x / z;
            y = y / z;
        }
        unit.template image<M>(unitPoint<M>(x, y), xd, yd);
    }

    DistortionUnit unit;
};

// Any other lens's terms through its own forward.
template <class M, class Terms>
ORBITVIEW_LENS_INLINE void mapProject(const Terms& terms, typename M::V x, typename M::V y,
                                      typename M::V z, typename M::V& xd, typename M::V& yd) {
    if constexpr (requires { terms.template project<M>(x, y, z, xd, yd); })
        terms.template project<M>(x, y, z, xd, yd);
    else
        lensProject<M>(terms, x, y, z, xd, yd);
}

// M::width pixels of one row from the target's ray points p: a point that is not finite is no
// ray, whose lanes are computed on and written as unseen; the camera-frame point R p + t, once, for
// the lens and for the in-view bounds; K and the half pixel; the source image's bounds (inclusive).
// The float64 map takes the image point or NaN; OpenCV's maps the image point minus the half pixel,
// rounded to float, or openCVInvalid. Where a pixel in the image needs the lens's own inView,
// `ask` says whether to call it; without, the pixels are written as unseen and the answer is
// true: the caller then runs the block again, asking. (A call in the vector loop would make the
// compiler keep its values in memory.)
//
// A source at the origin (`atOrigin`: R = I, t = 0 exactly) has p itself for R p + t, but for the
// sign of a zero (1 p + 0 q + 0 r + 0). The distortion and the fisheye carry that sign into
// terms that are zero, which K's sums and the half pixel take away, or into a point out of the
// image either way (z = 0); their views and inView square x and y and ask z > 0 and
// atan2(r, z), which is the same for z = +0 and -0. So the map is the same bits without it.
template <class M, bool openCV, bool ask, bool atOrigin, class Lens, class Terms>
ORBITVIEW_LENS_INLINE bool mapPixels(const MapSource<Lens, Terms>& s, typename M::V px,
                                     typename M::V py, typename M::V pz, MapOutput out,
                                     std::size_t at) {
    using V = typename M::V;
    const auto has = ((px - px) == 0.0) & ((py - py) == 0.0) & ((pz - pz) == 0.0);
    V cx = px, cy = py, cz = pz;
    if constexpr (!atOrigin) {
        const Matrix3& r = s.view.rotation;
        const Vec3& t = s.view.translation;
        cx = ((r[0] * px + r[1] * py) + r[2] * pz) + t.x;
        cy = ((r[3] * px + r[4] * py) + r[5] * pz) + t.y;
        cz = ((r[6] * px + r[7] * py) + r[8] * pz) + t.z;
    }
    V xd, yd;
    mapProject<M>(s.view.lens, cx, cy, cz, xd, yd);
    const PinholeIntrinsics& k = s.view.k;
    // lensImage's, without its canonical NaN: a NaN fails every comparison below and is
    // written as the map's own NaN.
    const V x = ((k.fx * xd + k.skew * yd) + k.cx) + halfPixel;
    const V y = (k.fy * yd + k.cy) + halfPixel;
    using Mask = decltype(x < x);
    Mask in, unsure;
    s.bounds.template decide<M>(cx, cy, cz, in, unsure);
    const Mask inImage = has & (x >= 0.0) & (x <= s.width) & (y >= 0.0) & (y <= s.height);
    Mask valid = inImage & in;
    const Mask asked = inImage & unsure;
    const bool anyAsked = M::any(asked);
    if constexpr (ask) {
        if (anyAsked) {
            alignas(64) double xs[M::width], ys[M::width], zs[M::width], lanes[M::width],
                seen[M::width];
            M::template store<false>(xs, cx);
            M::template store<false>(ys, cy);
            M::template store<false>(zs, cz);
            M::template store<false>(lanes, choose<M>(asked, M::splat(1.0), M::splat(0.0)));
            M::template store<false>(seen, choose<M>(valid, M::splat(1.0), M::splat(0.0)));
            for (std::size_t lane = 0; lane < M::width; ++lane)
                if (lanes[lane] != 0.0)
                    seen[lane] = s.lens.inView(Vec3(xs[lane], ys[lane], zs[lane])) ? 1.0 : 0.0;
            valid = M::loadValues(seen) != 0.0;
        }
    }
    if constexpr (openCV) {
        const V invalid = M::splat(static_cast<double>(openCVInvalid));
        M::storeFloats(out.mapX + at, choose<M>(valid, x - halfPixel, invalid));
        M::storeFloats(out.mapY + at, choose<M>(valid, y - halfPixel, invalid));
    } else {
        const V nan = M::splat(std::numeric_limits<double>::quiet_NaN());
        M::template storePairs<false>(out.xy + 2 * at, choose<M>(valid, x, nan),
                                      choose<M>(valid, y, nan));
    }
    return anyAsked;
}

inline bool atOrigin(const Pinhole& p) {
    const Matrix3 identity = Matrix3::identity();
    bool same = p.translation.x == 0.0 && p.translation.y == 0.0 && p.translation.z == 0.0;
    for (int i = 0; i < 9; ++i) same = same && p.rotation[i] == identity[i];
    return same;
}

template <class Isa>
struct MapBlockLoop {
    // The pixels from column c of a row: the target's ray points (origin + u x) + v y, the
    // columns' part read, the row's v y added.
    template <class M, bool openCV, bool ask, bool atOrigin, class Lens, class Terms>
    static ORBITVIEW_LENS_INLINE bool pixelsAt(const MapSource<Lens, Terms>& s,
                                               const TargetColumns& columns, const Vec3& rowTerm,
                                               MapOutput out, std::size_t first, std::size_t c) {
        return mapPixels<M, openCV, ask, atOrigin>(
            s, M::loadValues(columns.x.data() + c) + rowTerm.x,
            M::loadValues(columns.y.data() + c) + rowTerm.y,
            M::loadValues(columns.z.data() + c) + rowTerm.z, out, first + c);
    }

    template <class Lens, class Terms, bool openCV, bool atOrigin>
    static ORBITVIEW_INSTRUCTION_SET void rowsOf(const MapJob<Lens>& job, const Terms& terms,
                                                 std::size_t begin, std::size_t end) {
        const LensCamera<Lens>& source = *job.source;
        const Pinhole& p = source.pinhole();
        const MapSource<Lens, Terms> s{{p.rotation, p.translation, p.intrinsics, terms},
                                       source.lens(),
                                       typename InViewFor<Lens>::type(source.lens()),
                                       static_cast<double>(source.width()),
                                       static_cast<double>(source.height())};
        const TargetColumns& columns = *job.columns;
        const std::size_t width = columns.x.size();
        // The blocks of a row that need the lens's inView; a lens without bounds of its own
        // is asked in the first pass.
        constexpr bool asksAll = std::is_same_v<typename InViewFor<Lens>::type, InViewOf>;
        std::vector<std::size_t> pending(width / Isa::width + 1);
        for (std::size_t row = begin; row < end; ++row) {
            const double y = static_cast<double>(static_cast<std::int32_t>(row)) + halfPixel;
            const Vec3 rowTerm = job.target->v * y;
            const std::size_t first = row * width;
            std::size_t c = 0, waiting = 0;
            for (; c + Isa::width <= width; c += Isa::width)
                if (pixelsAt<Isa, openCV, asksAll, atOrigin>(s, columns, rowTerm, job.out, first,
                                                             c) &&
                    !asksAll)
                    pending[waiting++] = c;
            for (; c < width; ++c)
                pixelsAt<ScalarLanes, openCV, true, atOrigin>(s, columns, rowTerm, job.out, first,
                                                              c);
            for (std::size_t w = 0; w < waiting; ++w)
                pixelsAt<Isa, openCV, true, atOrigin>(s, columns, rowTerm, job.out, first,
                                                      pending[w]);
        }
    }

    template <class Lens, class Terms, bool atOrigin>
    static void rowsWith(const MapJob<Lens>& job, const Terms& terms, std::size_t begin,
                         std::size_t end) {
        if (job.out.xy != nullptr)
            rowsOf<Lens, Terms, false, atOrigin>(job, terms, begin, end);
        else
            rowsOf<Lens, Terms, true, atOrigin>(job, terms, begin, end);
    }

    template <class Lens, class Terms>
    static void rowsWith(const MapJob<Lens>& job, const Terms& terms, std::size_t begin,
                         std::size_t end) {
        if constexpr (std::is_same_v<Lens, Distortion> || std::is_same_v<Lens, Fisheye>) {
            if (atOrigin(job.source->pinhole())) {
                rowsWith<Lens, Terms, true>(job, terms, begin, end);
                return;
            }
        }
        rowsWith<Lens, Terms, false>(job, terms, begin, end);
    }

    template <class Lens>
    static void rows(const MapJob<Lens>& job, std::size_t begin, std::size_t end) {
        if constexpr (std::is_same_v<Lens, Distortion>)
            rowsWith(job, MapDistortion(job.source->lens()), begin, end);
        else
            rowsWith(job, termsOf(job.source->lens()), begin, end);
    }

#define ORBITVIEW_MAP_BUILD(Lens, LensCameraType) rows<Lens>,
    static constexpr MapBuild build{ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_MAP_BUILD)};
#undef ORBITVIEW_MAP_BUILD
};

}  // namespace
}  // namespace orbitview::detail
