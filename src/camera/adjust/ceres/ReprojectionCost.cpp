/*
 * Turns one observation into a Ceres residual with analytic derivatives. Evaluate gets a posed
 * camera from SharedIntrinsics::at, projects the world point through it, then fills whichever
 * derivative blocks Ceres asked for. The costs of one camera can hold the same SharedIntrinsics,
 * whose one-entry cache is guarded by a mutex because Ceres may evaluate costs from several
 * threads.
 */
#include <orbitview/camera/adjust/ceres/ReprojectionCost.h>
#include <orbitview/camera/jacobian/PixelJacobians.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace orbitview {

SharedIntrinsics::SharedIntrinsics(const AnyCamera& camera, const FreeParameters& free)
    : camera_(camera), free_(free), lastCamera_(camera) {}

AnyCamera SharedIntrinsics::at(const double* parameters, const double* pose) const {
    const FreeParameters none;
    // With nothing free, parameters may be null (Evaluate passes null then), so this returns
    // before the cache reads it.
    if (free_.count == 0) return cameraAt(camera_, none, nullptr, pose);
    AnyCamera intrinsics = camera_;
    {
        const std::lock_guard lock(mutex_);
        const auto same = [&] {
            for (int k = 0; k < free_.count; ++k) {
                // Comparing bits keeps the cache exact: 0.0 and -0.0 count as different, while a
                // NaN matches the same NaN instead of forcing a rebuild on every call.
                if (std::bit_cast<std::uint64_t>(last_[k]) !=
                    std::bit_cast<std::uint64_t>(parameters[k]))
                    return false;
            }
            return true;
        };
        // last_ starts as zeros, so without made_ a first call with zero parameters would wrongly
        // match.
        if (!made_ || !same()) {
            lastCamera_ = cameraAt(camera_, free_, parameters, nullptr);
            std::copy_n(parameters, free_.count, last_.begin());
            made_ = true;
        }
        // Copied under the lock, since another thread may replace lastCamera_ once it is released;
        // the pose is then set on the private copy.
        intrinsics = lastCamera_;
    }
    return cameraAt(intrinsics, none, nullptr, pose);
}

ReprojectionCost::ReprojectionCost(std::shared_ptr<const SharedIntrinsics> intrinsics, double x,
                                   double y)
    : intrinsics_(std::move(intrinsics)), x_(x), y_(y) {
    set_num_residuals(2);
    // Block order and sizes must match the indexing in Evaluate.
    if (intrinsics_->free().count > 0)
        mutable_parameter_block_sizes()->push_back(intrinsics_->free().count);
    mutable_parameter_block_sizes()->push_back(6);
    mutable_parameter_block_sizes()->push_back(3);
}

ReprojectionCost::ReprojectionCost(const AnyCamera& camera, const FreeParameters& free, double x,
                                   double y)
    : ReprojectionCost(std::make_shared<const SharedIntrinsics>(camera, free), x, y) {}

bool ReprojectionCost::Evaluate(double const* const* parameters, double* residuals,
                                double** jacobians) const {
    const FreeParameters& free = intrinsics_->free();
    const int first = free.count > 0 ? 1 : 0;
    const double* pose = parameters[first];
    const double* point = parameters[first + 1];
    const AnyCamera camera = intrinsics_->at(first ? parameters[0] : nullptr, pose);
    const PixelJacobians j = projectJacobians(camera, Vec3{point[0], point[1], point[2]});
    if (!j.valid) return false;
    residuals[0] = j.pixel.x - x_;
    residuals[1] = j.pixel.y - y_;
    if (jacobians == nullptr) return true;
    // Row-major blocks: row r of a block of n columns starts at r n.
    if (first && jacobians[0] != nullptr) {
        for (int row = 0; row < 2; ++row) {
            // With free.parameter = {0, 4}, row 1 and k = 1 write element 3 from dParams[1][4].
            for (int k = 0; k < free.count; ++k)
                jacobians[0][row * free.count + k] = j.dParams[row][free.parameter[k]];
        }
    }
    // Ceres passes null for a block whose derivatives it doesn't need.
    if (double* d = jacobians[first]; d != nullptr) {
        for (int row = 0; row < 2; ++row) {
            for (int e = 0; e < 6; ++e) d[row * 6 + e] = j.dPose[row][e];
        }
    }
    if (double* d = jacobians[first + 1]; d != nullptr) {
        for (int row = 0; row < 2; ++row) {
            for (int e = 0; e < 3; ++e) d[row * 3 + e] = j.dPoint[row][e];
        }
    }
    return true;
}

}  // namespace orbitview
