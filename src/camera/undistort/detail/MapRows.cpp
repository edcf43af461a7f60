/*
 * Precomputes the part of a target camera's ray points that depends only on the column, and picks
 * the instruction-set build whose row functions add each row's part and project the sums.
 */
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/undistort/detail/MapBlockLoop.h>
#include <orbitview/camera/undistort/detail/MapRows.h>

#include <algorithm>

// The baseline build: one pixel at a time, the arithmetic of the vector builds lane by lane.
namespace orbitview::detail {

TargetColumns targetColumns(const Camera& target) {
    // A negative width gives empty columns; cast directly, it would wrap to a huge size.
    const std::size_t width = static_cast<std::size_t>(std::max(0, target.width));
    TargetColumns columns{std::vector<double>(width), std::vector<double>(width),
                          std::vector<double>(width)};
    for (std::size_t c = 0; c < width; ++c) {
        const double x = static_cast<double>(static_cast<std::int32_t>(c)) + halfPixel;
        // Summed in rayPoint's order, so adding v y later gives its exact bits.
        const Vec3 p = target.origin + target.u * x;
        columns.x[c] = p.x;
        columns.y[c] = p.y;
        columns.z[c] = p.z;
    }
    return columns;
}

const MapBuild mapBaseline = MapBlockLoop<ScalarLanes>::build;

const MapBuild& selectedMap() {
    // The processor is asked once, on the first call, widest set first.
    static const MapBuild& widest = processorHasAvx512() ? mapAvx512
                                    : processorHasAvx2() ? mapAvx2
                                                         : mapBaseline;
    return widest;
}

}  // namespace orbitview::detail
