/*
 * Derives clipping data from worldToImage: planes through the image edges and an OpenGL projection
 * matrix. Both combine its rows linearly with row 3, which turns limits on xh / wh into
 * expressions without a division.
 */
#include <orbitview/camera/Camera.h>

#include <cstdint>

namespace orbitview {

namespace {

Vec3 rowXyz(const Matrix4& m, int row) { return Vec3(m.at(row, 0), m.at(row, 1), m.at(row, 2)); }

}  // namespace

Plane Camera::borderPlane(std::int32_t side) const {
    // The size is negated as an integer, widened so that INT32_MIN cannot overflow.
    // Negating the double instead would turn a size of 0 into -0.0 and flip zero signs.
    int row = 0;
    double sign = 1.0;
    double offset = 0.0;
    switch (side) {
        case 1:
            sign = -1.0;
            offset = static_cast<double>(-static_cast<std::int64_t>(width));
            break;
        case 2:
            row = 1;
            break;
        case 3:
            row = 1;
            sign = -1.0;
            offset = static_cast<double>(-static_cast<std::int64_t>(height));
            break;
        default:
            break;
    }
    const Matrix4& m = worldToImage;
    Plane plane;
    // For side 1 this is width * wh - xh: with width 640, xh = 1200 and wh = 2 it gives 80, so x =
    // 600 is inside.
    plane.normal = sign * rowXyz(m, row) - offset * rowXyz(m, 3);
    plane.d = (sign * m.at(row, 3)) - (offset * m.at(3, 3));
    return plane;
}

void Camera::toGLProjection(double out[16], double zNear, double zFar) const {
    Matrix4 g = worldToImage;
    g.scaleRow(0, 2.0 / static_cast<double>(width));
    g.scaleRow(1, 2.0 / static_cast<double>(height));
    // Subtracting wh after the scaling maps x from 0..width to -1..1.
    g.addScaledRow(3, -1.0, 0);
    g.addScaledRow(3, -1.0, 1);
    const double depthOffset = ((-2.0 * zNear) * zFar) / (zFar - zNear);
    const double depthScale = (zNear + zFar) / (zFar - zNear);
    g.at(2, 2) = 0.0;
    g.at(2, 3) = depthOffset;
    // Clip z becomes depthScale * wh + depthOffset under central projection. For zNear 1 and zFar
    // 3 that is 2 * wh - 3, giving -1 at wh = 1 and 3 / 3 = 1 at wh = 3.
    g.addScaledRow(3, depthScale, 2);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            out[4 * col + row] = g.at(row, col);
        }
    }
}

}  // namespace orbitview
