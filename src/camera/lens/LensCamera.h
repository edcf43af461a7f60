#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/ImagePoints.h>
#include <orbitview/camera/Ray.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <cstdint>
#include <span>

namespace orbitview {

// The world ray of a distorted pixel. When valid is false the pixel could not be undistorted
// (see the lens's undistort), or the camera has no finite ray for it (a singular rotation),
// and every field of ray is NaN.
struct PixelRay {
    Ray ray;
    bool valid;
};

// A central camera with a lens: a world point X is seen at x_cam = R X + t, the lens takes
// x_cam to a distorted normalised point, and K takes that to OpenCV's pixel coordinates.
// Image coordinates here are, as for cameraFromPinhole, OpenCV's pixel coordinates plus
// (0.5, 0.5): the image is 0..width by 0..height and y grows downward.
//
// Adding a lens takes three files: lens/NewLens.h, lens/NewLens.cpp (private helpers, if any,
// beside them in lens/detail/), and one line X(NewLens, NewLensCamera) in lens/Lenses.h with
// the header's include. The class is a plain value with
//   // What the lens is, for documentation and the Python class.
//   static constexpr std::string_view description = "...";
//   // Its parameters, in the order a file lists them after the pinhole's.
//   static constexpr std::array<std::string_view, N> parameterNames{...};
//   explicit NewLens(const std::array<double, N>& parameters);
//   std::array<double, N> parameters() const;
//   // x_cam -> distorted normalised point, over a math type M (see LensArithmetic.h): the
//   // one arithmetic of the single point and of every vector build of the batch.
//   template <class M> ORBITVIEW_LENS_INLINE void forward(typename M::V x, typename M::V y,
//       typename M::V z, typename M::V& xd, typename M::V& yd) const;
//   NormalisedPoint project(const Vec3& cameraPoint) const;  // detail::projectOne(*this, p)
//   bool inView(const Vec3& cameraPoint) const;              // where project is one to one
//   LensDirection unproject(NormalisedPoint distorted) const;  // the inverse, as a direction
// and its header names the camera: using NewLensCamera = LensCamera<NewLens>. The list then
// instantiates LensCamera and rasterise for it, builds its batch for every instruction set,
// and gives Python its classes and pickling; a lens missing any of these fails to compile.
// Single and batch projection, undistortion and rays come from here.
template <class Lens>
class LensCamera {
  public:
    LensCamera(const Pinhole& pinhole, const Lens& lens, std::int32_t width, std::int32_t height);

    const Pinhole& pinhole() const { return pinhole_; }
    const Lens& lens() const { return lens_; }
    // The same camera without the lens: cameraFromPinhole(pinhole, width, height).
    const Camera& undistortedCamera() const { return camera_; }
    std::int32_t width() const { return camera_.width; }
    std::int32_t height() const { return camera_.height; }

    // The distorted image point of a world point. depth and zOverW are what
    // undistortedCamera().project gives: depth is z in the camera's frame. Whether the point
    // is in view is the lens's to say (inView); a point out of view still gets the model's
    // pixel, which a point in view may share. A NaN in the result is the positive quiet NaN.
    ImagePoint project(const Vec3& point) const;
    // Whether the lens sees the world point where project puts it.
    bool inView(const Vec3& point) const;

    // The undistorted normalised point of image point (x, y): the lens's inverse, valid only
    // where it lands inside the lens's valid region in front of the camera (z > 0). Never
    // valid where the pixel of the result is not finite, as with non-finite intrinsics.
    UndistortedPoint undistort(double x, double y) const;

    // The world ray of image point (x, y) from the eye. In front of the camera it passes
    // through the undistorted point on the plane at unit depth, which it reaches at
    // parameter 1; a direction at or beyond 90 degrees from the optical axis is the lens's
    // unit direction turned into the world.
    PixelRay unproject(double x, double y) const;

    // The single-point forms for every point, as many as the input and every non-empty
    // output span hold; nothing is allocated. An empty depth or zOverW is not written.
    void project(std::span<const Vec3> points, const ImagePoints& out) const;
    // The same with x and y interleaved (x0 y0 x1 y1 ...), bit for bit.
    void project(std::span<const Vec3> points, const InterleavedImagePoints& out) const;
    void undistort(std::span<const double> x, std::span<const double> y,
                   std::span<UndistortedPoint> out) const;
    void unproject(std::span<const double> x, std::span<const double> y,
                   std::span<PixelRay> out) const;

  private:
    Vec3 cameraPoint(const Vec3& point) const;
    // The lens's direction of image point (x, y), valid only with a finite pixel; of the
    // points of x and y, as many as out holds up to a chunk of the span forms, through the
    // lens's batch where it has one.
    LensDirection direction(double x, double y) const;
    void directions(std::span<const double> x, std::span<const double> y,
                    std::span<LensDirection> out) const;
    // d, or invalid where the pixel of the lens's image of it is not finite.
    LensDirection seenFromPixel(const LensDirection& d) const;
    LensDirection withFinitePixel(const LensDirection& d, NormalisedPoint back) const;
    // What undistort and unproject give of the direction of a pixel.
    static UndistortedPoint undistortedOf(const LensDirection& d);
    PixelRay rayOf(const LensDirection& d) const;
    template <class Result, class Finish>
    void inverseOfEach(std::span<const double> x, std::span<const double> y, std::span<Result> out,
                       Finish finish) const;

    Pinhole pinhole_;
    Lens lens_;
    Camera camera_;
};

}  // namespace orbitview
