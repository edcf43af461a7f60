/*
 * Turns the flat parameter vector of an adjustment into cameras, points, residuals and Jacobian
 * blocks, using the columns fixed in an AdjustLayout. startParameters fills the vector from the
 * start values; imageCameraAt and pointAt read it back, and take the start value where a column is
 * -1. observationColumns and evaluateObservations lay out a block in the same packed order, so
 * that values[row][k] belongs to column[row][k]: a change to one order needs the same change in
 * the other.
 */
#include <orbitview/camera/adjust/AdjustEvaluate.h>

#include <algorithm>

namespace orbitview {

namespace {

// The pinhole's derivatives that no camera has: (row, parameter).
bool pinholeZero(int row, int parameter) {
    // Going by the tests here, parameters 0 to 4 are fx, fy, cx, cy and skew; an index from 5 on
    // is never reported as zero.
    return row == 0 ? (parameter == 1 || parameter == 3)
                    : (parameter == 0 || parameter == 2 || parameter == 4);
}

// A null result stands for a fixed quantity, so callers test the pointer instead of the column.
const double* at(std::span<const double> x, std::int64_t column) {
    return column < 0 ? nullptr : x.data() + column;
}

}  // namespace

std::vector<double> startParameters(const AdjustLayout& layout) {
    std::vector<double> x(static_cast<std::size_t>(layout.columnCount));
    for (std::size_t i = 0; i < layout.startCameras.size(); ++i) {
        const AnyCamera& camera = layout.startCameras[i];
        const std::size_t c = layout.imageCamera[i];
        // Images that share a camera write the same columns again, with values from the same model
        // camera.
        if (layout.cameraColumns[c] >= 0) {
            std::array<double, maxCameraParameters> all{};
            cameraParameters(camera, all);
            const FreeParameters& free = layout.cameraFree[c];
            // Free parameters are packed: with parameters 0 and 2 free and first column 10, all[0]
            // goes to x[10] and all[2] to x[11].
            for (int k = 0; k < free.count; ++k)
                x[static_cast<std::size_t>(layout.cameraColumns[c] + k)] = all[free.parameter[k]];
        }
        if (layout.poseColumns[i] >= 0) {
            const auto pose = poseOf(camera);
            std::copy(pose.begin(), pose.end(), x.begin() + layout.poseColumns[i]);
        }
    }
    for (std::size_t p = 0; p < layout.startPoints.size(); ++p) {
        if (layout.pointColumns[p] < 0) continue;
        const Vec3& v = layout.startPoints[p];
        const auto first = static_cast<std::size_t>(layout.pointColumns[p]);
        x[first] = v.x;
        x[first + 1] = v.y;
        x[first + 2] = v.z;
    }
    return x;
}

AnyCamera imageCameraAt(const AdjustLayout& layout, std::size_t image, std::span<const double> x) {
    const std::size_t c = layout.imageCamera[image];
    const double* parameters = at(x, layout.cameraColumns[c]);
    // With the intrinsics fixed, parameters is null; the empty list keeps cameraAt from reading
    // through it.
    const FreeParameters none;
    return cameraAt(layout.startCameras[image], parameters ? layout.cameraFree[c] : none,
                    parameters, at(x, layout.poseColumns[image]));
}

Vec3 pointAt(const AdjustLayout& layout, std::size_t point, std::span<const double> x) {
    const double* v = at(x, layout.pointColumns[point]);
    return v ? Vec3{v[0], v[1], v[2]} : layout.startPoints[point];
}

void observationColumns(const AdjustLayout& layout, std::span<ObservationColumns> out) {
    const std::size_t n = std::min(out.size(), layout.observations.size());
    for (std::size_t o = 0; o < n; ++o) {
        const AdjustObservation& obs = layout.observations[o];
        const std::size_t c = layout.imageCamera[obs.image];
        const FreeParameters& free = layout.cameraFree[c];
        const std::int64_t camera = layout.cameraColumns[c];
        const std::int64_t pose = layout.poseColumns[obs.image];
        const std::int64_t point = layout.pointColumns[obs.point];
        for (int row = 0; row < 2; ++row) {
            std::int64_t* to = out[o].column[row];
            // Entries past the packed block keep this -1.
            std::fill(to, to + observationBlockWidth, std::int64_t{-1});
            const int count = camera < 0 ? 0 : free.count;
            // A dropped entry still takes its place in the block. With parameters 0 and 1 free
            // from column 10, row 0 gets 10, -1 and row 1 gets -1, 11.
            for (int k = 0; k < count; ++k)
                to[k] = pinholeZero(row, free.parameter[k]) ? -1 : camera + k;
            // The pose follows the free parameters directly, not at a constant offset: with count
            // 2 it fills entries 2 to 7 and the point entries 8 to 10.
            for (int e = 0; e < 6; ++e) to[count + e] = pose < 0 ? -1 : pose + e;
            for (int e = 0; e < 3; ++e) to[count + 6 + e] = point < 0 ? -1 : point + e;
        }
    }
}

std::size_t evaluateObservations(const AdjustLayout& layout, std::span<const double> x,
                                 std::span<double> residuals, std::span<ObservationBlock> blocks) {
    const std::size_t n =
        std::min({residuals.size() / 2, blocks.size(), layout.observations.size()});
    std::vector<Vec3> world;
    std::vector<PixelJacobians> j;
    std::size_t unseen = 0;
    for (std::size_t image = 0; image + 1 < layout.imageStarts.size(); ++image) {
        // Cuts the image's range to what the spans hold: for starts 0, 5, 9 and n = 7 the second
        // image covers observations 5 and 6.
        const std::size_t begin = std::min(layout.imageStarts[image], n);
        const std::size_t end = std::min(layout.imageStarts[image + 1], n);
        // Spares building a camera for an image that has nothing to evaluate.
        if (begin == end) continue;
        const AnyCamera camera = imageCameraAt(layout, image, x);
        const std::size_t c = layout.imageCamera[image];
        const int count = layout.cameraColumns[c] < 0 ? 0 : layout.cameraFree[c].count;
        const FreeParameters& free = layout.cameraFree[c];
        world.clear();
        for (std::size_t o = begin; o < end; ++o)
            world.push_back(pointAt(layout, layout.observations[o].point, x));
        j.resize(world.size());
        projectJacobians(camera, world, j);
        for (std::size_t o = begin; o < end; ++o) {
            const PixelJacobians& from = j[o - begin];
            ObservationBlock& to = blocks[o];
            // Clears the whole block first, so an unseen point and the entries past the packed
            // ones are left at zero.
            to = {};
            if (!from.valid) {
                residuals[2 * o] = residuals[2 * o + 1] = 0.0;
                ++unseen;
                continue;
            }
            residuals[2 * o] = from.pixel.x - layout.observations[o].x;
            residuals[2 * o + 1] = from.pixel.y - layout.observations[o].y;
            for (int row = 0; row < 2; ++row) {
                double* v = to.values[row];
                // dParams is indexed by the camera's full parameter number, v by the packed
                // position. Pose and point derivatives are written even when fixed; their column
                // of -1 marks them.
                for (int k = 0; k < count; ++k) v[k] = from.dParams[row][free.parameter[k]];
                for (int e = 0; e < 6; ++e) v[count + e] = from.dPose[row][e];
                for (int e = 0; e < 3; ++e) v[count + 6 + e] = from.dPoint[row][e];
            }
        }
    }
    return unseen;
}

}  // namespace orbitview
