#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>
#include <orbitview/camera/undistort/detail/UndistortedBorder.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orbitview {

namespace {

using detail::BorderPoint;
using detail::Side;
using detail::UndistortedBorder;

struct Rect {
    double x0, y0, x1, y1;
};

using Sized = UndistortedPinhole;

constexpr double infinity = std::numeric_limits<double>::infinity();

Sized unseen(const Pinhole& pose) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {Pinhole{{nan, nan, nan, nan, 0.0}, pose.rotation, pose.translation}, 0, 0, false};
}

// The half-size, in units of the image's w by h, of the largest image of that aspect centred on
// (ax, ay) with none of the points inside.
double centredScale(const std::vector<BorderPoint>& points, double ax, double ay, double w,
                    double h, bool withCrossings) {
    double inner = infinity;
    for (const BorderPoint& p : points) {
        if (p.crossing && !withCrossings) continue;
        inner =
            std::min(inner, std::max(2.0 * std::abs(p.x - ax) / w, 2.0 * std::abs(p.y - ay) / h));
    }
    return inner;
}

Rect around(double ax, double ay, double scale, double w, double h) {
    return {ax - scale * w / 2.0, ay - scale * h / 2.0, ax + scale * w / 2.0, ay + scale * h / 2.0};
}

Rect boundingBox(const std::vector<BorderPoint>& points, double ax, double ay) {
    Rect box{ax, ay, ax, ay};
    for (const BorderPoint& p : points)
        box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
               std::max(box.y1, p.y)};
    return box;
}

// Each side of the region as far out as its own side of the source's edge allows: no left
// point lies right of x0, and so on.
Rect sidesRect(const std::vector<BorderPoint>& points) {
    Rect r{-infinity, -infinity, infinity, infinity};
    for (const BorderPoint& p : points) {
        switch (p.side) {
            case Side::left:
                r.x0 = std::max(r.x0, p.x);
                break;
            case Side::right:
                r.x1 = std::min(r.x1, p.x);
                break;
            case Side::top:
                r.y0 = std::max(r.y0, p.y);
                break;
            case Side::bottom:
                r.y1 = std::min(r.y1, p.y);
                break;
        }
    }
    return r;
}

bool holds(const Rect& r, double x, double y) {
    return r.x0 < x && x < r.x1 && r.y0 < y && y < r.y1;
}

Rect symmetric(double hx, double hy) { return {-hx, -hy, hx, hy}; }

Rect blend(const Rect& in, const Rect& out, double alpha) {
    return {(1.0 - alpha) * in.x0 + alpha * out.x0, (1.0 - alpha) * in.y0 + alpha * out.y0,
            (1.0 - alpha) * in.x1 + alpha * out.x1, (1.0 - alpha) * in.y1 + alpha * out.y1};
}

// The camera of width by height pixels whose image is the region r (fitted inside it where
// the aspects differ), centred on r's centre or on the axis.
Sized ofSize(const Rect& r, std::int32_t width, std::int32_t height, bool centred,
             const Pinhole& pose) {
    const double w = width, h = height;
    const double f = std::min(w / (r.x1 - r.x0), h / (r.y1 - r.y0));
    // Image x = f (xn - x0) + the half pixel's worth: K's cx is in OpenCV's pixels.
    const double cx =
        centred ? 0.5 * w - halfPixel : 0.5 * w - f * (0.5 * (r.x0 + r.x1)) - halfPixel;
    const double cy =
        centred ? 0.5 * h - halfPixel : 0.5 * h - f * (0.5 * (r.y0 + r.y1)) - halfPixel;
    return {Pinhole{{f, f, cx, cy, 0.0}, pose.rotation, pose.translation}, width, height, true};
}

// Whole pixels: within the region at alpha 0, holding it at alpha 1, where rounding up
// forgives a millionth of a pixel (well within the margin) so that a bound the region was
// scaled to is met.
std::int32_t pixelsOf(double exact, double alpha) {
    const double n = alpha == 0.0 ? std::floor(exact)
                                  : (alpha == 1.0 ? std::ceil(exact - 1e-6) : std::round(exact));
    return static_cast<std::int32_t>(std::clamp(n, 1.0, double(1 << 30)));
}

struct Regions {
    Rect in, out;
};

Rect grownBy(const Rect& r, double d) { return {r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d}; }

