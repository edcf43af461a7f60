#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/DistortedPinhole.h>
#include <orbitview/camera/NormalisedPoint.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <cstdint>
#include <limits>

namespace orbitview {

// How the rasteriser reads a camera type: the size of its image, and which projected points
// are in view. A camera type whose image size or notion of "in view" differs specialises
// RasterView; a fisheye lens, for one, decides by the angle off its axis. Built once per call,
// so that it may precompute what its test needs; inView is called for every point whose depth
// and image coordinates the camera's batch projection gave.
//
// The default, used for Camera: in view when the projection's depth is positive and finite.
// Under central projection that is a point in front of the eye; under parallel projection
// every depth is 1, so every point is in view and, all depths being equal, the lowest index
// wins each pixel (nothing is occluded).
template <class AnyCamera>
class RasterView {
  public:
    // True where inView is the depth rule alone, which the rasteriser then applies itself.
    static constexpr bool depthRuleOnly = true;

    explicit RasterView(const AnyCamera& camera) : width_(camera.width), height_(camera.height) {}

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    bool inView(const Vec3& /*point*/, double depth) const {
        return depth > 0.0 && depth < std::numeric_limits<double>::infinity();
    }

  private:
    std::int32_t width_;
    std::int32_t height_;
};

// DistortedPinhole: in view when the depth is positive and finite and the undistorted
// normalised point (x_cam.x / x_cam.z, x_cam.y / x_cam.z), computed as project computes it,
// lies within the distortion's valid radius. Beyond it the model folds over and gives the
// point the pixel of another, nearer direction: such a point would occlude what is really
// there, so it never draws.
template <>
class RasterView<DistortedPinhole> {
  public:
    static constexpr bool depthRuleOnly = false;

    explicit RasterView(const DistortedPinhole& camera)
        : distortion_(camera.distortion()),
          rotation_(camera.pinhole().rotation),
          translation_(camera.pinhole().translation),
          width_(camera.undistortedCamera().width),
          height_(camera.undistortedCamera().height) {}

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    bool inView(const Vec3& point, double depth) const {
        if (!(depth > 0.0 && depth < std::numeric_limits<double>::infinity())) return false;
        const std::array<double, 9>& r = rotation_;
        const double xc = Vec3(r[0], r[1], r[2]).dot(point) + translation_.x;
        const double yc = Vec3(r[3], r[4], r[5]).dot(point) + translation_.y;
        const double zc = Vec3(r[6], r[7], r[8]).dot(point) + translation_.z;
        return distortion_.withinValidRadius({xc / zc, yc / zc});
    }

  private:
    const Distortion& distortion_;
    std::array<double, 9> rotation_;
    Vec3 translation_;
    std::int32_t width_;
    std::int32_t height_;
};

}  // namespace orbitview
