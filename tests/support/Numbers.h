#pragma once

#include <orbitview/geometry/Vec3.h>

#include <cmath>
#include <limits>
#include <numbers>

// Values and directions the tests write often, declared once for every test file.
namespace orbitview::testing {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double pi = std::numbers::pi;

// The point at distance d from the origin, theta from the +z axis, at azimuth phi from +x.
inline Vec3 atAngle(double theta, double phi, double d) {
    return Vec3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) *
           d;
}

}  // namespace orbitview::testing
