#pragma once

#include <orbitview/geometry/Vec3.h>

namespace orbitview {

// The orientation of an orbiting eye: right, up and back (from the target
// toward the eye), kept orthonormal and right-handed by rotate().
struct OrbitFrame {
    Vec3 axes[3];

    OrbitFrame() {
        axes[0] = Vec3(1, 0, 0);
        axes[1] = Vec3(0, 1, 0);
        axes[2] = Vec3(0, 0, 1);
    }

    Vec3& right() { return axes[0]; }
    Vec3& up() { return axes[1]; }
    Vec3& back() { return axes[2]; }
    const Vec3& right() const { return axes[0]; }
    const Vec3& up() const { return axes[1]; }
    const Vec3& back() const { return axes[2]; }

    // Tilts right toward back by a and up toward back by b, then rebuilds the
    // whole frame from right and up, so rounding errors never accumulate.
    void rotate(double a, double b) {
        right() += a * back();
        up() += b * back();
        orthogonalize();
        normalize();
    }

    void orthogonalize() {
        back() = right().cross(up());
        up() = back().cross(right());
    }

    void normalize() {
        right() = right().normalized();
        up() = up().normalized();
        back() = back().normalized();
    }
};

}  // namespace orbitview
