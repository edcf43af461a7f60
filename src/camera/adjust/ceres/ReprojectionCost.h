#pragma once

#include <ceres/cost_function.h>
#include <orbitview/camera/adjust/CameraAt.h>
#include <orbitview/camera/lens/Lenses.h>

#include <array>
#include <memory>
#include <mutex>

namespace orbitview {

// A camera's intrinsics with its free parameters set, made once for every observation of the
// camera evaluated at the same values: a lens recomputes its valid region when made, which costs
// far more than an observation's Jacobian. Safe to share between threads.
class SharedIntrinsics {
  public:
    SharedIntrinsics(const AnyCamera& camera, const FreeParameters& free);

    const FreeParameters& free() const { return free_; }
    // The camera with its free parameters set to parameters[0..free().count) and this pose.
    AnyCamera at(const double* parameters, const double* pose) const;

  private:
    AnyCamera camera_;
    FreeParameters free_;
    mutable std::mutex mutex_;
    mutable bool made_ = false;
    mutable std::array<double, maxCameraParameters> last_{};
    mutable AnyCamera lastCamera_;
};

// The residual of one observation, projected minus keypoint (x, y), and its exact Jacobian
// blocks from projectJacobians. Its parameter blocks are the camera's free parameters
// (free.count of them, in the order of parameterNames; no block where none is free), the pose
// (rvec, tvec: six) and the world point (three). The camera gives everything that is not free;
// its pose is replaced by the pose block. A point the camera does not see fails the evaluation,
// so that the solver rejects the step. The observations of one camera share its intrinsics.
class ReprojectionCost : public ceres::CostFunction {
  public:
    ReprojectionCost(std::shared_ptr<const SharedIntrinsics> intrinsics, double x, double y);
    ReprojectionCost(const AnyCamera& camera, const FreeParameters& free, double x, double y);

    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override;

  private:
    std::shared_ptr<const SharedIntrinsics> intrinsics_;
    double x_, y_;
};

}  // namespace orbitview
