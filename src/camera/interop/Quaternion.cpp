/*
 * Converts between quaternions and row-major rotation matrices, and finds the camera centre of a
 * pose. A quaternion's length is divided out on the way to a matrix, and the way back gives unit
 * length and a fixed sign, so a round trip keeps the rotation but not necessarily the four
 * numbers. Non-finite rotation input comes out as NaN in every element, not as an error.
 */
#include <orbitview/camera/interop/Quaternion.h>

#include <cmath>
#include <limits>

namespace orbitview {

RotationMatrix rotationFromQuaternion(const Quaternion& quaternion) {
    Quaternion q = quaternion;
    double squaredNorm = (q.w * q.w + q.x * q.x) + (q.y * q.y + q.z * q.z);
    // The negated test also lets NaN in. Components of 1e-200, for example, have squares that
    // vanish to 0, but become 1 once divided by the largest.
    if (!(squaredNorm >= 0x1p-500 && squaredNorm <= 0x1p500)) {
        // Brought near unit length first, so that the squares neither overflow nor vanish.
        const double largest = std::fmax(std::fmax(std::fabs(q.w), std::fabs(q.x)),
                                         std::fmax(std::fabs(q.y), std::fabs(q.z)));
        q = {q.w / largest, q.x / largest, q.y / largest, q.z / largest};
        squaredNorm = (q.w * q.w + q.x * q.x) + (q.y * q.y + q.z * q.z);
    }
    // A zero quaternion has become 0 / 0 by now and an infinite component inf / inf, so both
    // arrive as NaN, which fails the first comparison.
    if (!(squaredNorm > 0.0) || !std::isfinite(squaredNorm)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, nan, nan, nan, nan, nan};
    }
    // With s = 2 / |q|^2 the formula of a unit quaternion holds for any length.
    const double s = 2.0 / squaredNorm;
    // For q = (1, 0, 0, 1) the squared length is 2 and s is 1, so wz = zz = 1 and the rows are (0,
    // -1, 0), (1, 0, 0), (0, 0, 1): a quarter turn about z.
    const double wx = s * (q.w * q.x), wy = s * (q.w * q.y), wz = s * (q.w * q.z);
    const double xx = s * (q.x * q.x), xy = s * (q.x * q.y), xz = s * (q.x * q.z);
    const double yy = s * (q.y * q.y), yz = s * (q.y * q.z), zz = s * (q.z * q.z);
    return {1.0 - (yy + zz), xy - wz,         xz + wy,  //
            xy + wz,         1.0 - (xx + zz), yz - wx,  //
            xz - wy,         yz + wx,         1.0 - (xx + yy)};
}

namespace {

// q and -q are the same rotation. A zero component of either sign passes the choice on to the next
// one.
Quaternion withCanonicalSign(const Quaternion& q) {
    double lead = q.w;
    if (lead == 0.0) lead = q.x;
    if (lead == 0.0) lead = q.y;
    if (lead == 0.0) lead = q.z;
    if (lead < 0.0) return {-q.w, -q.x, -q.y, -q.z};
    return q;
}

}  // namespace

Quaternion quaternionFromRotation(const RotationMatrix& rotation) {
    const RotationMatrix& r = rotation;
    const double trace = (r[0] + r[4]) + r[8];
    // 4 w^2, 4 x^2, 4 y^2, 4 z^2 of a unit quaternion; the largest is at least 1.
    const double fourW = 1.0 + trace;
    const double fourX = (1.0 + r[0]) - (r[4] + r[8]);
    const double fourY = (1.0 + r[4]) - (r[0] + r[8]);
    const double fourZ = (1.0 + r[8]) - (r[0] + r[4]);
    Quaternion q;
    if (fourW >= fourX && fourW >= fourY && fourW >= fourZ) {
        const double twoW = std::sqrt(fourW);
        // twoW is 2w, so f is 1 / (4w), and r[7] - r[5] = 4wx gives x. The other branches divide
        // by their own largest component in the same way.
        const double f = 0.5 / twoW;
        q = {0.5 * twoW, (r[7] - r[5]) * f, (r[2] - r[6]) * f, (r[3] - r[1]) * f};
    } else if (fourX >= fourY && fourX >= fourZ) {
        // A half turn about x has the diagonal (1, -1, -1): fourW is 0 and could not be divided
        // by, while fourX is 4 and gives q = (0, 1, 0, 0).
        const double twoX = std::sqrt(fourX);
        const double f = 0.5 / twoX;
        q = {(r[7] - r[5]) * f, 0.5 * twoX, (r[1] + r[3]) * f, (r[2] + r[6]) * f};
    } else if (fourY >= fourZ) {
        const double twoY = std::sqrt(fourY);
        const double f = 0.5 / twoY;
        q = {(r[2] - r[6]) * f, (r[1] + r[3]) * f, 0.5 * twoY, (r[5] + r[7]) * f};
    } else {
        const double twoZ = std::sqrt(fourZ);
        const double f = 0.5 / twoZ;
        q = {(r[3] - r[1]) * f, (r[2] + r[6]) * f, (r[5] + r[7]) * f, 0.5 * twoZ};
    }
    // Each off-diagonal element enters just one component above, so a NaN there would leave the
    // others looking valid; this makes all four NaN.
    for (double e : r) {
        if (!std::isfinite(e)) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return {nan, nan, nan, nan};
        }
    }
    return withCanonicalSign(q);
}

Vec3 cameraCentre(const RotationMatrix& rotation, const Vec3& translation) {
    const RotationMatrix& r = rotation;
    const Vec3& t = translation;
    // The centre solves R C + t = 0. The inverse of a rotation is its transpose, hence the indices
    // run down the columns; a matrix that is not orthonormal would give a wrong point.
    return Vec3(-((r[0] * t.x + r[3] * t.y) + r[6] * t.z),
                -((r[1] * t.x + r[4] * t.y) + r[7] * t.z),
                -((r[2] * t.x + r[5] * t.y) + r[8] * t.z));
}

}  // namespace orbitview
