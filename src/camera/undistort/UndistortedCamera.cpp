/*
 * Finds a distortion-free pinhole whose image frames what the source camera sees. The source's
 * border is sampled and undistorted onto the plane at depth 1, with bisection standing in for
 * points that the lens or the angle limit refuses. These points give an inner and an outer
 * rectangle, blended by alpha into the region that fixes focal length and principal point.
 * Overloads for plain and lens cameras let one template serve both kinds.
 */
#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

namespace orbitview {

namespace {

struct Point {
    double x, y;
};

// The pinhole, and the undistorted normalised point of an image point.
Pinhole pinholeOf(const Camera& camera) { return toPinhole(camera); }
template <class Lens>
Pinhole pinholeOf(const LensCamera<Lens>& camera) {
    return camera.pinhole();
}

bool undistortOne(const Camera&, const Pinhole& pinhole, double x, double y, Point& p) {
    const PinholeIntrinsics& k = pinhole.intrinsics;
    // yn comes first because the skew term of x needs it.
    const double yn = ((y - halfPixel) - k.cy) / k.fy;
    p = {(((x - halfPixel) - k.cx) - k.skew * yn) / k.fx, yn};
    return std::isfinite(p.x) && std::isfinite(p.y);
}

template <class Lens>
bool undistortOne(const LensCamera<Lens>& camera, const Pinhole&, double x, double y, Point& p) {
    const UndistortedPoint u = camera.undistort(x, y);
    p = {u.x, u.y};
    return u.valid;
}

std::int32_t widthOf(const Camera& c) { return c.width; }
template <class Lens>
std::int32_t widthOf(const LensCamera<Lens>& c) {
    return c.width();
}
std::int32_t heightOf(const Camera& c) { return c.height; }
template <class Lens>
std::int32_t heightOf(const LensCamera<Lens>& c) {
    return c.height();
}

// The source image's edge, every step pixels, corners included, clockwise from (0, 0).
std::vector<Point> edgePoints(double w, double h, double step) {
    std::vector<Point> edge;
    auto side = [&](Point a, Point b) {
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // The end point is left out, since the next side starts there, so each corner appears
        // once. A side of 10 with step 4 gives n = 3, at 0, 3.33 and 6.67.
        const auto n = static_cast<std::int64_t>(std::ceil(length / step));
        for (std::int64_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(n);
            edge.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    };
    side({0.0, 0.0}, {w, 0.0});
    side({w, 0.0}, {w, h});
    side({w, h}, {0.0, h});
    side({0.0, h}, {0.0, 0.0});
    return edge;
}

struct Rect {
    double x0, y0, x1, y1;
};

template <class Source>
Pinhole pinholeFor(const Source& source, double alpha, std::int32_t width, std::int32_t height,
                   double borderStep, double maxFieldAngle) {
    const Pinhole pinhole = pinholeOf(source);
    // An angle from the axis becomes a radius at depth 1: 80 degrees gives about 5.67. The angle
    // must stay below 90 degrees, as the tangent then turns negative and every point is refused.
    const double maxRadius = std::tan(maxFieldAngle);
    const double sw = widthOf(source), sh = heightOf(source);
    auto undistort = [&](Point image, Point& p) {
        return undistortOne(source, pinhole, image.x, image.y, p) &&
               std::hypot(p.x, p.y) <= maxRadius;
    };
    Point centre{pinhole.intrinsics.cx + halfPixel, pinhole.intrinsics.cy + halfPixel};
    Point axis;
    if (!undistort(centre, axis)) {
        // The bisection below needs a start that undistorts, so the image's middle is tried when
        // the principal point does not.
        centre = {sw / 2.0, sh / 2.0};
        if (!undistort(centre, axis)) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            // Failure shows as NaN intrinsics with the pose kept; callers must test for it, as
            // buildUndistortMap does.
            return Pinhole{{nan, nan, nan, nan, 0.0}, pinhole.rotation, pinhole.translation};
        }
    }
    std::vector<Point> border;
    for (const Point& e : edgePoints(sw, sh, borderStep > 0.0 ? borderStep : 0.25)) {
        Point p;
        if (undistort(e, p)) {
            border.push_back(p);
            continue;
        }
        // The valid region's boundary between the centre and e.
        double lo = 0.0, hi = 1.0;
        // lo stays at a fraction that undistorts and hi at one that does not. Halving from 1
        // passes below 1e-15 after 50 steps, so 60 is only a cap.
        for (int i = 0; i < 60 && hi - lo > 1e-15; ++i) {
            const double mid = 0.5 * (lo + hi);
            Point q;
            if (undistort({centre.x + (e.x - centre.x) * mid, centre.y + (e.y - centre.y) * mid},
                          q))
                lo = mid;
            else
                hi = mid;
        }
        // The failed attempt at e may have left its own value in p, so the point at lo is computed
        // afresh.
        if (undistort({centre.x + (e.x - centre.x) * lo, centre.y + (e.y - centre.y) * lo}, p))
            border.push_back(p);
    }
    const double w = width, h = height;
    // Inner: the largest centred image of the target's aspect with no border point inside.
    double inner = std::numeric_limits<double>::infinity();
    // Starting from the axis keeps it inside the bounding box.
    Rect outer{axis.x, axis.y, axis.x, axis.y};
    for (const Point& p : border) {
        // The units per pixel at which a centred w by h rectangle just touches p; the smallest
        // over the border wins. For 200 by 100 and an offset of (0.5, 0.1) it is max(0.005, 0.002)
        // = 0.005, a half width of 0.5.
        inner = std::min(
            inner, std::max(2.0 * std::abs(p.x - axis.x) / w, 2.0 * std::abs(p.y - axis.y) / h));
        outer = {std::min(outer.x0, p.x), std::min(outer.y0, p.y), std::max(outer.x1, p.x),
                 std::max(outer.y1, p.y)};
    }
    const Rect in{axis.x - inner * w / 2.0, axis.y - inner * h / 2.0, axis.x + inner * w / 2.0,
                  axis.y + inner * h / 2.0};
    // Outer: the bounding box, grown to the target's aspect about its centre, plus a margin.
    double scale = std::max((outer.x1 - outer.x0) / w, (outer.y1 - outer.y0) / h);
    // On a 200 by 100 target this is a factor of 1.0002, adding 0.01 pixel at top and bottom and
    // 0.02 at left and right.
    scale *= (1.0 + 0.02 / std::min(w, h));
    const Point mid{0.5 * (outer.x0 + outer.x1), 0.5 * (outer.y0 + outer.y1)};
    const Rect out{mid.x - scale * w / 2.0, mid.y - scale * h / 2.0, mid.x + scale * w / 2.0,
                   mid.y + scale * h / 2.0};
    // Both rectangles have the target's aspect, so the blend keeps it. alpha is not clamped:
    // values outside 0..1 extrapolate.
    const Rect r{(1.0 - alpha) * in.x0 + alpha * out.x0, (1.0 - alpha) * in.y0 + alpha * out.y0,
                 (1.0 - alpha) * in.x1 + alpha * out.x1, (1.0 - alpha) * in.y1 + alpha * out.y1};
    // The two ratios agree except for rounding; the smaller keeps the whole region in the image.
    const double f = std::min(w / (r.x1 - r.x0), h / (r.y1 - r.y0));
    // Image x = f (xn - x0) + the half pixel's worth: K's cx is in OpenCV's pixels.
    const double cx = 0.5 * w - f * (0.5 * (r.x0 + r.x1)) - halfPixel;
    // Puts the region's centre at the image's centre: with h = 100, f = 200 and a centre at 0.1,
    // cy is 50 - 20 = 30, less the half pixel.
    const double cy = 0.5 * h - f * (0.5 * (r.y0 + r.y1)) - halfPixel;
    return Pinhole{{f, f, cx, cy, 0.0}, pinhole.rotation, pinhole.translation};
}

}  // namespace

Pinhole undistortedPinhole(const AnyCamera& source, double alpha, std::int32_t width,
                           std::int32_t height, double borderStep, double maxFieldAngle) {
    return std::visit(
        [&](const auto& camera) {
            return pinholeFor(camera, alpha, width, height, borderStep, maxFieldAngle);
        },
        source);
}

}  // namespace orbitview
