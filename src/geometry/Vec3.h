#pragma once

#include <orbitview/geometry/FloatingPoint.h>

#include <cmath>
#include <limits>

namespace orbitview {

// A point or a direction in world space. Every operation rounds each product
// and sum to double on its own, and three-term sums run x, y, z from the left,
// so results are bit-identical wherever the library is compiled.
struct Vec3 {
    double x, y, z;

    // Does no work: arrays and members are assigned before they are read.
    Vec3() = default;
    constexpr Vec3(double x, double y, double z) : x(x), y(y), z(z) {}

    constexpr Vec3 operator+(const Vec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr Vec3 operator-(const Vec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr Vec3 operator*(double s) const { return {s * x, s * y, s * z}; }

    // Multiplies by the reciprocal rounded once, so (3, 0, 4) / 5 has x = 0.6000000000000001.
    constexpr Vec3 operator/(const double& s) const {
        const double r = 1.0 / s;
        return {r * x, r * y, r * z};
    }

    constexpr void operator+=(const Vec3& b) {
        x = x + b.x;
        y = y + b.y;
        z = z + b.z;
    }
    constexpr void operator-=(const Vec3& b) {
        x = x - b.x;
        y = y - b.y;
        z = z - b.z;
    }
    constexpr void operator*=(double s) {
        x = s * x;
        y = s * y;
        z = s * z;
    }

    constexpr double dot(const Vec3& b) const { return (x * b.x + y * b.y) + z * b.z; }

    // Right-handed: (1, 0, 0).cross((0, 1, 0)) is (0, 0, 1).
    constexpr Vec3 cross(const Vec3& b) const {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }

    constexpr double squaredLength() const { return (x * x + y * y) + z * z; }
    double length() const { return std::sqrt(squaredLength()); }

    constexpr double squaredDistance(const Vec3& b) const {
        const double dx = x - b.x;
        const double dy = y - b.y;
        const double dz = z - b.z;
        return (dx * dx + dy * dy) + dz * dz;
    }
    double distance(const Vec3& b) const { return std::sqrt(squaredDistance(b)); }

    // The zero vector gives (NaN, NaN, NaN); nothing is reported. Each NaN is
    // the one positive quiet NaN: the one that 0 times infinity makes has its
    // sign bit set on x86 at run time, and not where a compiler folds it.
    Vec3 normalized() const {
        const Vec3 unit = *this / length();
        return {canonicalNaN(unit.x), canonicalNaN(unit.y), canonicalNaN(unit.z)};
    }

  private:
    static double canonicalNaN(double value) {
        return value == value ? value : std::numeric_limits<double>::quiet_NaN();
    }
};

constexpr Vec3 operator*(double s, const Vec3& v) { return {s * v.x, s * v.y, s * v.z}; }

// No component is infinite or NaN.
inline bool isFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace orbitview
