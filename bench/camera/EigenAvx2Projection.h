#pragma once

#include <orbitview/camera/Camera.h>

#include <cstddef>
#include <memory>

namespace orbitview::bench {

// The loop of projectEigen in a file of its own, built with -mavx2 -mfma as
// Eigen users build it: Eigen then uses its AVX code and fused multiply-adds.
// Its points and results are Eigen vectors of that build, aligned as it
// requires. Only for processors with AVX2 and FMA.
class EigenAvx2Projection {
  public:
    // allFields: x, y, w and z / w per point in a Vector4d; otherwise x and y in a Vector2d.
    EigenAvx2Projection(const Camera& camera, const Vec3* points, std::size_t count,
                        bool allFields);
    ~EigenAvx2Projection();

    void run();
    // Image point i of the last run.
    double x(std::size_t i) const;
    double y(std::size_t i) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orbitview::bench
