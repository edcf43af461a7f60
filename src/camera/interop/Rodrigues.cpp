#include <orbitview/camera/interop/Pinhole.h>

#include <cmath>

namespace orbitview {

Matrix3 rotationFromRodrigues(const Vec3& rotationVector) {
    // R = cos(a) I + (1 - cos(a)) / a^2 r r^T + sin(a) / a [r]x, with 1 - cos(a) taken as
    // 2 sin^2(a / 2) so that small angles keep their precision; a = 0 gives the limits.
    const double angle = rotationVector.length();
    double c = 1.0;
    double sinc = 1.0;
    double b = 0.5;
    if (angle > 0.0) {
        c = std::cos(angle);
        sinc = std::sin(angle) / angle;
        const double halfSinc = std::sin(0.5 * angle) / angle;
        b = 2.0 * (halfSinc * halfSinc);
    }
    const double x = rotationVector.x, y = rotationVector.y, z = rotationVector.z;
    const double bx = b * x, by = b * y, bz = b * z;
    const double sx = sinc * x, sy = sinc * y, sz = sinc * z;
    return {c + bx * x,  bx * y - sz, bx * z + sy,  //
            bx * y + sz, c + by * y,  by * z - sx,  //
            bx * z - sy, by * z + sx, c + bz * z};
}

namespace {

// Components and sines this small are rounding noise of the matrix elements.
constexpr double noise = 0x1p-50;

// The sign that makes the first component above noise positive.
double canonicalSign(const Vec3& axis) {
    if (std::fabs(axis.x) > noise) return axis.x > 0.0 ? 1.0 : -1.0;
    if (std::fabs(axis.y) > noise) return axis.y > 0.0 ? 1.0 : -1.0;
    return axis.z < 0.0 ? -1.0 : 1.0;
}

// The unit axis of a rotation by more than about 2 pi / 3, from the symmetric part
// (R + R^T) / 2 - cos(a) I = (1 - cos(a)) k k^T, through its largest column.
Vec3 axisOfLargeRotation(const Matrix3& r, double c, const Vec3& sinAxis) {
    const double b01 = 0.5 * (r[1] + r[3]);
    const double b02 = 0.5 * (r[2] + r[6]);
    const double b12 = 0.5 * (r[5] + r[7]);
    const Vec3 diagonal(r[0] - c, r[4] - c, r[8] - c);
    Vec3 column(diagonal.x, b01, b02);
    if (diagonal.y > diagonal.x && diagonal.y >= diagonal.z) column = Vec3(b01, diagonal.y, b12);
    if (diagonal.z > diagonal.x && diagonal.z > diagonal.y) column = Vec3(b02, b12, diagonal.z);
    const Vec3 axis = column.normalized();
    // At pi, where the sine is lost in rounding, both signs are the same rotation.
    const double along = axis.dot(sinAxis);
    if (std::fabs(along) <= noise) return axis * canonicalSign(axis);
    return along < 0.0 ? axis * -1.0 : axis;
}

}  // namespace

Vec3 rodriguesFromRotation(const Matrix3& rotation) {
    const Matrix3& r = rotation;
    const double c = (((r[0] + r[4]) + r[8]) - 1.0) * 0.5;
    // sin(a) times the unit axis, from the antisymmetric part.
    const Vec3 sinAxis = Vec3(r[7] - r[5], r[2] - r[6], r[3] - r[1]) * 0.5;
    const double s = sinAxis.length();
    const double angle = std::atan2(s, c);
    if (c > -0.5) {
        // Away from pi the antisymmetric part is accurate, and exact near 0.
        return s > 0.0 ? sinAxis * (angle / s) : sinAxis;
    }
    return axisOfLargeRotation(r, c, sinAxis) * angle;
}

}  // namespace orbitview
