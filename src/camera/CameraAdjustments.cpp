#include <orbitview/camera/Camera.h>
#include <orbitview/camera/FieldOfView.h>

#include <cmath>

namespace orbitview {

namespace {

// Sets the image size and scales u and v so that fovDegrees spans spannedPixels
// of the image as seen from eye, centring the image on the current origin: the
// arithmetic of both the horizontal and the vertical field of view.
void scaleToFieldOfView(Camera& camera, std::int32_t newWidth, std::int32_t newHeight,
                        double fovDegrees, std::int32_t spannedPixels) {
    camera.width = newWidth;
    camera.height = newHeight;
    const double dist = camera.eye.distance(camera.origin);
    const double halfAngle = 0.008726646259971648 * fovDegrees;  // pi / 360 per degree
    const double pixelSize = ((std::tan(halfAngle) * dist) * 2) / spannedPixels;
    camera.u = camera.u * pixelSize;
    camera.v = camera.v * pixelSize;
    camera.origin = camera.origin - (camera.u * (newWidth * 0.5) + camera.v * (newHeight * 0.5));
    camera.recompute();
}

}  // namespace

void Camera::setFieldOfView(std::int32_t newWidth, std::int32_t newHeight, double fovDegrees) {
    scaleToFieldOfView(*this, newWidth, newHeight, fovDegrees, newWidth);
}

void setVerticalFieldOfView(Camera& camera, std::int32_t newWidth, std::int32_t newHeight,
                            double fovDegrees) {
    scaleToFieldOfView(camera, newWidth, newHeight, fovDegrees, newHeight);
}

void Camera::setFieldOfViewFlipped(std::int32_t newWidth, std::int32_t newHeight,
                                   double fovDegrees) {
    setFieldOfView(newWidth, newHeight, fovDegrees);
    flipVertical();
}

void Camera::flipVertical() {
    origin = origin + v * static_cast<double>(height);
    v = v * (-1.0);
    recompute();
}

void Camera::setSubWindow(std::int32_t newWidth, std::int32_t newHeight, std::int32_t x0,
                          std::int32_t y0) {
    origin = origin + (u * static_cast<double>(x0) + v * static_cast<double>(y0));
    width = newWidth;
    height = newHeight;
    recompute();
}

void Camera::makeOrthographic() {
    perspective = false;
    recompute();
}

}  // namespace orbitview
