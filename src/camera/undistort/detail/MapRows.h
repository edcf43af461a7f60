#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/undistort/detail/MapOutput.h>

#include <cstddef>
#include <vector>

// The rows of the general map (ImageMap.h) from a central camera without a lens to a lens
// camera, built for the baseline instruction set, for AVX2 and for AVX-512 and chosen by what
// the processor offers; every build gives buildMap's bits, and is exposed here so that the
// tests can hold each to transferPoints.
namespace orbitview::detail {

// The target's ray point per column before its row's term: origin + u (col + 1/2), as rayPoint
// forms it, x, y and z apart, one value per column of the target.
struct TargetColumns {
    std::vector<double> x, y, z;
};
TargetColumns targetColumns(const Camera& target);

// One map: the target, its columns, the source, and where the rows go (MapOutput: xy for the
// float64 map, else OpenCV's mapX and mapY).
template <class Lens>
struct MapJob {
    const Camera* target;
    const TargetColumns* columns;
    const LensCamera<Lens>* source;
    MapOutput out;
};

// Rows begin..end of the job's map.
template <class Lens>
using MapRowsOf = void (*)(const MapJob<Lens>& job, std::size_t begin, std::size_t end);

// One function per lens of the list, in its order.
struct MapBuild {
#define ORBITVIEW_MAP_ROWS(Lens, LensCameraType) MapRowsOf<Lens> Lens##Rows;
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_MAP_ROWS)
#undef ORBITVIEW_MAP_ROWS

#define ORBITVIEW_MAP_RUN(Lens, LensCameraType)                                   \
    void run(const MapJob<Lens>& job, std::size_t begin, std::size_t end) const { \
        Lens##Rows(job, begin, end);                                              \
    }
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_MAP_RUN)
#undef ORBITVIEW_MAP_RUN
};

// The AVX2 and AVX-512 builds hold null pointers on processors of other families; use them
// only where processorHasAvx2() or processorHasAvx512() is true.
extern const MapBuild mapBaseline;
extern const MapBuild mapAvx2;
extern const MapBuild mapAvx512;

// The widest build this processor has.
const MapBuild& selectedMap();

}  // namespace orbitview::detail
