#pragma once

#include <gtest/gtest.h>
#include <orbitview/camera/Camera.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "support/Bits.h"

namespace orbitview::test {

using orbitview::testing::bitsOf;

using Row = std::array<double, 4>;
using Rows = std::array<Row, 4>;

inline Rows rowsOf(const Matrix4& m) {
    Rows rows;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) rows[r][c] = m.at(r, c);
    }
    return rows;
}

// worldToImage times the column (p, 1): (xh, yh, zh, wh).
inline Row transform(const Matrix4& m, const Vec3& p) {
    Row h;
    for (int r = 0; r < 4; ++r) {
        h[r] = ((m.at(r, 0) * p.x + m.at(r, 1) * p.y) + m.at(r, 2) * p.z) + m.at(r, 3);
    }
    return h;
}

struct ImagePoint {
    double x, y, depthRatio, wh;  // x = xh / wh, y = yh / wh, depthRatio = zh / wh
};

inline ImagePoint imageOf(const Camera& camera, const Vec3& p) {
    const Row h = transform(camera.worldToImage, p);
    return {h[0] / h[3], h[1] / h[3], h[2] / h[3], h[3]};
}

// The same double, except that +0 and -0 count as equal.
inline bool sameValue(double a, double b) { return a == b || bitsOf(a) == bitsOf(b); }

// Equal up to a few units of rounding at the magnitude of the larger of expected and scale.
inline bool closeTo(double actual, double expected, double scale = 0.0) {
    const double magnitude = std::fmax(std::fabs(expected), scale);
    return std::fabs(actual - expected) <= 4.0 * 0x1p-52 * magnitude;
}

inline void expectSameBits(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_EQ(bitsOf(a.x), bitsOf(b.x)) << what << ".x " << a.x << " vs " << b.x;
    EXPECT_EQ(bitsOf(a.y), bitsOf(b.y)) << what << ".y " << a.y << " vs " << b.y;
    EXPECT_EQ(bitsOf(a.z), bitsOf(b.z)) << what << ".z " << a.z << " vs " << b.z;
}

inline void expectSameBits(const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bitsOf(a.elements[i]), bitsOf(b.elements[i])) << "element " << i;
    }
}

inline void expectSameBits(const Camera& a, const Camera& b) {
    expectSameBits(a.eye, b.eye, "eye");
    expectSameBits(a.origin, b.origin, "origin");
    expectSameBits(a.u, b.u, "u");
    expectSameBits(a.v, b.v, "v");
    expectSameBits(a.w, b.w, "w");
    expectSameBits(a.worldToImage, b.worldToImage);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.perspective, b.perspective);
}

}  // namespace orbitview::test
