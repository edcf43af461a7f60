/*
 * Projects through the stored matrix but unprojects from the camera's vectors, so no inverse is
 * needed.
 */
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/detail/ProjectPoint.h>

namespace orbitview {

ImagePoint Camera::project(const Vec3& point) const {
    return detail::projectWithRows(worldToImage, point);
}

}  // namespace orbitview

namespace orbitview {

Ray Camera::unproject(double x, double y) const {
    const Vec3 imagePoint = (origin + u * x) + v * y;
    if (perspective) {
        // Left unnormalised: eye plus this direction is the image point.
        return Ray{eye, imagePoint - eye};
    }
    return Ray{imagePoint, w * -1.0};
}

}  // namespace orbitview
