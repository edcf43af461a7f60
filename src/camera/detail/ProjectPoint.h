#pragma once

#include <orbitview/camera/ImagePoint.h>
#include <orbitview/geometry/Matrix4.h>
#include <orbitview/geometry/Vec3.h>

#include <limits>

namespace orbitview::detail {

// Which payload a NaN result carries when two NaNs meet is left open by IEEE
// 754, and compilers order the operands of a product or sum as they see fit,
// differently in vector and scalar code. Every NaN result is therefore made
// the one positive quiet NaN, so that all results agree bit for bit.
[[gnu::always_inline]] inline double canonicalNaN(double value) {
    return value == value ? value : std::numeric_limits<double>::quiet_NaN();
}

// The one definition of the projection arithmetic, shared by the single-point
// and the batch forms so that they agree bit for bit. Each row runs left to
// right over the columns, every product rounded on its own; the fourth column
// meets the constant 1, so it is added as it stands.
[[gnu::always_inline]] inline ImagePoint projectWithRows(const Matrix4& rows, const Vec3& p) {
    const double* m = rows.elements;
    const double xh = ((m[0] * p.x + m[1] * p.y) + m[2] * p.z) + m[3];
    const double yh = ((m[4] * p.x + m[5] * p.y) + m[6] * p.z) + m[7];
    const double zh = ((m[8] * p.x + m[9] * p.y) + m[10] * p.z) + m[11];
    const double wh = ((m[12] * p.x + m[13] * p.y) + m[14] * p.z) + m[15];
    return ImagePoint{canonicalNaN(xh / wh), canonicalNaN(yh / wh), canonicalNaN(wh),
                      canonicalNaN(zh / wh)};
}

}  // namespace orbitview::detail
