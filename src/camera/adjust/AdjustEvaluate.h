#pragma once

#include <orbitview/camera/adjust/AdjustLayout.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orbitview {

// An observation's two rows of the Jacobian: the derivatives by its camera's free parameters,
// then by its image's rvec and tvec, then by its point's xyz, zeros after them; the pose's and
// the point's six and three whether free or not.
inline constexpr int observationBlockWidth = maxCameraParameters + 9;
struct ObservationBlock {
    double values[2][observationBlockWidth];
};
// The column of each entry of an observation's block in the parameter vector; -1 for a fixed
// quantity, an entry past the block, and the pinhole's derivatives that are zero for every
// camera (x = fx xd + skew yd + cx does not change with fy and cy, y = fy yd + cy not with fx,
// cx and skew).
struct ObservationColumns {
    std::int64_t column[2][observationBlockWidth];
};

// The parameter vector of the model as the layout has it.
std::vector<double> startParameters(const AdjustLayout& layout);
// Image i's camera, and point p, at the parameter vector x (columnCount values).
AnyCamera imageCameraAt(const AdjustLayout& layout, std::size_t image, std::span<const double> x);
Vec3 pointAt(const AdjustLayout& layout, std::size_t point, std::span<const double> x);

// The columns of each observation, as many as out holds: the layout fixes them, whatever x.
void observationColumns(const AdjustLayout& layout, std::span<ObservationColumns> out);
// Every observation's residual (projected minus keypoint: two per observation) and block at x,
// from projectJacobians of its image's camera at x, as many as both spans hold. An observation
// the camera does not see has residual and block zero; the count of those is returned.
std::size_t evaluateObservations(const AdjustLayout& layout, std::span<const double> x,
                                 std::span<double> residuals, std::span<ObservationBlock> blocks);

}  // namespace orbitview
