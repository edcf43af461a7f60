#include <orbitview/camera/Camera.h>

#include <cmath>

namespace orbitview {

void Camera::setFieldOfView(std::int32_t newWidth, std::int32_t newHeight, double fovDegrees) {
    width = newWidth;
    height = newHeight;
    const double dist = eye.distance(origin);
    const double halfAngle = 0.008726646259971648 * fovDegrees;  // pi / 360 per degree
    const double pixelSize = ((std::tan(halfAngle) * dist) * 2) / newWidth;
    u = u * pixelSize;
    v = v * pixelSize;
    origin = origin - (u * (newWidth * 0.5) + v * (newHeight * 0.5));
    recompute();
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
