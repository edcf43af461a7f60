/*
 * Derives the camera of a resized or cropped image from the camera of the old one. Each operation
 * checks the sizes first and, if they fail, hands back the given camera marked not valid. A Camera
 * is changed through a copy's own fields, while a camera with a lens is rebuilt from an adjusted
 * pinhole and the same lens. The AnyCamera overloads dispatch to these two and wrap the result
 * again.
 */
#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/lens/ResizedCamera.h>

#include <variant>

namespace orbitview {

namespace {

// Both old sizes must be positive as well as the new ones, since the callers divide by either.
bool resizable(std::int32_t width, std::int32_t height, std::int32_t newWidth,
               std::int32_t newHeight) {
    return width > 0 && height > 0 && newWidth > 0 && newHeight > 0;
}

// In 64 bits, so that no sum of 32-bit sizes overflows.
bool croppable(std::int32_t width, std::int32_t height, std::int32_t x0, std::int32_t y0,
               std::int32_t newWidth, std::int32_t newHeight) {
    return newWidth > 0 && newHeight > 0 && x0 >= 0 && y0 >= 0 &&
           std::int64_t{x0} + newWidth <= width && std::int64_t{y0} + newHeight <= height;
}

}  // namespace

// OpenCV's pixel coordinates are image coordinates minus halfPixel: scaling the image
// coordinates by s takes an OpenCV coordinate c to (c + halfPixel) s - halfPixel.
Pinhole scaledPinhole(const Pinhole& pinhole, double scaleX, double scaleY) {
    Pinhole out = pinhole;
    PinholeIntrinsics& k = out.intrinsics;
    k.fx *= scaleX;
    k.fy *= scaleY;
    // Skew adds to the x pixel coordinate, so it follows scaleX although it multiplies the
    // normalised y.
    k.skew *= scaleX;
    // With a halfPixel of 0.5, halving an image whose cx is 319.5 gives 320 * 0.5 - 0.5 = 159.5;
    // plain scaling would give 159.75, a quarter pixel off.
    k.cx = (k.cx + halfPixel) * scaleX - halfPixel;
    k.cy = (k.cy + halfPixel) * scaleY - halfPixel;
    return out;
}

Pinhole shiftedPinhole(const Pinhole& pinhole, double x0, double y0) {
    Pinhole out = pinhole;
    // No halfPixel is needed here, because adding it before a shift and subtracting it afterwards
    // cancels out.
    out.intrinsics.cx -= x0;
    out.intrinsics.cy -= y0;
    return out;
}

ResizedCamera<Camera> resized(const Camera& camera, std::int32_t width, std::int32_t height) {
    if (!resizable(camera.width, camera.height, width, height)) return {camera, false};
    Camera out = camera;
    // One pixel of the new image spans width / newWidth of the old.
    out.u = camera.u * (static_cast<double>(camera.width) / width);
    // The cast keeps the ratio from being truncated by integer division: 480 rows resized to 320
    // give 1.5, not 1.
    out.v = camera.v * (static_cast<double>(camera.height) / height);
    out.width = width;
    out.height = height;
    // Runs last, once u, v and both sizes hold their new values.
    out.recompute();
    return {out, true};
}

ResizedCamera<Camera> cropped(const Camera& camera, std::int32_t x0, std::int32_t y0,
                              std::int32_t width, std::int32_t height) {
    if (!croppable(camera.width, camera.height, x0, y0, width, height)) return {camera, false};
    Camera out = camera;
    // The size comes before the offset here, the reverse of croppable's order.
    out.setSubWindow(width, height, x0, y0);
    return {out, true};
}

template <class LensCameraType>
requires requires(const LensCameraType& c) { c.lens(); }
ResizedCamera<LensCameraType> resized(const LensCameraType& camera, std::int32_t width,
                                      std::int32_t height) {
    if (!resizable(camera.width(), camera.height(), width, height)) return {camera, false};
    // These ratios are new over old, the inverse of those for Camera, because focal lengths in
    // pixels grow with the image.
    const Pinhole p = scaledPinhole(camera.pinhole(), static_cast<double>(width) / camera.width(),
                                    static_cast<double>(height) / camera.height());
    return {LensCameraType(p, camera.lens(), width, height), true};
}

template <class LensCameraType>
requires requires(const LensCameraType& c) { c.lens(); }
ResizedCamera<LensCameraType> cropped(const LensCameraType& camera, std::int32_t x0,
                                      std::int32_t y0, std::int32_t width, std::int32_t height) {
    if (!croppable(camera.width(), camera.height(), x0, y0, width, height)) return {camera, false};
    const Pinhole p = shiftedPinhole(camera.pinhole(), x0, y0);
    return {LensCameraType(p, camera.lens(), width, height), true};
}

ResizedCamera<AnyCamera> resized(const AnyCamera& camera, std::int32_t width, std::int32_t height) {
    return std::visit(
        [&](const auto& c) {
            // Overload resolution on the alternative's type picks the Camera function or the lens
            // template.
            auto r = resized(c, width, height);
            return ResizedCamera<AnyCamera>{AnyCamera(std::move(r.camera)), r.valid};
        },
        camera);
}

ResizedCamera<AnyCamera> cropped(const AnyCamera& camera, std::int32_t x0, std::int32_t y0,
                                 std::int32_t width, std::int32_t height) {
    return std::visit(
        [&](const auto& c) {
            auto r = cropped(c, x0, y0, width, height);
            return ResizedCamera<AnyCamera>{AnyCamera(std::move(r.camera)), r.valid};
        },
        camera);
}

#define ORBITVIEW_INSTANTIATE_RESIZED(Lens, LensCameraType)                             \
    template ResizedCamera<LensCameraType> resized(const LensCameraType&, std::int32_t, \
                                                   std::int32_t);                       \
    template ResizedCamera<LensCameraType> cropped(const LensCameraType&, std::int32_t, \
                                                   std::int32_t, std::int32_t, std::int32_t);
// The templates are defined in this source file, so callers elsewhere can link only against the
// lens cameras instantiated here.
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_INSTANTIATE_RESIZED)
#undef ORBITVIEW_INSTANTIATE_RESIZED

}  // namespace orbitview
