/*
 * Traces the edge of the part of a source image that can be undistorted, as points on the plane at
 * depth 1, and checks whether the edge pixels of a target camera draw on source pixels that can be
 * seen. Pinhole and lens cameras share one template, and the undistortOne overloads absorb the
 * difference. Tracing first needs a centre that is seen, because edge samples that are not seen
 * are replaced by bisecting from it. The same trace then runs over the full image edge and over an
 * inset one. The footprint check is separate and goes through transferPoints instead.
 */
#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/lens/CameraSize.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/detail/UndistortedBorder.h>

#include <cmath>
#include <variant>

namespace orbitview::detail {

namespace {

struct Point {
    double x, y;
};

Pinhole pinholeOfCamera(const Camera& camera) { return toPinhole(camera); }
template <class Lens>
Pinhole pinholeOfCamera(const LensCamera<Lens>& camera) {
    return camera.pinhole();
}

// Applies the inverse of K directly. yn comes first because the skew term of x needs it: with x -
// halfPixel - cx = 100, skew 2, yn 0.5 and fx 99, x becomes (100 - 1) / 99 = 1.
bool undistortOne(const Camera&, const Pinhole& pinhole, double x, double y, Point& p) {
    const PinholeIntrinsics& k = pinhole.intrinsics;
    const double yn = ((y - halfPixel) - k.cy) / k.fy;
    p = {(((x - halfPixel) - k.cx) - k.skew * yn) / k.fx, yn};
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The pinhole parameter goes unused, so that borderFor can make one call for either kind of
// camera.
template <class Lens>
bool undistortOne(const LensCamera<Lens>& camera, const Pinhole&, double x, double y, Point& p) {
    const UndistortedPoint u = camera.undistort(x, y);
    p = {u.x, u.y};
    return u.valid;
}

struct EdgePoint {
    Point at;
    Side side;
};

// The rectangle x0..x1 by y0..y1's edge, every step pixels, corners included, clockwise from
// (x0, y0).
std::vector<EdgePoint> edgePoints(double x0, double y0, double x1, double y1, double step) {
    std::vector<EdgePoint> edge;
    auto side = [&](Point a, Point b, Side s) {
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // Rounded up, so the spacing never exceeds step: a side of 10 with step 3 gets 4 samples
        // 2.5 apart. Each side leaves out its end point, which the next side starts with, so no
        // corner appears twice.
        const auto n = static_cast<std::int64_t>(std::ceil(length / step));
        for (std::int64_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(n);
            edge.push_back({{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, s});
        }
    };
    side({x0, y0}, {x1, y0}, Side::top);
    side({x1, y0}, {x1, y1}, Side::right);
    side({x1, y1}, {x0, y1}, Side::bottom);
    side({x0, y1}, {x0, y0}, Side::left);
    return edge;
}

// The last t in [0, 1] at which seen(a + (b - a) t) holds, for seen(a) true and seen(b) false.
template <class Seen>
double lastSeen(Point a, Point b, const Seen& seen) {
    // lo stays at a point that is seen and hi at one that is not, so the returned lo is itself
    // seen. From a width of 1, the 1e-15 limit is met after 50 halvings. Where the line leaves and
    // re-enters the seen region, the result is one of the exits.
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60 && hi - lo > 1e-15; ++i) {
        const double mid = 0.5 * (lo + hi);
        Point q;
        if (seen({a.x + (b.x - a.x) * mid, a.y + (b.y - a.y) * mid}, q))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

Point along(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// t moved `pixels` back towards a on the line from a to b.
double pulledIn(Point a, Point b, double t, double pixels) {
    // t is a fraction of the line, so the pixels are divided by its length: on a line of 200
    // pixels, t = 0.8 pulled in by 2 gives 0.79.
    return t - pixels / std::hypot(b.x - a.x, b.y - a.y);
}

template <class Source>
UndistortedBorder borderFor(const Source& source, double borderStep, double maxFieldAngle,
                            double inset) {
    const Pinhole pinhole = pinholeOfCamera(source);
    // The field angle as a radius at depth 1: pi/4 gives 1. The angle must stay below pi/2, beyond
    // which the tangent turns negative and no point would pass.
    const double maxRadius = std::tan(maxFieldAngle);
    const double sw = widthOf(AnyCamera(source)), sh = heightOf(AnyCamera(source));
    // p is meaningful only when this returns true. The radius test relies on undistortOne having
    // filled p first.
    auto seen = [&](Point image, Point& p) {
        return undistortOne(source, pinhole, image.x, image.y, p) &&
               std::hypot(p.x, p.y) <= maxRadius;
    };
    UndistortedBorder border;
    // The principal point is tried first, then the middle of the image. If neither is seen there
    // is nothing to bisect from, and the border is returned without being marked valid.
    Point centre{pinhole.intrinsics.cx + halfPixel, pinhole.intrinsics.cy + halfPixel};
    Point axis;
    if (!seen(centre, axis)) {
        centre = {sw / 2.0, sh / 2.0};
        if (!seen(centre, axis)) return border;
    }
    border.valid = true;
    border.axisX = axis.x;
    border.axisY = axis.y;
    const double step = borderStep > 0.0 ? borderStep : 0.25;
    // pull: how far a boundary point moves towards the centre.
    auto trace = [&](const std::vector<EdgePoint>& edge, double pull,
                     std::vector<BorderPoint>& out) {
        // Tests the point again, since one moved towards the centre may not be seen; such a point
        // is dropped.
        auto push = [&](Point image, Side side, bool crossing) {
            Point p;
            if (seen(image, p)) out.push_back({p.x, p.y, side, crossing});
        };
        std::vector<bool> edgeSeen(edge.size());
        for (std::size_t i = 0; i < edge.size(); ++i) {
            const EdgePoint& e = edge[i];
            Point p;
            edgeSeen[i] = seen(e.at, p);
            if (edgeSeen[i] && pull == 0.0) {
                out.push_back({p.x, p.y, e.side, false});
                continue;
            }
            // The valid region's boundary between the centre and e, or e moved in by pull.
            const double t = edgeSeen[i] ? 1.0 : lastSeen(centre, e.at, seen);
            push(along(centre, e.at, edgeSeen[i] ? 1.0 : pulledIn(centre, e.at, t, pull)), e.side,
                 false);
        }
        // Where the edge enters or leaves what is seen: the corner of the region seen.
        for (std::size_t i = 0; i < edge.size(); ++i) {
            // Wraps round, so the last sample is also compared with the first and the outline is
            // closed.
            const std::size_t j = (i + 1) % edge.size();
            if (edgeSeen[i] == edgeSeen[j]) continue;
            // lastSeen needs its first point seen and its second not, whichever way round the edge
            // runs.
            const Point a = edgeSeen[i] ? edge[i].at : edge[j].at;
            const Point b = edgeSeen[i] ? edge[j].at : edge[i].at;
            const Point corner = along(a, b, lastSeen(a, b, seen));
            const Side side = edgeSeen[i] ? edge[i].side : edge[j].side;
            push(pull == 0.0 ? corner : along(centre, corner, pulledIn(centre, corner, 1.0, pull)),
                 side, true);
        }
    };
    trace(edgePoints(0.0, 0.0, sw, sh, step), 0.0, border.kept);
    // The extra pixel keeps pull above zero even with an inset of 0, so the boundary found by
    // bisection still moves inwards.
    trace(edgePoints(inset, inset, sw - inset, sh - inset, step), inset + 1.0, border.safe);
    return border;
}

}  // namespace

Pinhole pinholeOf(const AnyCamera& source) {
    return std::visit([](const auto& c) { return pinholeOfCamera(c); }, source);
}

std::int32_t widthOf(const AnyCamera& source) { return imageWidth(source); }

std::int32_t heightOf(const AnyCamera& source) { return imageHeight(source); }

UndistortedBorder undistortedBorder(const AnyCamera& source, double borderStep,
                                    double maxFieldAngle, double inset) {
    return std::visit(
        [&](const auto& camera) { return borderFor(camera, borderStep, maxFieldAngle, inset); },
        source);
}

bool edgeFootprintsSeen(const AnyCamera& source, const Camera& target) {
    const double w = target.width, h = target.height;
    std::vector<double> edge;
    // Pixel centres as flat x, y pairs: top and bottom for each column, then left and right for
    // each row. Corners come twice, which does not change the answer.
    for (std::int32_t c = 0; c < target.width; ++c)
        edge.insert(edge.end(), {c + halfPixel, halfPixel, c + halfPixel, h - halfPixel});
    for (std::int32_t r = 0; r < target.height; ++r)
        edge.insert(edge.end(), {halfPixel, r + halfPixel, w - halfPixel, r + halfPixel});
    std::vector<double> at(edge.size());
    transferPoints(AnyCamera(target), source, edge, at, 1);
    const double sw = widthOf(source), sh = heightOf(source);
    std::vector<double> footprint;
    // The pixels of a weight above a billionth: rounding puts a pixel centre's map point a
    // few ulps either side of it, which no 8-bit or float32 value can show.
    constexpr double least = 1e-9;
    for (std::size_t i = 0; i < at.size(); i += 2) {
        // Now in pixel indices, where a whole number is a pixel centre. The negated test below
        // also rejects a NaN map point.
        const double x = at[i] - halfPixel, y = at[i + 1] - halfPixel;
        if (!(x >= -least && x <= sw - 1.0 + least && y >= -least && y <= sh - 1.0 + least))
            return false;
        const double i0 = std::floor(x), j0 = std::floor(y);
        for (int dj = 0; dj <= 1; ++dj)
            for (int di = 0; di <= 1; ++di) {
                // Bilinear weights: x = 10.25 gives 0.75 to column 10 and 0.25 to column 11. At x
                // = sw - 1 the column past the edge has weight 0 and is skipped, so it does not
                // count as outside.
                const double wx = di == 0 ? 1.0 - (x - i0) : x - i0;
                const double wy = dj == 0 ? 1.0 - (y - j0) : y - j0;
                if (wx <= least || wy <= least) continue;
                const double px = i0 + di, py = j0 + dj;
                if (px < 0.0 || py < 0.0 || px > sw - 1.0 || py > sh - 1.0) return false;
                footprint.insert(footprint.end(), {px + halfPixel, py + halfPixel});
            }
    }
    std::vector<double> back(footprint.size());
    // Source to source, for the NaN results alone: a NaN marks a contributing pixel whose centre
    // cannot be transferred, and the coordinates themselves are not used.
    transferPoints(source, source, footprint, back, 1);
    for (const double v : back)
        if (std::isnan(v)) return false;
    return true;
}

}  // namespace orbitview::detail
