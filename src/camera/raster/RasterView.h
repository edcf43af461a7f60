#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/geometry/Matrix3.h>
#include <orbitview/geometry/Vec3.h>

#include <cstdint>
#include <limits>

namespace orbitview {

// How the rasteriser reads a camera type: the size of its image, and which projected points
// are in view. A camera type whose image size or notion of "in view" differs specialises
// RasterView; a fisheye lens, for one, decides by the angle off its axis. Built once per call,
// so that it may precompute what its test needs; inView is called for every point whose depth
// and image coordinates the camera's batch projection gave.
//
// Under RasterDepth::range the rasteriser orders points by the norm of fromEye(point), the
// point in a frame of the camera's with the eye at its origin, where central() is true; a view
// whose depthRuleOnly is true keeps its depth rule (Camera: nothing behind the eye's plane),
// any other draws where sees(point) is true and the range is positive and finite.
//
// The default, used for Camera: in view when the projection's depth is positive and finite.
// Under central projection that is a point in front of the eye; under parallel projection
// every depth is 1, so every point is in view and, all depths being equal, the lowest index
// wins each pixel (nothing is occluded). Parallel projection has no eye: its range is that
// depth, 1, too.
template <class AnyCamera>
class RasterView {
  public:
    // True where inView is the depth rule alone, which the rasteriser then applies itself.
    static constexpr bool depthRuleOnly = true;

    explicit RasterView(const AnyCamera& camera)
        : eye_(camera.eye),
          width_(camera.width),
          height_(camera.height),
          central_(camera.perspective) {}

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    bool inView(const Vec3& /*point*/, double depth) const {
        return depth > 0.0 && depth < std::numeric_limits<double>::infinity();
    }

    bool central() const { return central_; }
    // The point less the eye, along the world's axes.
    Vec3 fromEye(const Vec3& point) const { return point - eye_; }
    bool sees(const Vec3& /*point*/) const { return true; }

  private:
    Vec3 eye_;
    std::int32_t width_;
    std::int32_t height_;
    bool central_;
};

// A camera with a lens: in view when the depth is positive and finite and the lens sees the
// point (LensCamera::inView: for DistortedPinhole, within the distortion's valid radius, where
// the model folds nothing over; for FisheyeCamera, within the lens's valid angle). A point the
// lens does not see would take the pixel of another direction and occlude what is really
// there, so it never draws. Under RasterDepth::z the depth image holds depths in front of the
// camera: a fisheye lens's view past 90 degrees, behind the camera's plane, is not drawn.
// Under RasterDepth::range it is: a point draws where the lens sees it, whatever its z, and
// its range is the norm of x_cam = R X + t, computed as LensCamera::inView computes x_cam.
template <class AnyLensCamera>
class LensRasterView {
  public:
    static constexpr bool depthRuleOnly = false;

    explicit LensRasterView(const AnyLensCamera& camera)
        : camera_(camera),
          rotation_(camera.pinhole().rotation),
          translation_(camera.pinhole().translation),
          width_(camera.width()),
          height_(camera.height()) {}

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    bool inView(const Vec3& point, double depth) const {
        return depth > 0.0 && depth < std::numeric_limits<double>::infinity() &&
               camera_.inView(point);
    }

    bool central() const { return true; }
    // x_cam = R X + t.
    Vec3 fromEye(const Vec3& point) const {
        return Vec3(rotation_.row(0).dot(point) + translation_.x,
                    rotation_.row(1).dot(point) + translation_.y,
                    rotation_.row(2).dot(point) + translation_.z);
    }
    bool sees(const Vec3& point) const { return camera_.inView(point); }

  private:
    const AnyLensCamera& camera_;
    Matrix3 rotation_;
    Vec3 translation_;
    std::int32_t width_;
    std::int32_t height_;
};

#define ORBITVIEW_LENS_RASTER_VIEW(Lens, LensCameraType)                       \
    template <>                                                                \
    class RasterView<LensCameraType> : public LensRasterView<LensCameraType> { \
        using LensRasterView::LensRasterView;                                  \
    };
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_RASTER_VIEW)
#undef ORBITVIEW_LENS_RASTER_VIEW

}  // namespace orbitview
