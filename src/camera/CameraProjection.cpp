#include <cstring>

#include "camera/Camera.h"
#include "camera/ProjectPoint.h"

namespace orbitview {

ImagePoint Camera::project(const Vec3& point) const {
    detail::ProjectionRows rows;
    std::memcpy(rows.m, worldToImage.elements, sizeof rows.m);
    return detail::projectWithRows(rows, point);
}

}  // namespace orbitview
