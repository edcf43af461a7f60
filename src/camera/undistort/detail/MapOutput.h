#pragma once

namespace orbitview::detail {

// Where the map goes: float64 pairs, or OpenCV's two maps.
struct MapOutput {
    double* xy;
    float* mapX;
    float* mapY;
};

}  // namespace orbitview::detail
