/*
 * Builds an image's camera from its pose and intrinsics at a chosen scale, then uses it to draw
 * the cloud's index image or to find the corners of its frustum. The camera is a variant, so work
 * that depends on its type goes through std::visit. The frustum is computed on the camera without
 * its lens, since straight edges need a flat image plane.
 */
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/lens/ResizedCamera.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <orbitview/viewer/LensedCamera.h>

#include <algorithm>
#include <cmath>

namespace orbitview::viewer {

namespace {

std::int32_t scaledSize(std::int32_t size, double scale) {
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(size * scale)));
}

const Camera& withoutLens(const LensedCamera& camera) {
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the function a reference to a temporary. A plain Camera is returned from inside the variant,
    // which must outlive the reference.
    return std::visit(
        [](const auto& c) -> const Camera& {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return c;
            else
                return c.undistortedCamera();
        },
        camera);
}

}  // namespace

LensedCamera lensedCamera(const Pinhole& pose, const CameraIntrinsics& intrinsics, double scale) {
    if (scale == 1.0)
        return lensedCamera(pose, intrinsics, 1.0, intrinsics.width, intrinsics.height);
    return lensedCamera(pose, intrinsics, scale, scaledSize(intrinsics.width, scale),
                        scaledSize(intrinsics.height, scale));
}

LensedCamera lensedCamera(const Pinhole& pose, const CameraIntrinsics& intrinsics, double scale,
                          std::int32_t width, std::int32_t height) {
    const Pinhole p = scale == 1.0 ? pose : scaledPinhole(pose, scale, scale);
    if (intrinsics.lens == LensKind::none) return cameraFromPinhole(p, width, height);
    // Only the size changes in the copy; the scaled pinhole travels in p.
    CameraIntrinsics sized = intrinsics;
    sized.width = width;
    sized.height = height;
    auto camera = lensCameraOf(p, sized);
    // Every lens kind has its camera; a lens the library lacked would be drawn without it.
    return camera ? camera.value() : AnyCamera(cameraFromPinhole(p, width, height));
}

RasterDepth lookThroughDepth(const LensedCamera& camera) {
    return std::holds_alternative<Camera>(camera) ? RasterDepth::z : RasterDepth::range;
}

bool indexImage(const LensedCamera& camera, std::span<const Vec3> points,
                std::span<std::int64_t> index, std::int32_t threads) {
    RasterOptions options;
    options.threads = threads;
    options.depth = lookThroughDepth(camera);
    return std::visit(
        [&](const auto& c) {
            // The depth image is left empty, so only the index is asked for.
            return rasterise(c, points, RasterImages{{}, index, {}}, options);
        },
        camera);
}

Frustum frustum(const LensedCamera& camera, double depth) {
    const Camera& c = withoutLens(camera);
    const double w = c.width, h = c.height;
    const std::array<std::array<double, 2>, 4> pixels = {{{0, 0}, {w, 0}, {w, h}, {0, h}}};
    // The image plane's distance from the eye, along its normal toward the scene.
    const Vec3 toPlane = c.origin - c.eye;
    // The minus is there because w points away from the scene; w has to be of unit length for this
    // to be a distance.
    const double planeDistance = -toPlane.dot(c.w);
    Frustum out{c.eye, {}};
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec3 onPlane = c.origin + pixels[i][0] * c.u + pixels[i][1] * c.v;
        // Scaling by the ratio puts each corner at this depth along the view, not at this distance
        // from the eye: with the plane at 2 and a depth of 10, the offset grows 5 times.
        out.corners[i] = c.eye + (depth / planeDistance) * (onPlane - c.eye);
    }
    return out;
}

}  // namespace orbitview::viewer
