/*
 * Measures how far two cameras disagree by sweeping the source's image row by row. A row's pixel
 * centres become ray points in one call, then each point the source yields is projected by the
 * target and compared with the centre it came from. The counts, the largest error and the sum of
 * squares run across all rows and are turned into the fraction and the RMS at the end.
 */
#include <orbitview/camera/fit/FitErrors.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "detail/SourceRays.h"

namespace orbitview {

LensFitErrors lensFitErrors(const AnyCamera& source, const AnyCamera& target,
                            double maxFieldAngle) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The early returns hand this back as it stands, so a pair that was not measured shows NaN and
    // not a perfect zero.
    LensFitErrors out{nan, nan, 0, 0, nan};
    if (!detail::isCentral(source)) return out;
    const std::int32_t width = imageWidth(source), height = imageHeight(source);
    if (width <= 0 || height <= 0) return out;
    const Pinhole pose = detail::poseOf(source);
    const double cosLimit = detail::cosineLimit(maxFieldAngle);
    const auto w = static_cast<std::size_t>(width);
    std::vector<double> x(w), y(w);
    std::vector<std::optional<Vec3>> points(w);
    for (std::size_t i = 0; i < w; ++i) x[i] = static_cast<double>(i) + 0.5;
    double largest = 0.0, sumSquares = 0.0;
    for (std::int32_t row = 0; row < height; ++row) {
        y.assign(w, static_cast<double>(row) + 0.5);
        detail::rayPoints(source, x, y, points);
        for (std::size_t i = 0; i < w; ++i) {
            if (!points[i]) continue;
            // Counted before the angle and visibility tests, so a ray failing either raises
            // unseenFraction: 200 valid with 150 seen gives 0.25.
            ++out.validPixels;
            if (!detail::withinAngle(pose, *points[i], cosLimit)) continue;
            const std::optional<ImagePoint> pixel = detail::seenPixel(target, *points[i]);
            if (!pixel) continue;
            ++out.seenPixels;
            const double dx = pixel->x - x[i], dy = pixel->y - y[i];
            const double error = std::sqrt(dx * dx + dy * dy);
            largest = std::max(largest, error);
            sumSquares += error * error;
        }
    }
    if (out.validPixels > 0) {
        out.unseenFraction =
            1.0 - static_cast<double>(out.seenPixels) / static_cast<double>(out.validPixels);
    }
    if (out.seenPixels > 0) {
        out.maxError = largest;
        out.rmsError = std::sqrt(sumSquares / static_cast<double>(out.seenPixels));
    }
    return out;
}

}  // namespace orbitview
