#include <gtest/gtest.h>
#include <orbitview/camera/jacobian/PixelJacobians.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "camera/jacobian/JacobianCameras.h"
#include "camera/jacobian/LongDoubleReference.h"

namespace orbitview {
namespace {

using testing::PixelInputs;
using testing::Real;

// Central differences (f(v + h) - f(v - h)) / 2h with Richardson's extrapolation from h and
// h / 2, whose error is of order h^4, at steps h from 2^-8 to 2^-16 of the value (or of 1e-2
// for smaller values), each a power of two so that v +- h is exact in double; the estimate
// that agrees best with the next smaller step's. Strong lenses far out have large higher
// derivatives, and some parameters (theta^12's coefficient) act a hundred thousand times
// more strongly than their size.
template <class Pixel>
std::array<Real, 2> derivative(const Pixel& pixelAt, double value) {
    constexpr int steps = 9;
    std::array<Real, 2> central[steps];
    const int top = std::ilogb(std::fmax(std::fabs(value), 1e-2)) - 8;
    for (int k = 0; k < steps; ++k) {
        const double h = std::ldexp(1.0, top - k);
        const std::array<Real, 2> up = pixelAt(value + h), down = pixelAt(value - h);
        for (int row = 0; row < 2; ++row) central[k][row] = (up[row] - down[row]) / (2.0L * h);
    }
    std::array<Real, 2> best{};
    Real bestGap = std::numeric_limits<Real>::infinity();
    std::array<Real, 2> previous{};
    for (int k = 0; k + 1 < steps; ++k) {
        std::array<Real, 2> estimate;
        for (int row = 0; row < 2; ++row) {
            estimate[row] = (4.0L * central[k + 1][row] - central[k][row]) / 3.0L;
        }
        if (k > 0) {
            const Real gap = std::fmax(std::fabs(estimate[0] - previous[0]),
                                       std::fabs(estimate[1] - previous[1]));
            if (gap < bestGap) {
                bestGap = gap;
                best = estimate;
            }
        }
        previous = estimate;
    }
    return best;
}

// Within 1e-7 of the reference relative to the larger of the entry and a millionth of the
// row's largest derivative: entries that vanish, or nearly, come out of the differences as
// rounding of the pixel.
void expectNear(const std::vector<std::array<Real, 2>>& reference, const std::array<Real, 2>& scale,
                const double* x, const double* y, const std::string& what) {
    for (int row = 0; row < 2; ++row) {
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const double got = row == 0 ? x[i] : y[i];
            const Real want = reference[i][row];
            const Real bound = 1e-7L * std::fmax(std::fabs(want), 1e-6L * scale[row]);
            EXPECT_LE(std::fabs(got - want), bound)
                << what << " row " << row << " column " << i << ": " << got << " vs "
                << static_cast<double>(want);
        }
    }
}

template <class CameraType>
void checkPoint(const CameraType& camera, const Vec3& world, const std::string& where) {
    const PixelJacobians j = projectJacobians(camera, world);
    ASSERT_TRUE(j.valid) << where;
    const auto pinhole = [&] {
        if constexpr (requires { camera.pinhole(); }) {
            return camera.pinhole();
        } else {
            return toPinhole(camera);
        }
    }();
    const Vec3 rvec = rodriguesFromRotation(pinhole.rotation);
    PixelInputs in{{world.x, world.y, world.z},
                   {rvec.x, rvec.y, rvec.z, pinhole.translation.x, pinhole.translation.y,
                    pinhole.translation.z},
                   std::vector<double>(static_cast<std::size_t>(parameterCount(camera)))};
    cameraParameters(camera, in.parameters);
    ASSERT_EQ(j.parameterCount, parameterCount(camera));

    // Every input stepped exactly (value +- a power of two): the parameters are doubles, from
    // which the lens is made.
    const auto along = [&](auto member) {
        return [&, member](double v) {
            PixelInputs changed = in;
            member(changed) = v;
            return testing::referencePixel(camera, changed);
        };
    };
    std::vector<std::array<Real, 2>> dPoint, dPose, dParams;
    for (int i = 0; i < 3; ++i) {
        const auto at = along([i](PixelInputs& p) -> Real& { return p.world[i]; });
        dPoint.push_back(derivative(at, static_cast<double>(in.world[i])));
    }
    for (int i = 0; i < 6; ++i) {
        const auto at = along([i](PixelInputs& p) -> Real& { return p.pose[i]; });
        dPose.push_back(derivative(at, static_cast<double>(in.pose[i])));
    }
    for (std::size_t i = 0; i < in.parameters.size(); ++i) {
        const auto at = [&, i](double v) {
            PixelInputs changed = in;
            changed.parameters[i] = v;
            return testing::referencePixel(withCameraParameters(camera, changed.parameters),
                                           changed);
        };
        dParams.push_back(derivative(at, in.parameters[i]));
    }
    // The largest derivative of each row, for the floor of the relative bound.
    std::array<Real, 2> scale{};
    for (const auto* block : {&dPoint, &dPose, &dParams}) {
        for (const auto& d : *block) {
            for (int row = 0; row < 2; ++row) scale[row] = std::fmax(scale[row], std::fabs(d[row]));
        }
    }
    expectNear(dPoint, scale, j.dPoint[0], j.dPoint[1], where + ", d point");
    expectNear(dPose, scale, j.dPose[0], j.dPose[1], where + ", d pose");
    expectNear(dParams, scale, j.dParams[0], j.dParams[1], where + ", d params");
    for (int i = j.parameterCount; i < maxCameraParameters; ++i) {
        EXPECT_EQ(j.dParams[0][i], 0.0);
        EXPECT_EQ(j.dParams[1][i], 0.0);
    }
}

TEST(JacobianDifferences, EveryLensOverItsValidRegion) {
    for (const testing::JacobianCase& c : testing::jacobianCases()) {
        std::visit(
            [&](const auto& camera) {
                const Pinhole pose = testing::jacobianPinhole();
                for (const Vec3& world : testing::jacobianPoints(pose, c.maxAngle)) {
                    checkPoint(camera, world,
                               c.name + " at (" + std::to_string(world.x) + ", " +
                                   std::to_string(world.y) + ", " + std::to_string(world.z) + ")");
                }
            },
            c.camera);
    }
}

// The same camera looking from the origin along +z, so that a point on the axis is exactly on
// it in the camera's frame, where the lenses' arithmetic takes its limit.
template <class CameraType>
CameraType atOrigin(const CameraType& camera) {
    if constexpr (requires { camera.pinhole(); }) {
        Pinhole p = camera.pinhole();
        p.rotation = Matrix3::identity();
        p.translation = Vec3(0.0, 0.0, 0.0);
        return CameraType(p, camera.lens(), camera.width(), camera.height());
    } else {
        Pinhole p = toPinhole(camera);
        p.rotation = Matrix3::identity();
        p.translation = Vec3(0.0, 0.0, 0.0);
        return cameraFromPinhole(p, camera.width, camera.height);
    }
}

TEST(JacobianDifferences, OnTheAxis) {
    for (const testing::JacobianCase& c : testing::jacobianCases()) {
        std::visit(
            [&](const auto& camera) {
                for (const double depth : {2.0, 0.25}) {
                    checkPoint(atOrigin(camera), Vec3(0.0, 0.0, depth),
                               c.name + " on the axis at depth " + std::to_string(depth));
                }
            },
            c.camera);
    }
}

}  // namespace
}  // namespace orbitview
