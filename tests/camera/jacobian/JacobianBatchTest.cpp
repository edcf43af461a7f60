/*
 * Holds the batch form of projectJacobians to its single-point form, and the single-point form to
 * the camera's own projection and visibility. One helper runs a list of points through each build
 * the processor supports and through the public batch call, then compares every result by its bits
 * with a point-by-point reference. Two tests feed that helper, one with a wide mix of points and
 * one with points on and near the optical axis. The last test calls only the single-point form, on
 * the same mix as the first, so what it establishes there carries over to the batches through the
 * first test's equality.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/jacobian/PixelJacobians.h>
#include <orbitview/camera/jacobian/detail/JacobianBatch.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "camera/jacobian/JacobianCameras.h"
#include "camera/projection/BitEquality.h"
#include "support/Bits.h"

namespace orbitview {
namespace {

using testing::bitsOf;
using testing::sameBits;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Every field of a against b's bits, NaN payloads and signs of zero included.
::testing::AssertionResult sameJacobians(const PixelJacobians& a, const PixelJacobians& b) {
    if (!sameBits(a.pixel, b.pixel)) return sameBits(a.pixel, b.pixel);
    if (a.valid != b.valid || a.parameterCount != b.parameterCount) {
        return ::testing::AssertionFailure() << "valid or parameterCount differ";
    }
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 3; ++i) {
            // Bits are compared because out-of-view derivatives are NaN: with plain != two
            // identical NaN results would count as different, while 0.0 and -0.0 would pass as the
            // same.
            if (bitsOf(a.dPoint[row][i]) != bitsOf(b.dPoint[row][i])) {
                return ::testing::AssertionFailure() << "dPoint[" << row << "][" << i << "]";
            }
        }
        for (int i = 0; i < 6; ++i) {
            if (bitsOf(a.dPose[row][i]) != bitsOf(b.dPose[row][i])) {
                return ::testing::AssertionFailure() << "dPose[" << row << "][" << i << "]";
            }
        }
        // Runs over all maxCameraParameters columns and not just the first parameterCount, so a
        // build that leaves something in the unused columns fails too.
        for (int i = 0; i < maxCameraParameters; ++i) {
            if (bitsOf(a.dParams[row][i]) != bitsOf(b.dParams[row][i])) {
                return ::testing::AssertionFailure() << "dParams[" << row << "][" << i << "]";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Points no lens sees or that reach the special cases (camera-frame coordinates that overflow
// among them), the valid region's points, then the first ones again: in the blocks of every
// build and in what is left after them.
std::vector<Vec3> batchPoints(const Pinhole& pose, double maxAngle) {
    // The last four lie close to the largest double, about 1.8e308, so a rotation row that weighs
    // two of them by 0.7 already reaches 2.1e308 and overflows. The signs vary so that terms which
    // cancel in one row or point add up in another. Order matters here: the first seven entries
    // are used again at the end of the list.
    const std::vector<Vec3> special{Vec3(0.0, 0.0, 0.0),
                                    Vec3(0.0, 0.0, -3.0),
                                    Vec3(1.0, 2.0, 0.0),
                                    Vec3(nan, 0.0, 1.0),
                                    Vec3(inf, 0.5, 1.0),
                                    Vec3(1e300, -1e300, 1.0),
                                    Vec3(40.0, -30.0, 1.0),
                                    Vec3(-0.3, 0.2, -4.0),
                                    Vec3(1.5e308, 1.5e308, 1.5e308),
                                    Vec3(-1.5e308, 1.5e308, 1.5e308),
                                    Vec3(1.5e308, -1.5e308, 1.5e308),
                                    Vec3(1.5e308, 1.5e308, -1.5e308)};
    std::vector<Vec3> points = special;
    for (const Vec3& p : testing::jacobianPoints(pose, maxAngle)) points.push_back(p);
    // Repeats the first seven special points, up to (40, -30, 1), and leaves out the ones near the
    // largest double. With blocks of eight at most seven points are left over, so whatever the
    // length of the middle part, the leftover consists of these points.
    points.insert(points.end(), special.begin(), special.begin() + 7);
    return points;
}

// Takes the concrete camera type, so callers holding a variant go through std::visit. The
// single-point results are computed once and serve as the reference for all the comparisons below.
template <class CameraType>
void expectEveryBuildEqualsSinglePoints(const CameraType& camera, const std::vector<Vec3>& points,
                                        const std::string& name) {
    std::vector<PixelJacobians> single;
    for (const Vec3& p : points) single.push_back(projectJacobians(camera, p));
    // The baseline runs on any processor; the other two are added only after the processor check,
    // since executing instructions it lacks would end the test program. The index in a failure
    // message is therefore a position in this list: on a processor with AVX-512 and AVX2, 0 is the
    // baseline, 1 AVX2 and 2 AVX-512.
    std::vector<const detail::JacobianBatchBuild*> builds{&detail::jacobianBatchBaseline};
    if (detail::processorHasAvx2()) builds.push_back(&detail::jacobianBatchAvx2);
    if (detail::processorHasAvx512()) builds.push_back(&detail::jacobianBatchAvx512);
    for (std::size_t b = 0; b < builds.size(); ++b) {
        // A new vector for each build, so that a result one build fails to write cannot be hidden
        // by the value an earlier build left there.
        std::vector<PixelJacobians> batch(points.size());
        builds[b]->run(camera, points.data(), batch.data(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_TRUE(sameJacobians(batch[i], single[i]))
                << name << ", build " << b << ", point " << i;
        }
    }
    // The public overload is checked as well as the builds called directly. The output is sized
    // beforehand to match the points, one result for each.
    std::vector<PixelJacobians> selected(points.size());
    projectJacobians(camera, points, selected);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_TRUE(sameJacobians(selected[i], single[i])) << name << ", point " << i;
    }
}

TEST(JacobianBatch, EveryBuildIsTheSinglePointFormBitForBit) {
    for (const testing::JacobianCase& c : testing::jacobianCases()) {
        const std::vector<Vec3> points = batchPoints(testing::jacobianPinhole(), c.maxAngle);
        std::visit(
            [&](const auto& camera) { expectEveryBuildEqualsSinglePoints(camera, points, c.name); },
            c.camera);
    }
}

// Points exactly on the optical axis, where the lenses singular there take the derivatives from
// a point moved off it, among points off it, in the blocks of every build: the camera of each
// lens at the origin looking down z.
TEST(JacobianBatch, OnTheAxisEveryBuildIsTheSinglePointForm) {
    // With the identity rotation and no translation, camera coordinates are the world coordinates,
    // so x and y stay exactly zero; a general pose would round them slightly off the axis.
    Pinhole origin = testing::jacobianPinhole();
    origin.rotation = Matrix3::identity();
    origin.translation = Vec3(0.0, 0.0, 0.0);
    std::vector<Vec3> points;
    for (int repeat = 0; repeat < 3; ++repeat) {
        // Includes both signs of zero, and a y of 1e-300 that is off the axis although its square
        // underflows to zero.
        for (const Vec3& p : {Vec3(0.0, 0.0, 2.0), Vec3(0.1, -0.2, 1.0), Vec3(-0.0, 0.0, 0.5),
                              Vec3(0.0, -0.0, 1e-3), Vec3(0.0, 0.0, -3.0), Vec3(0.0, 0.0, 0.0),
                              Vec3(0.0, 1e-300, 7.0), Vec3(0.0, 0.0, 1e200)}) {
            points.push_back(p);
        }
        // Makes the group nine points long, so a repeated point changes its place within a block:
        // the first one has indices 0, 9 and 18, which are places 0, 1 and 2 in blocks of eight.
        // The 27 points also leave three over after such blocks.
        points.push_back(Vec3(0.3, 0.2, 2.0));
    }
    for (const testing::JacobianCase& c : testing::jacobianCases()) {
        std::visit(
            [&](const auto& camera) {
                using CameraType = std::decay_t<decltype(camera)>;
                // Cameras without a lens() cannot be rebuilt at the new pose this way, so this
                // test passes over them.
                if constexpr (requires { camera.lens(); }) {
                    const CameraType moved(origin, camera.lens(), 640, 480);
                    expectEveryBuildEqualsSinglePoints(moved, points, c.name);
                }
            },
            c.camera);
    }
}

// The pixel is project's, bit for bit; out of view every derivative is NaN and the columns
// beyond the camera's parameters are zero either way.
TEST(JacobianBatch, PixelIsProjectsAndOutOfViewIsNaN) {
    for (const testing::JacobianCase& c : testing::jacobianCases()) {
        std::visit(
            [&](const auto& camera) {
                for (const Vec3& p : batchPoints(testing::jacobianPinhole(), c.maxAngle)) {
                    const PixelJacobians j = projectJacobians(camera, p);
                    EXPECT_TRUE(sameBits(j.pixel, camera.project(p))) << c.name;
                    bool inView;
                    if constexpr (requires { camera.inView(p); }) {
                        inView = camera.inView(p);
                    } else {
                        // For a camera without inView the rule is spelled out here: finite
                        // coordinates and a positive depth. The finiteness test comes first
                        // because a point such as (inf, 0.5, 1) must not count as in view whatever
                        // depth it projects to.
                        inView = isFinite(p) && camera.project(p).depth > 0.0;
                    }
                    EXPECT_EQ(j.valid, inView) << c.name;
                    // In view every derivative is finite, except where the projection's
                    // own arithmetic overflows (1e300).
                    const bool checked = !inView || std::fabs(p.x) < 1e100;
                    const std::string where = c.name + " at (" + std::to_string(p.x) + ", " +
                                              std::to_string(p.y) + ", " + std::to_string(p.z) +
                                              ")";
                    // Out of view a derivative must be NaN; in view it must be finite, which the
                    // second check adds because an infinity is not NaN and would pass the first.
                    const auto expectKind = [&](double d, const char* field, int i) {
                        if (!checked) return;
                        EXPECT_EQ(std::isnan(d), !inView) << where << " " << field << i;
                        if (inView) {
                            EXPECT_TRUE(std::isfinite(d)) << where << " " << field << i;
                        }
                    };
                    for (int row = 0; row < 2; ++row) {
                        for (int i = 0; i < 3; ++i) expectKind(j.dPoint[row][i], "dPoint", i);
                        for (int i = 0; i < 6; ++i) expectKind(j.dPose[row][i], "dPose", i);
                        for (int i = 0; i < maxCameraParameters; ++i) {
                            if (i < j.parameterCount) {
                                expectKind(j.dParams[row][i], "dParams", i);
                            } else {
                                // Comparing bits with 0 demands positive zero; a -0.0 has its sign
                                // bit set and fails.
                                EXPECT_EQ(bitsOf(j.dParams[row][i]), 0u) << where << " " << i;
                            }
                        }
                    }
                }
            },
            c.camera);
    }
}

}  // namespace
}  // namespace orbitview
