#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/Distortion.h>
#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/ImagePoints.h>
#include <orbitview/camera/Pinhole.h>
#include <orbitview/camera/PixelRay.h>
#include <orbitview/camera/UndistortedPoint.h>
#include <orbitview/geometry/Vec3.h>

#include <cstdint>
#include <span>

namespace orbitview {

// A pinhole camera with lens distortion: a world point X is seen at x_cam = R X + t, its
// normalised point (x_cam.x / x_cam.z, x_cam.y / x_cam.z) is distorted, and K takes the
// distorted point to OpenCV's pixel coordinates. Image coordinates here are, as for
// cameraFromPinhole, OpenCV's pixel coordinates plus (0.5, 0.5): the image is 0..width by
// 0..height and y grows downward.
class DistortedPinhole {
  public:
    DistortedPinhole(const Pinhole& pinhole, const Distortion& distortion, std::int32_t width,
                     std::int32_t height);

    const Pinhole& pinhole() const { return pinhole_; }
    const Distortion& distortion() const { return distortion_; }
    // The same camera without distortion: cameraFromPinhole(pinhole, width, height).
    const Camera& undistortedCamera() const { return camera_; }

    // The distorted image point of a world point. depth and zOverW are what
    // undistortedCamera().project gives. A point behind the camera gets the distorted image
    // of its mirror image through the eye and a negative depth; only depth > 0 is in view.
    // A point beyond the distortion's valid radius still gets the model's pixel, which
    // another, nearer point shares: check distortion().withinValidRadius to mask it.
    ImagePoint project(const Vec3& point) const;

    // The undistorted normalised point of image point (x, y); see Distortion::undistort.
    // Never valid where the pixel of the result is not finite, as with non-finite intrinsics.
    UndistortedPoint undistort(double x, double y) const;

    // The world ray of image point (x, y): from the eye through the undistorted point on the
    // plane at unit depth in front of it, which the ray reaches at parameter 1.
    PixelRay unproject(double x, double y) const;

    // The single-point forms for every point, as many as the input and every non-empty
    // output span hold; nothing is allocated. An empty depth or zOverW is not written.
    void project(std::span<const Vec3> points, const ImagePoints& out) const;
    void undistort(std::span<const double> x, std::span<const double> y,
                   std::span<UndistortedPoint> out) const;
    void unproject(std::span<const double> x, std::span<const double> y,
                   std::span<PixelRay> out) const;

  private:
    // K, then the half pixel: image coordinates of a normalised point, and back.
    double pixelX(NormalisedPoint p) const;
    double pixelY(NormalisedPoint p) const;
    NormalisedPoint normalisedOf(double x, double y) const;

    Pinhole pinhole_;
    Distortion distortion_;
    Camera camera_;
};

}  // namespace orbitview
