#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>

namespace orbitview {

// The cameras of an image resized or cropped: a world point projects into the new image where
// resizing or cropping the old image puts its pixel. In image coordinates (PixelConvention.h:
// the image is 0..width by 0..height) resizing a width by height image to newWidth by
// newHeight is x' = x newWidth / width, y' = y newHeight / height, and a crop whose top-left
// corner is pixel (x0, y0) is x' = x - x0, y' = y - y0. The lens keeps its parameters, which
// live in normalised coordinates; only K and the image size change.

// The pinhole whose image coordinates are the given pinhole's times (scaleX, scaleY): fx and
// skew scale with x, fy with y, and the principal point, in OpenCV's pixel coordinates, maps
// as their image coordinates do.
Pinhole scaledPinhole(const Pinhole& pinhole, double scaleX, double scaleY);
// The pinhole whose image coordinates are the given pinhole's minus (x0, y0).
Pinhole shiftedPinhole(const Pinhole& pinhole, double x0, double y0);

// A resized or cropped camera. valid is false for a new size that is not positive, a camera
// whose size is not (the look-at camera's -1), or a crop that is empty or not inside the
// image (x0 or y0 negative, or x0 + width or y0 + height past the image's edge); the camera is
// then the given one, unchanged. Nothing is thrown.
template <class CameraType>
struct ResizedCamera {
    CameraType camera;
    bool valid;
};

// The camera of the image resized to width by height pixels, central or parallel.
ResizedCamera<Camera> resized(const Camera& camera, std::int32_t width, std::int32_t height);
// The camera of the crop of width by height pixels whose top-left pixel is (x0, y0).
ResizedCamera<Camera> cropped(const Camera& camera, std::int32_t x0, std::int32_t y0,
                              std::int32_t width, std::int32_t height);

// A camera with a lens, of the list (Lenses.h).
template <class LensCameraType>
requires requires(const LensCameraType& c) { c.lens(); }
ResizedCamera<LensCameraType> resized(const LensCameraType& camera, std::int32_t width,
                                      std::int32_t height);
template <class LensCameraType>
requires requires(const LensCameraType& c) { c.lens(); }
ResizedCamera<LensCameraType> cropped(const LensCameraType& camera, std::int32_t x0,
                                      std::int32_t y0, std::int32_t width, std::int32_t height);

// The same for any camera of the library, of the same alternative.
ResizedCamera<AnyCamera> resized(const AnyCamera& camera, std::int32_t width, std::int32_t height);
ResizedCamera<AnyCamera> cropped(const AnyCamera& camera, std::int32_t x0, std::int32_t y0,
                                 std::int32_t width, std::int32_t height);

}  // namespace orbitview
