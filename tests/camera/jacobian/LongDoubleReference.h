#pragma once

#include <orbitview/camera/jacobian/PixelJacobians.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/SensorTilt.h>

#include <array>
#include <cmath>
#include <span>
#include <vector>

// The pixel of a camera in long double, from the lens's own forward arithmetic run over long
// doubles (with the C library's atan2 and hypot where a lens asks its math type for them), a
// rotation matrix made from the rotation vector in long double, and K: the function whose
// central differences the Jacobians are held to.
namespace orbitview::testing {

using Real = long double;

struct LongDoubleMath {
    using V = long double;
    static V splat(double value) { return value; }
    static V sqrt(V value) { return std::sqrt(value); }
    static V abs(V value) { return std::fabs(value); }
    static bool signBit(V value) { return std::signbit(value); }
    static bool any(bool mask) { return mask; }
    static V select(bool mask, V a, V b) { return mask ? a : b; }
    static V atan2(V y, V x) { return std::atan2(y, x); }
    static V norm(V x, V y) { return std::hypot(x, y); }
};

// The inputs of the pixel: the world point, the pose (rvec, tvec) and the camera's parameters.
struct PixelInputs {
    std::array<Real, 3> world;
    std::array<Real, 6> pose;
    std::vector<double> parameters;  // doubles: the lens is made from them
};

inline std::array<Real, 9> rotationOf(const std::array<Real, 6>& pose) {
    const Real x = pose[0], y = pose[1], z = pose[2];
    const Real t = std::sqrt(x * x + y * y + z * z);
    const Real c = std::cos(t), s = t > 0 ? std::sin(t) / t : 1.0L;
    const Real b = t > 0 ? (1.0L - c) / (t * t) : 0.5L;
    return {c + b * x * x,     b * x * y - s * z, b * x * z + s * y,
            b * x * y + s * z, c + b * y * y,     b * y * z - s * x,
            b * x * z - s * y, b * y * z + s * x, c + b * z * z};
}

template <class Lens>
void referenceLens(const Lens& lens, Real x, Real y, Real z, Real& xd, Real& yd) {
    if constexpr (requires { Lens::template forwardOver<LongDoubleMath>(lens, x, y, z, xd, yd); }) {
        Lens::template forwardOver<LongDoubleMath>(lens, x, y, z, xd, yd);
    } else {
        lens.template forward<LongDoubleMath>(x, y, z, xd, yd);
    }
}
// The sensor's tilt made in long double too, always applied (the identity without a tilt).
struct LongDoubleDistortion {
    DistortionCoefficients c;
    detail::Matrix3Of<Real> tilt;
    bool tilted;
};
inline void referenceLens(const Distortion& lens, Real x, Real y, Real z, Real& xd, Real& yd) {
    const DistortionCoefficients& c = lens.coefficients();
    const LongDoubleDistortion terms{c, detail::sensorTilt<Real>(c.tauX, c.tauY), true};
    detail::distortionProject<LongDoubleMath>(terms, x, y, z, xd, yd);
}
inline void referenceLens(const Fisheye& lens, Real x, Real y, Real z, Real& xd, Real& yd) {
    detail::fisheyeProject<LongDoubleMath>(lens.coefficients(), x, y, z, xd, yd);
}

// The camera-frame point, then (xd, yd) of the camera's lens (X / Z without one), then K of
// in.parameters (the camera's lens is made from the rest of them).
template <class CameraType>
std::array<Real, 2> referencePixel(const CameraType& changed, const PixelInputs& in) {
    const std::array<Real, 9> r = rotationOf(in.pose);
    const auto& w = in.world;
    Real p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = r[3 * i] * w[0] + r[3 * i + 1] * w[1] + r[3 * i + 2] * w[2] + in.pose[3 + i];
    Real xd, yd;
    if constexpr (requires { changed.lens(); }) {
        referenceLens(changed.lens(), p[0], p[1], p[2], xd, yd);
    } else {
        xd = p[0] / p[2];
        yd = p[1] / p[2];
    }
    const auto& k = in.parameters;  // fx, fy, cx, cy, skew
    return {k[0] * xd + k[4] * yd + k[2] + 0.5L, k[1] * yd + k[3] + 0.5L};
}

}  // namespace orbitview::testing