// The camera of focal length f whose image is the region kept, r.in the rectangle of its pixel
// centres at alpha 0 (the image half a pixel wider each side), its size within the options'
// bounds (the focal length scaled where it would leave them).
Sized ofFocalLength(const Regions& r, double f, double alpha, double sw, double sh,
                    const UndistortedCameraOptions& o, const Pinhole& pose) {
    // The half pixel each side depends on the focal length the bounds give: a few passes
    // settle it; without a bound the focal length stays f.
    double scaled = f;
    for (int pass = 0; pass < 4; ++pass) {
        const Rect kept = blend(grownBy(r.in, 0.5 / scaled), r.out, alpha);
        const double w = scaled * (kept.x1 - kept.x0), h = scaled * (kept.y1 - kept.y0);
        // The upper bounds win where they and the lower one disagree.
        double most = infinity, least = 1.0;
        if (o.maxScale > 0.0) most = std::min({most, o.maxScale * sw / w, o.maxScale * sh / h});
        if (o.maxImageSize > 0) most = std::min(most, o.maxImageSize / std::max(w, h));
        if (o.minScale > 0.0) least = std::max({least, o.minScale * sw / w, o.minScale * sh / h});
        scaled *= std::min(most, least);
    }
    const Rect kept = blend(grownBy(r.in, 0.5 / scaled), r.out, alpha);
    // A bound of whole pixels holds after rounding up: what rounding adds is within the margin.
    const std::int32_t most = o.maxImageSize > 0 ? o.maxImageSize : 1 << 30;
    const std::int32_t width = std::min(pixelsOf(scaled * (kept.x1 - kept.x0), alpha), most);
    const std::int32_t height = std::min(pixelsOf(scaled * (kept.y1 - kept.y0), alpha), most);
    const double cx = o.centredPrincipalPoint
                          ? 0.5 * width - halfPixel
                          : 0.5 * width - scaled * (0.5 * (kept.x0 + kept.x1)) - halfPixel;
    const double cy = o.centredPrincipalPoint
                          ? 0.5 * height - halfPixel
                          : 0.5 * height - scaled * (0.5 * (kept.y0 + kept.y1)) - halfPixel;
    return {Pinhole{{scaled, scaled, cx, cy, 0.0}, pose.rotation, pose.translation}, width, height,
            true};
}

// The image's aspect, centred on the principal point's undistorted point, or symmetric about
// the axis; at alpha 0 its pixel centres, w - 1 by h - 1 pixels apart, hold no safe point.
Regions sizedRegions(const UndistortedBorder& b, double w, double h, bool centred) {
    if (centred) {
        const double in = centredScale(b.safe, 0.0, 0.0, w - 1.0, h - 1.0, true);
        double out = 0.0;
        for (const BorderPoint& p : b.kept)
            out = std::max(out, std::max(2.0 * std::abs(p.x) / w, 2.0 * std::abs(p.y) / h));
        out *= (1.0 + 0.02 / std::min(w, h));
        return {around(0.0, 0.0, in, w, h), around(0.0, 0.0, out, w, h)};
    }
    const Rect box = boundingBox(b.kept, b.axisX, b.axisY);
    // The bounding box, grown to the image's aspect about its centre, plus a margin.
    double scale = std::max((box.x1 - box.x0) / w, (box.y1 - box.y0) / h);
    scale *= (1.0 + 0.02 / std::min(w, h));
    const double mx = 0.5 * (box.x0 + box.x1), my = 0.5 * (box.y0 + box.y1);
    return {around(b.axisX, b.axisY, centredScale(b.safe, b.axisX, b.axisY, w - 1.0, h - 1.0, true),
                   w, h),
            around(mx, my, scale, w, h)};
}

// Each side the source's own, or symmetric about the axis.
Regions grownRegions(const UndistortedBorder& b, double f, double sw, double sh, bool centred) {
    Rect in = sidesRect(b.safe);
    const double cx = centred ? 0.0 : b.axisX, cy = centred ? 0.0 : b.axisY;
    // A lens whose sides do not enclose the axis: the largest region of the source's aspect.
    if (!holds(in, cx, cy)) in = around(cx, cy, centredScale(b.safe, cx, cy, sw, sh, true), sw, sh);
    Rect out = boundingBox(b.kept, b.axisX, b.axisY);
    if (centred) {
        in = symmetric(std::min(-in.x0, in.x1), std::min(-in.y0, in.y1));
        out = symmetric(std::max(-out.x0, out.x1), std::max(-out.y0, out.y1));
    }
    const double margin = 0.01 / f;
    out = {out.x0 - margin, out.y0 - margin, out.x1 + margin, out.y1 + margin};
    return {in, out};
}

