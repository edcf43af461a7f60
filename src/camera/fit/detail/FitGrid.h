#pragma once

#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/geometry/Vec3.h>

#include <cstdint>
#include <vector>

namespace orbitview::detail {

// The grid pixels the source unprojects, each with a world point of its ray.
struct FitGrid {
    std::vector<double> x, y;
    std::vector<Vec3> points;
    std::int32_t width, height;  // the source's image
};

// columns by rows pixel centres, evenly spaced from the first pixel's centre to the last's in each
// direction (rows 0: columns times the aspect, rounded), each count capped at the image's size.
// Rays farther than maxFieldAngle (radians) from the source's axis are left out.
FitGrid fitGrid(const AnyCamera& source, int columns, int rows, double maxFieldAngle);

}  // namespace orbitview::detail
