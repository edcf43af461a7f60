#pragma once

#include <orbitview/camera/Camera.h>

#include <cstddef>
#include <memory>

namespace orbitview::bench {

// cv::projectPoints set up as the same pinhole as a central-projection camera
// with square pixels and image y downward, with zero distortion.
class OpenCvProjection {
  public:
    OpenCvProjection(const Camera& camera, const Vec3* points, std::size_t count);
    ~OpenCvProjection();

    void run();
    // Image point i of the last run.
    double x(std::size_t i) const;
    double y(std::size_t i) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orbitview::bench
