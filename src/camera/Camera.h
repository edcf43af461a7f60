#pragma once

#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/ImagePoints.h>
#include <orbitview/camera/Ray.h>
#include <orbitview/geometry/Matrix4.h>
#include <orbitview/geometry/Plane.h>
#include <orbitview/geometry/Vec3.h>

#include <cstdint>
#include <span>

namespace orbitview {

// Selects the parallel-projection constructor; its value is never read.
struct ParallelProjectionTag {};
inline constexpr ParallelProjectionTag parallelProjection{};

// An image of width by height pixels taken of the world.
//
// Image coordinates are pixels: image point (x, y) lies at origin + x*u + y*v,
// and the image is the rectangle 0..width by 0..height. worldToImage takes the
// column (P, 1) to homogeneous image coordinates (xh, yh, zh, wh), with
// x = xh / wh and y = yh / wh. Under central projection wh is the depth of P
// in front of the eye along -w; under parallel projection wh is 1.
//
// Every operation that changes the camera ends with recompute(), so
// worldToImage always agrees with the other fields. Nothing is validated:
// degenerate input leaves infinities or NaNs in the camera, nothing is thrown.
struct Camera {
    Vec3 eye;     // centre of projection (central projection only)
    Vec3 origin;  // world position of image point (0, 0)
    Vec3 u;       // world step of one pixel in image x
    Vec3 v;       // world step of one pixel in image y
    Vec3 w;       // central: unit image-plane normal toward eye; parallel: direction of projection
    Matrix4 worldToImage;
    std::int32_t width;  // -1 after the look-at constructor until an image size is set
    std::int32_t height;
    bool perspective;

    // Central projection from eye toward lookAt; the image plane passes through
    // lookAt, which is image point (0, 0); one world unit per pixel; image y
    // toward the part of up perpendicular to the viewing axis.
    Camera(const Vec3& eye, const Vec3& lookAt, Vec3 up);

    // Central projection; u.cross(v) must point from the image plane toward eye.
    Camera(const Vec3& eye, const Vec3& origin, const Vec3& u, const Vec3& v, std::int32_t width,
           std::int32_t height);

    // Parallel projection along w, which is kept as given (any length, any slant).
    Camera(const Vec3& origin, const Vec3& u, const Vec3& v, const Vec3& w, std::int32_t width,
           std::int32_t height, ParallelProjectionTag parallelTag);

    void recompute();

    // Sets the image size and scales u and v so that fovDegrees spans the image
    // width as seen from eye, centring the image on the current origin.
    void setFieldOfView(std::int32_t newWidth, std::int32_t newHeight, double fovDegrees);
    // As setFieldOfView, then flipVertical: image y grows downward, y = 0 is the top.
    void setFieldOfViewFlipped(std::int32_t newWidth, std::int32_t newHeight, double fovDegrees);
    // Image point (x, y) becomes (x, height - y).
    void flipVertical();
    // Image point (x0, y0) becomes (0, 0) of a newWidth by newHeight image; pixel size is kept.
    void setSubWindow(std::int32_t newWidth, std::int32_t newHeight, std::int32_t x0,
                      std::int32_t y0);
    // Switches to parallel projection along w; points of the image plane keep their coordinates.
    void makeOrthographic();

    // The world plane through one image edge: 0 is x = 0, 1 is x = width,
    // 2 is y = 0, 3 is y = height; any other value means 0. Its value is not
    // negative on the image's side for points with wh > 0. Not normalised.
    Plane borderPlane(std::int32_t side) const;

    // World to OpenGL clip coordinates, column-major, ready for glLoadMatrixd:
    // the image becomes -1..1 in x and y, and under central projection the
    // depths zNear..zFar in front of the eye become -1..1.
    void toGLProjection(double out[16], double zNear, double zFar) const;

    // The image point and depth of a world point through worldToImage; see
    // ImagePoint for what points with depth <= 0 give.
    ImagePoint project(const Vec3& point) const;

    // project() of every point, bit for bit: the fields of the result for
    // points[i] go to out.x[i], out.y[i], out.depth[i] and out.zOverW[i]; the
    // fast path for many points. An empty depth or zOverW is not written.
    // Projects as many points as points and every non-empty span hold, and
    // writes nothing beyond them. Reentrant: it keeps no state between calls,
    // so threads may project disjoint parts of one array at the same time.
    void project(std::span<const Vec3> points, const ImagePoints& out) const;
    // The same, with x and y interleaved into out.xy (x0 y0 x1 y1 ...), bit for bit; as many
    // points as points, out.xy.size() / 2 and every non-empty span hold.
    void project(std::span<const Vec3> points, const InterleavedImagePoints& out) const;

    // The world ray of image point (x, y): under central projection from eye
    // through origin + x*u + y*v, under parallel projection from that image
    // point along -w. Every point on it in front of the eye projects to (x, y).
    Ray unproject(double x, double y) const;
};

}  // namespace orbitview
