#include "StartingPoints.h"

#include <cstddef>
#include <initializer_list>

namespace orbitview::detail {

namespace {

// Each model parameter that feeds fx, fy, cx or cy: the mean of what each of those it feeds
// asks of it; the others zero.
std::vector<double> pinholeStart(const ModelParameterMap& map, const PinholeIntrinsics& k) {
    const double wanted[4] = {k.fx, k.fy, k.cx, k.cy};
    std::vector<double> out(static_cast<std::size_t>(map.modelCount), 0.0);
    for (int j = 0; j < map.modelCount; ++j) {
        double sum = 0.0;
        int count = 0;
        for (int i = 0; i < 4; ++i) {
            if (map.matrix[i][j] == 0.0) continue;
            sum += (wanted[i] - map.offset[i]) / map.matrix[i][j];
            ++count;
        }
        if (count > 0) out[static_cast<std::size_t>(j)] = sum / count;
    }
    return out;
}

// The start with its last parameters (the lens's) replaced by each of the values.
std::vector<std::vector<double>> withLens(const std::vector<double>& start,
                                          std::initializer_list<std::vector<double>> lenses) {
    std::vector<std::vector<double>> out;
    for (const std::vector<double>& lens : lenses) {
        std::vector<double> p = start;
        std::copy(lens.begin(), lens.end(), p.end() - static_cast<std::ptrdiff_t>(lens.size()));
        out.push_back(p);
    }
    return out;
}

}  // namespace

std::vector<std::vector<double>> startingPoints(ColmapCameraModel model,
                                                const ModelParameterMap& map,
                                                const PinholeIntrinsics& source) {
    const std::vector<double> start = pinholeStart(map, source);
    switch (model) {
        case ColmapCameraModel::fov:
            // omega = 0 is the pinhole, where the model's derivative in omega vanishes.
            return withLens(start, {{0.5}, {1.0}, {1.5}, {2.0}, {2.5}});
        case ColmapCameraModel::eucm:
            return withLens(start, {{0.0, 1.0}, {0.3, 1.0}, {0.5, 1.0}, {0.6, 1.0}, {0.75, 1.0}});
        case ColmapCameraModel::simpleDivision:
        case ColmapCameraModel::division:
            return withLens(start, {{0.0}, {-0.05}, {-0.2}, {-0.5}});
        default:
            return {start};
    }
}

}  // namespace orbitview::detail
