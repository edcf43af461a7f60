#include <orbitview/camera/jacobian/detail/Dual.h>
#include <orbitview/camera/jacobian/detail/PoseDerivatives.h>

#include <array>
#include <cmath>

namespace orbitview::detail {

namespace {

using D = Dual<3>;

// R(r) = cos(t) I + b r r^T + a [r]x with t = |r|, a = sin(t) / t and b = (1 - cos(t)) / t^2,
// taken as 2 (sin(t / 2) / t)^2 so that nothing cancels for small t; below 1e-30, where the
// second-order terms vanish against the first, I + [r]x.
std::array<D, 9> rotationOf(const Vec3& rotationVector) {
    const D r[3] = {variable<3>(rotationVector.x, 0), variable<3>(rotationVector.y, 1),
                    variable<3>(rotationVector.z, 2)};
    const D t = DualMath<3>::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    D c = constant<3>(1.0), a = constant<3>(1.0), b = constant<3>(0.0);
    if (t.v >= 1e-30) {
        c = cos(t);
        a = sin(t) / t;
        const D h = sin(0.5 * t) / t;
        b = 2.0 * (h * h);
    }
    std::array<D, 9> m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[3 * i + j] = b * (r[i] * r[j]);
        m[4 * i] = m[4 * i] + c;
    }
    m[1] = m[1] - a * r[2];
    m[2] = m[2] + a * r[1];
    m[3] = m[3] + a * r[2];
    m[5] = m[5] - a * r[0];
    m[6] = m[6] - a * r[1];
    m[7] = m[7] + a * r[0];
    return m;
}

}  // namespace

PoseDerivatives poseDerivativesOf(const Pinhole& pinhole) {
    PoseDerivatives p{pinhole.intrinsics, pinhole.rotation, pinhole.translation, {}};
    const std::array<D, 9> m = rotationOf(rodriguesFromRotation(pinhole.rotation));
    for (int i = 0; i < 3; ++i) {
        for (int e = 0; e < 9; ++e) p.dRotation[i][e] = m[e].d[i];
    }
    return p;
}

}  // namespace orbitview::detail
