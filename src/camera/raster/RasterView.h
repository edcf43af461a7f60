#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/Lenses.h>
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

// A camera with a lens: in view when the depth is positive and finite and the lens sees the
// point (LensCamera::inView: for DistortedPinhole, within the distortion's valid radius, where
// the model folds nothing over; for FisheyeCamera, within the lens's valid angle). A point the
// lens does not see would take the pixel of another direction and occlude what is really
// there, so it never draws. The depth image holds depths in front of the camera: a fisheye
// lens's view past 90 degrees, behind the camera's plane, is not drawn.
template <class AnyLensCamera>
class LensRasterView {
  public:
    static constexpr bool depthRuleOnly = false;

    explicit LensRasterView(const AnyLensCamera& camera)
        : camera_(camera), width_(camera.width()), height_(camera.height()) {}

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    bool inView(const Vec3& point, double depth) const {
        return depth > 0.0 && depth < std::numeric_limits<double>::infinity() &&
               camera_.inView(point);
    }

  private:
    const AnyLensCamera& camera_;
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
