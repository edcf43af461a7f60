/*
 * Samples a camera's image on a regular grid of pixel centres and keeps the pixels whose rays can
 * be used. fitGrid builds one line of x and one of y with gridLine, unprojects a row at a time
 * through rayPoints, and appends the pixels that have a ray within the angle limit, so x, y and
 * points stay parallel.
 */
#include "FitGrid.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "SourceRays.h"

namespace orbitview::detail {

namespace {

// count pixel centres from 0.5 to size - 0.5; the middle one for a count of 1.
std::vector<double> gridLine(std::int32_t size, int count) {
    count = std::clamp(count, 1, std::max(size, 1));
    // A single centre avoids the division by count - 1 = 0 below; sizes 4 and 5 both give 2.5.
    if (count == 1) return {std::floor(size / 2.0) + 0.5};
    std::vector<double> out(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        out[static_cast<std::size_t>(k)] =
            0.5 + static_cast<double>(k) * static_cast<double>(size - 1) / (count - 1);
    }
    return out;
}

}  // namespace

FitGrid fitGrid(const AnyCamera& source, int columns, int rows, double maxFieldAngle) {
    FitGrid grid{{}, {}, {}, imageWidth(source), imageHeight(source)};
    if (grid.width <= 0 || grid.height <= 0) return grid;
    if (columns <= 0) columns = 64;
    if (rows <= 0) {
        // 64 columns of a 1920 by 1080 image give 36 rows; a count rounded to 0 becomes 1 in
        // gridLine.
        rows =
            static_cast<int>(std::lround(static_cast<double>(columns) * grid.height / grid.width));
    }
    const Pinhole pose = poseOf(source);
    const double cosLimit = cosineLimit(maxFieldAngle);
    const std::vector<double> xs = gridLine(grid.width, columns);
    const std::vector<double> ys = gridLine(grid.height, rows);
    std::vector<double> y(xs.size());
    std::vector<std::optional<Vec3>> points(xs.size());
    for (double row : ys) {
        y.assign(xs.size(), row);
        rayPoints(source, xs, y, points);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            if (!points[i] || !withinAngle(pose, *points[i], cosLimit)) continue;
            grid.x.push_back(xs[i]);
            grid.y.push_back(row);
            grid.points.push_back(*points[i]);
        }
    }
    return grid;
}

}  // namespace orbitview::detail