Sized undistortedSized(const AnyCamera& source, const UndistortedCameraOptions& o) {
    const Pinhole pose = detail::pinholeOf(source);
    if (!undistortedCameraOptionsFault(o).empty()) return unseen(pose);
    const double sw = detail::widthOf(source), sh = detail::heightOf(source);
    const bool sized = o.keeps == UndistortedKeeps::sourceSize;
    const std::int32_t width = o.width > 0 ? o.width : detail::widthOf(source);
    const std::int32_t height = o.height > 0 ? o.height : detail::heightOf(source);
    const double f = 0.5 * (pose.intrinsics.fx + pose.intrinsics.fy);
    auto camera = [&](const Regions& r, double alpha) {
        const Rect kept = blend(r.in, r.out, alpha);
        return sized ? ofSize(kept, width, height, o.centredPrincipalPoint, pose)
                     : ofFocalLength(r, f, alpha, sw, sh, o, pose);
    };
    auto footprintsSeen = [&](const Regions& r) {
        const Sized s = camera(r, allPixelsValid);
        return detail::edgeFootprintsSeen(source, cameraFromPinhole(s.pinhole, s.width, s.height));
    };
    Regions regions{};
    // The source's pixel centres and a 64th of a pixel: between the edge's points, a quarter
    // pixel apart, the edge may come that much closer.
    constexpr double firstInset = halfPixel + 1.0 / 64.0;
    for (double inset = firstInset; inset <= 9.0; inset *= 2.0) {
        const UndistortedBorder b =
            detail::undistortedBorder(source, o.borderStep, o.maxFieldAngle, inset);
        if (!b.valid) return unseen(pose);
        regions = sized ? sizedRegions(b, width, height, o.centredPrincipalPoint)
                        : grownRegions(b, f, sw, sh, o.centredPrincipalPoint);
        if (sized && !o.centredPrincipalPoint && inset == firstInset) {
            // The region of the whole image's edge wherever no footprint leaves what is seen.
            const double w = width, h = height;
            const Regions edge{
                around(b.axisX, b.axisY, centredScale(b.kept, b.axisX, b.axisY, w, h, false), w, h),
                regions.out};
            if (footprintsSeen(edge)) return camera(edge, o.alpha);
        }
        if (footprintsSeen(regions)) break;
    }
    return camera(regions, o.alpha);
}

}  // namespace

std::string undistortedCameraOptionsFault(const UndistortedCameraOptions& o) {
    if (!(o.alpha >= 0.0 && o.alpha <= 1.0))
        return "alpha: expected a number in [0, 1], got " + std::to_string(o.alpha);
    if (o.width < 0 || o.height < 0) return "width, height: expected positive image sizes";
    if (!(o.minScale >= 0.0 && o.maxScale >= 0.0 && std::isfinite(o.minScale) &&
          std::isfinite(o.maxScale)))
        return "min_scale, max_scale: expected 0 (no bound) or positive numbers";
    if (o.maxScale > 0.0 && o.minScale > o.maxScale) return "min_scale: expected at most max_scale";
    if (o.maxImageSize < 0) return "max_image_size: expected 0 (no bound) or a positive size";
    if (!(o.borderStep > 0.0) || !std::isfinite(o.borderStep))
        return "border_step: expected a positive step";
    if (!(o.maxFieldAngle > 0.0 && o.maxFieldAngle < 1.5707963267948966))
        return "max_field_angle: expected an angle between 0 and pi / 2";
    return {};
}

UndistortedPinhole undistortedCamera(const AnyCamera& source,
                                     const UndistortedCameraOptions& options) {
    return undistortedSized(source, options);
}

Pinhole undistortedPinhole(const AnyCamera& source, double alpha, std::int32_t width,
                           std::int32_t height, double borderStep, double maxFieldAngle) {
    UndistortedCameraOptions options;
    options.alpha = alpha;
    options.width = width;
    options.height = height;
    options.borderStep = borderStep;
    options.maxFieldAngle = maxFieldAngle;
    return undistortedSized(source, options).pinhole;
}

}  // namespace orbitview
