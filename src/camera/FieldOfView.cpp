#include <orbitview/camera/FieldOfView.h>

#include <cmath>

namespace orbitview {

void setVerticalFieldOfView(Camera& camera, std::int32_t newWidth, std::int32_t newHeight,
                            double fovDegrees) {
    camera.width = newWidth;
    camera.height = newHeight;
    const double dist = camera.eye.distance(camera.origin);
    const double halfAngle = 0.008726646259971648 * fovDegrees;  // pi / 360 per degree
    const double pixelSize = ((std::tan(halfAngle) * dist) * 2) / newHeight;
    camera.u = camera.u * pixelSize;
    camera.v = camera.v * pixelSize;
    camera.origin = camera.origin - (camera.u * (newWidth * 0.5) + camera.v * (newHeight * 0.5));
    camera.recompute();
}

}  // namespace orbitview
