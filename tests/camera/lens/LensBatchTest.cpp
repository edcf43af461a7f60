/*
 * Checks the vectorised projection of the lens cameras against their one-point `project`, which
 * serves as the reference for each comparison. Small factories build cameras that reach particular
 * branches of the lens arithmetic, and one shared list of points mixes special values with
 * ordinary ones. Templates then run each camera either through the builds directly, one per
 * instruction set, or through the public batch call that takes spans. Output buffers start at
 * -7.0, so an entry the batch failed to write shows up as a mismatch. Several tests pick cameras
 * by index or with `back()`, so the order inside the factories is part of the contract.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/lens/Division.h>
#include <orbitview/camera/lens/Equirectangular.h>
#include <orbitview/camera/lens/Eucm.h>
#include <orbitview/camera/lens/FisheyeCamera.h>
#include <orbitview/camera/lens/Fov.h>
#include <orbitview/camera/lens/RadTanThinPrismFisheye.h>
#include <orbitview/camera/lens/ThinPrismFisheye.h>
#include <orbitview/camera/lens/detail/LensBatch.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "camera/projection/BitEquality.h"
#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using testing::sameBits;

using orbitview::testing::inf;
using orbitview::testing::nan;
// A NaN with its sign bit set, its quiet bit clear and extra low bits. An operation on it can
// yield different bits from one on the plain `nan`, so it can expose a build that handles its
// operands differently from the single-point path.
const double nanWithPayload = std::bit_cast<double>(std::uint64_t{0xfff4000000000123});

// Points that reach every special case of the lens arithmetic. The cameras below sit at the
// origin looking along +z, so these are also their camera-frame points.
struct EdgeCase {
    const char* name;
    Vec3 point;
};

// Several rows aim at intermediate results rather than at the answer. Squaring 1e300 gives
// infinity and squaring 1e-300 gives zero, although x / z is still an ordinary number in both
// rows; 1e-310 and 5e-324 are below the smallest normal double, so a build that flushed subnormals
// to zero would differ here.
const EdgeCase edgeCases[] = {
    {"ordinary", Vec3(0.3, -0.2, 2.0)},
    {"on the axis", Vec3(0.0, 0.0, 2.0)},
    {"on the axis, negative zeros", Vec3(-0.0, -0.0, 2.0)},
    {"on the axis, subnormal depth", Vec3(0.0, 0.0, 1e-310)},
    {"on the axis, infinitely far", Vec3(0.0, 0.0, inf)},
    {"on the axis behind", Vec3(0.0, 0.0, -2.0)},
    {"the eye", Vec3(0.0, 0.0, 0.0)},
    {"on the eye's plane", Vec3(1.0, 2.0, 0.0)},
    {"on the eye's plane, negative zero", Vec3(1.0, 2.0, -0.0)},
    {"past 90 degrees", Vec3(1.0, 2.0, -0.5)},
    {"straight behind, off the axis", Vec3(1e-9, 0.0, -1.0)},
    {"far out of view", Vec3(40.0, -30.0, 1.0)},
    {"sum of squares overflows", Vec3(1e300, -1e300, 1.0)},
    {"sum of squares underflows", Vec3(1e-300, 3e-310, 1e-300)},
    {"subnormal", Vec3(5e-324, -5e-324, 1.0)},
    {"huge depth", Vec3(1.0, 1.0, 1e308)},
    {"infinite x", Vec3(inf, 0.5, 1.0)},
    {"infinite depth", Vec3(0.5, 0.5, -inf)},
    {"NaN", Vec3(nan, 0.5, 1.0)},
    {"NaN with a payload in depth", Vec3(0.5, 0.5, nanWithPayload)},
};

// With the default arguments the pose is the identity, so a world point is its own camera-frame
// point and an edge case reaches the lens unchanged. Given a rotation and translation, the same
// points are moved first and arrive at the lens as different values.
Pinhole pinholeAt(const PinholeIntrinsics& k, const Vec3& rotation = Vec3(0.0, 0.0, 0.0),
                  const Vec3& translation = Vec3(0.0, 0.0, 0.0)) {
    return Pinhole{k, rotationFromRodrigues(rotation), translation};
}

// The focal lengths differ and the skew is not zero, so swapping fx with fy or dropping the skew
// term changes the pixel. With zero skew, x would not depend on the distorted y at all.
const PinholeIntrinsics skewed{600.0, 590.0, 320.5, 240.5, 1.5};

// Later tests take entries 0, 2 and 4 by position: the full model, the rotated camera and the
// four-coefficient one. Add new cameras at the end, or those tests will silently check a different
// lens.
std::vector<std::pair<std::string, DistortedPinhole>> distortedCameras() {
    // Twelve values in OpenCV's order: k1, k2, p1, p2, k3, then the rational k4 to k6, then the
    // thin prism s1 to s4. None is zero, so no term can be left out for this lens.
    const Distortion full = Distortion::fromOpenCV(std::vector<double>{
        -0.28, 0.07, 0.0008, -0.0005, -0.004, 0.02, 0.01, 0.001, 0.002, -0.001, 0.001, 0.0005});
    // Fourteen values, the last two being OpenCV's sensor tilt angles. The rational and prism
    // terms are zero here, so the tilt is exercised without them.
    const Distortion tilted = Distortion::fromOpenCV(std::vector<double>{
        -0.1, 0.01, 0.001, 0.002, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.05, -0.03});
    // The entries after the NaN one pair up the optional terms: neither, rational only, prism
    // only, and zeros of mixed sign. The last matters because -0.0 compares equal to 0.0 but has
    // different bits, so a test for zero made on the bits would choose another path. The one-value
    // vector is no valid OpenCV length, which must give the same result in the batch as for a
    // single point.
    return {
        {"rational, prism, skew", DistortedPinhole(pinholeAt(skewed), full, 640, 480)},
        {"tilted", DistortedPinhole(pinholeAt(skewed), tilted, 640, 480)},
        {"rotated", DistortedPinhole(pinholeAt(skewed, Vec3(0.1, -0.2, 0.3), Vec3(0.3, -0.1, 0.5)),
                                     full, 640, 480)},
        {"NaN coefficients",
         DistortedPinhole(pinholeAt(skewed), Distortion::fromOpenCV(std::vector<double>{0.1}), 640,
                          480)},
        // The batch leaves out the rational factor and the thin prism where their coefficients
        // are zero, of either sign.
        {"four coefficients",
         DistortedPinhole(pinholeAt(skewed),
                          Distortion::fromOpenCV(std::vector<double>{-0.28, 0.07, 0.0008, -0.0005}),
                          640, 480)},
        {"five coefficients", DistortedPinhole(pinholeAt(skewed),
                                               Distortion::fromOpenCV(std::vector<double>{
                                                   -0.28, 0.07, 0.0008, -0.0005, 0.01}),
                                               640, 480)},
        {"rational, no prism",
         DistortedPinhole(pinholeAt(skewed),
                          Distortion::fromOpenCV(std::vector<double>{-0.28, 0.07, 0.0008, -0.0005,
                                                                     -0.004, 0.02, 0.01, 0.001}),
                          640, 480)},
        {"prism, no rational", DistortedPinhole(pinholeAt(skewed),
                                                Distortion::fromOpenCV(std::vector<double>{
                                                    -0.28, 0.07, 0.0008, -0.0005, -0.004, 0.0, 0.0,
                                                    0.0, 0.002, -0.001, 0.001, 0.0005}),
                                                640, 480)},
        {"negative zeros", DistortedPinhole(pinholeAt(skewed),
                                            Distortion::fromOpenCV(std::vector<double>{
                                                -0.28, 0.07, 0.0008, -0.0005, -0.0, -0.0, 0.0, -0.0,
                                                -0.0, 0.0, -0.0, -0.0}),
                                            640, 480)},
    };
}

// Entry 0 must keep the identity pose, since the test of the eye relies on the world origin being
// the camera's centre; entry 1 is the posed camera the public and interleaved tests use.
std::vector<std::pair<std::string, FisheyeCamera>> fisheyeCameras() {
    const Fisheye lens = Fisheye::fromOpenCV(std::vector<double>{0.05, -0.01, 0.002, -0.0005});
    return {
        {"skew", FisheyeCamera(pinholeAt(skewed), lens, 640, 480)},
        {"rotated", FisheyeCamera(pinholeAt(skewed, Vec3(0.1, -0.2, 0.3), Vec3(0.3, -0.1, 0.5)),
                                  lens, 640, 480)},
        {"NaN coefficients",
         FisheyeCamera(pinholeAt(skewed), Fisheye::fromOpenCV(std::vector<double>{0.1}), 640, 480)},
    };
}

// The second camera has a NaN in just one of its eight parameters, so the builds have to carry it
// through the arithmetic exactly as the single-point code does.
std::vector<std::pair<std::string, ThinPrismFisheyeCamera>> thinPrismCameras() {
    const ThinPrismFisheye lens({0.03, -0.004, 0.01, -0.015, 0.0004, -0.00002, 0.02, -0.01});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"rotated",
         ThinPrismFisheyeCamera(pinholeAt(skewed, Vec3(0.1, -0.2, 0.3), Vec3(0.3, -0.1, 0.5)), lens,
                                640, 480)},
        {"NaN parameters",
         ThinPrismFisheyeCamera(pinholeAt(skewed), ThinPrismFisheye({0, nan, 0, 0, 0, 0, 0, 0}),
                                640, 480)},
    };
}

std::vector<std::pair<std::string, RadTanThinPrismFisheyeCamera>> radTanCameras() {
    const RadTanThinPrismFisheye lens({0.02, -0.003, 0.0004, -0.00002, 0.000001, -1e-8, 0.01,
                                       -0.015, 0.02, -0.001, -0.01, 0.002});
    return {
        {"rotated",
         RadTanThinPrismFisheyeCamera(pinholeAt(skewed, Vec3(0.1, -0.2, 0.3), Vec3(0.3, -0.1, 0.5)),
                                      lens, 640, 480)},
    };
}

// The closed-form lenses: each sign of k, the pinhole limits, the fold and parameters out of
// range.
std::vector<std::pair<std::string, DivisionCamera>> divisionCameras() {
    const Pinhole rotated = pinholeAt(skewed, Vec3(0.1, -0.2, 0.3), Vec3(0.3, -0.1, 0.5));
    std::vector<std::pair<std::string, DivisionCamera>> all;
    // Position counts here as well: entry 2, with k = -0.2, is the one swept over every count. The
    // NaN and infinite values check that unusable parameters give the same output in the batch as
    // for one point.
    for (const double k : {0.3, 0.0, -0.2, nan, inf}) {
        all.push_back(
            {"k " + std::to_string(k), DivisionCamera(pinholeAt(skewed), Division({k}), 640, 480)});
    }
    // Appended last because the interleaved and public batch tests reach the posed camera through
    // `back()`.
    all.push_back({"rotated", DivisionCamera(rotated, Division({-0.1}), 640, 480)});
    return all;
}

std::vector<std::pair<std::string, EucmCamera>> eucmCameras() {
    const Pinhole rotated = pinholeAt(skewed, Vec3(0.1, -0.2, 0.3), Vec3(0.3, -0.1, 0.5));
    // With alpha 0 the model's denominator reduces to the depth alone, which is the pinhole limit.
    // The last two rows are out of range: alpha 1.5 is above 1 and beta -1.0 is negative.
    const std::array<double, 2> parameters[] = {{0.7, 1.2}, {0.4, 0.9}, {0.5, 1.0}, {0.0, 1.0},
                                                {1.0, 1.0}, {1.5, 1.0}, {0.5, -1.0}};
    std::vector<std::pair<std::string, EucmCamera>> all;
    for (const auto& p : parameters) {
        all.push_back({"alpha " + std::to_string(p[0]) + ", beta " + std::to_string(p[1]),
                       EucmCamera(pinholeAt(skewed), Eucm(p), 640, 480)});
    }
    // This one has to stay last too, as callers fetch it with `back()`.
    all.push_back({"rotated", EucmCamera(rotated, Eucm({0.6, 1.1}), 640, 480)});
    return all;
}

std::vector<std::pair<std::string, FovCamera>> fovCameras() {
    const Pinhole rotated = pinholeAt(skewed, Vec3(0.1, -0.2, 0.3), Vec3(0.3, -0.1, 0.5));
    std::vector<std::pair<std::string, FovCamera>> all;
    // The values close in on zero, where a formula dividing by omega needs a limit: 1e-9 is small
    // but normal, 1e-310 is subnormal. At the other end, 3.1 and 3.5 lie on either side of pi.
    for (const double omega : {1.1, -0.7, 0.0, 1e-9, 1e-310, 3.1, 3.5, nan}) {
        all.push_back({"omega " + std::to_string(omega),
                       FovCamera(pinholeAt(skewed), Fov({omega}), 640, 480)});
    }
    all.push_back({"rotated", FovCamera(rotated, Fov({0.9}), 640, 480)});
    return all;
}

std::vector<std::pair<std::string, EquirectangularCamera>> equirectangularCameras() {
    // The focal lengths make the whole sphere fill the image: 2 pi of longitude times 1200 / (2
    // pi) is 1200 pixels, and pi of latitude times 600 / pi is 600. The centre 599.5, 299.5
    // becomes 600, 300 in image coordinates, which lie half a pixel higher.
    const PinholeIntrinsics panorama{1200.0 / (2.0 * 3.141592653589793), 600.0 / 3.141592653589793,
                                     599.5, 299.5, 0.0};
    return {
        {"panorama", EquirectangularCamera(pinholeAt(panorama), Equirectangular(), 1200, 600)},
        {"rotated, skew",
         EquirectangularCamera(pinholeAt(skewed, Vec3(0.1, -0.2, 0.3), Vec3(0.3, -0.1, 0.5)),
                               Equirectangular(), 640, 480)},
    };
}

// Every edge case at every lane of a vector, among ordinary points and random coordinates.
std::vector<Vec3> pointsWithEdgeCases() {
    // The seed is fixed and the generator local, so repeated calls give the same points and a
    // failing index can be reproduced.
    testing::Random random(17);
    std::vector<Vec3> points;
    // Round r puts r random points after each edge case, so the spacing runs from 1 to 9. Round 0
    // packs the 20 cases side by side, where special values share a vector; later rounds surround
    // them with ordinary neighbours, which must not be disturbed. That makes 20 * 45 = 900 points,
    // and 1100 with the 200 below.
    for (int round = 0; round < 9; ++round) {
        for (const EdgeCase& e : edgeCases) {
            points.push_back(e.point);
            for (int i = 0; i < round; ++i) points.push_back(random.vec3(-3.0, 3.0));
        }
    }
    for (int i = 0; i < 200; ++i) {
        Vec3 p = random.vec3(-3.0, 3.0);
        const std::uint64_t pick = random.next();
        // One draw makes both choices: its remainder by 3 picks the coordinate, and the bits from
        // the eighth up pick the value. A draw of 1280 leaves remainder 2, so z, and 1280 >> 8 is
        // 5, so z becomes -0.0.
        double* coordinate = pick % 3 == 0 ? &p.x : pick % 3 == 1 ? &p.y : &p.z;
        // The index below is taken modulo 8, the length of this array, so the two must change
        // together.
        const double specials[] = {inf, -inf, nan, nanWithPayload, 0.0, -0.0, 1e-320, 1e200};
        *coordinate = specials[(pick >> 8) % 8];
        points.push_back(p);
    }
    return points;
}

// Gives the builds this processor can run, each with a name for failure messages. A wide build may
// be called only after its processor check, because executing unsupported instructions would end
// the whole test program.
std::vector<std::pair<std::string, detail::LensBatchBuild>> builds() {
    std::vector<std::pair<std::string, detail::LensBatchBuild>> all = {
        {"baseline", detail::lensBatchBaseline}};
    if (detail::processorHasAvx2()) {
        all.push_back({"avx2", detail::lensBatchAvx2});
    } else {
        // This marks the test as failed but does not stop it, so the baseline is still compared. A
        // processor without AVX-512 causes no failure; that build is just not in the list.
        ADD_FAILURE() << "this processor has no AVX2: only the baseline build is checked";
    }
    if (detail::processorHasAvx512()) all.push_back({"avx512", detail::lensBatchAvx512});
    return all;
}

// Here `build` is the name and `run` the build itself. The builds are called directly, past the
// dispatch, so that narrower ones are tested even on a processor that would select a wider one.
template <class Camera>
void expectEveryBuildMatchesSinglePoints(const std::string& name, const Camera& camera) {
    const std::vector<Vec3> points = pointsWithEdgeCases();
    for (const auto& [build, run] : builds()) {
        // Starting at each of the first 8 points puts every point at every lane.
        for (std::size_t start = 0; start < 8; ++start) {
            const std::size_t count = points.size() - start;
            std::vector<double> x(count, -7.0), y(count, -7.0);
            run.run(camera, points.data() + start, x.data(), y.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const Vec3& p = points[start + i];
                const ImagePoint single = camera.project(p);
                // The build returns only x and y, so depth and zOverW are copied from the
                // reference and cannot affect the result. A failed ASSERT leaves this function
                // only; the calling test goes on to its next camera.
                ASSERT_TRUE(sameBits({x[i], y[i], single.depth, single.zOverW}, single))
                    << name << ", " << build << ", start " << start << ", point " << i << ": "
                    << p.x << ", " << p.y << ", " << p.z;
            }
        }
    }
}

TEST(LensBatch, EveryBuildOfTheDistortedCameraMatchesSinglePointsBitForBit) {
    for (const auto& [name, camera] : distortedCameras()) {
        expectEveryBuildMatchesSinglePoints(name, camera);
    }
}

TEST(LensBatch, EveryBuildOfTheFisheyeCameraMatchesSinglePointsBitForBit) {
    for (const auto& [name, camera] : fisheyeCameras()) {
        expectEveryBuildMatchesSinglePoints(name, camera);
    }
}

TEST(LensBatch, EveryBuildOfTheEquidistantLensCamerasMatchesSinglePointsBitForBit) {
    for (const auto& [name, camera] : thinPrismCameras()) {
        expectEveryBuildMatchesSinglePoints(name, camera);
    }
    for (const auto& [name, camera] : radTanCameras()) {
        expectEveryBuildMatchesSinglePoints(name, camera);
    }
}

TEST(LensBatch, EveryBuildOfTheEquirectangularCameraMatchesSinglePointsBitForBit) {
    for (const auto& [name, camera] : equirectangularCameras()) {
        expectEveryBuildMatchesSinglePoints(name, camera);
    }
}

TEST(LensBatch, EveryBuildOfTheClosedFormLensCamerasMatchesSinglePointsBitForBit) {
    for (const auto& [name, camera] : divisionCameras()) {
        expectEveryBuildMatchesSinglePoints("division, " + name, camera);
    }
    for (const auto& [name, camera] : eucmCameras()) {
        expectEveryBuildMatchesSinglePoints("eucm, " + name, camera);
    }
    for (const auto& [name, camera] : fovCameras()) {
        expectEveryBuildMatchesSinglePoints("fov, " + name, camera);
    }
}

// Every count up to two chunks and more, and starts across a vector, so that the head
// taken one point at a time, whole chunks, the padded last chunk and the blocks after it each
// meet every lane; on every build.
template <class Camera>
void expectEveryCountMatchesSinglePoints(const std::string& name, const Camera& camera) {
    const std::vector<Vec3> points = pointsWithEdgeCases();
    std::vector<ImagePoint> single;
    // The reference is computed once, because the loops below compare about 240,000 points per
    // build: three starts, each with counts 0 to 400.
    for (const Vec3& p : points) single.push_back(camera.project(p));
    for (const auto& [build, run] : builds()) {
        // Starts 0, 3 and 6 shift the data against the vector width without the cost of trying all
        // eight. Together with a count of up to 400 they use only the first 406 points, which
        // already include many edge cases.
        for (std::size_t start = 0; start < 8; start += 3) {
            for (std::size_t count = 0; count <= 400 && start + count <= points.size(); ++count) {
                std::vector<double> x(count, -7.0), y(count, -7.0);
                run.run(camera, points.data() + start, x.data(), y.data(), count);
                for (std::size_t i = 0; i < count; ++i) {
                    const ImagePoint& s = single[start + i];
                    ASSERT_TRUE(sameBits({x[i], y[i], s.depth, s.zOverW}, s))
                        << name << ", " << build << ", start " << start << ", count " << count
                        << ", point " << i;
                }
            }
        }
    }
}

TEST(LensBatch, EveryCountAndStartMatchesSinglePointsBitForBit) {
    // One camera per lens family keeps this sweep affordable, apart from the distorted camera,
    // which appears twice: once with all its optional terms and once with four coefficients, where
    // the batch leaves terms out.
    expectEveryCountMatchesSinglePoints("distorted", distortedCameras()[0].second);
    expectEveryCountMatchesSinglePoints("four coefficients", distortedCameras()[4].second);
    expectEveryCountMatchesSinglePoints("fisheye", fisheyeCameras()[0].second);
    expectEveryCountMatchesSinglePoints("division", divisionCameras()[2].second);
    expectEveryCountMatchesSinglePoints("eucm", eucmCameras()[0].second);
    expectEveryCountMatchesSinglePoints("equirectangular", equirectangularCameras()[1].second);
}

// Through the public batch, with and without depth and zOverW, and for every count around the
// vector widths.
template <class Camera>
void expectPublicBatchMatchesSinglePoints(const Camera& camera) {
    const std::vector<Vec3> all = pointsWithEdgeCases();
    // The counts sit just below, at and just above multiples of 4 and 8, the number of doubles in
    // an AVX2 and an AVX-512 vector; 0 checks that an empty batch is accepted.
    for (std::size_t count : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 100}) {
        const std::span<const Vec3> points(all.data(), count);
        for (const bool withDepth : {false, true}) {
            std::vector<double> x(count), y(count), depth(count, -7.0), zOverW(count, -7.0);
            // An empty span means the caller does not want that output. The depth and zOverW
            // vectors then stay at -7.0, and the expected values are set to match, so x and y
            // alone decide the comparison.
            ImagePoints out{x, y, {}, {}};
            if (withDepth) out = ImagePoints{x, y, depth, zOverW};
            camera.project(points, out);
            for (std::size_t i = 0; i < count; ++i) {
                ImagePoint expected = camera.project(points[i]);
                if (!withDepth) expected.depth = expected.zOverW = -7.0;
                ASSERT_TRUE(sameBits({x[i], y[i], depth[i], zOverW[i]}, expected))
                    << count << " points, point " << i << (withDepth ? ", with depth" : "");
            }
        }
    }
}

// x and y interleaved, across more than one of the batch's chunks.
template <class Camera>
void expectInterleavedMatchesSinglePoints(const Camera& camera) {
    std::vector<Vec3> points;
    // The point list holds 1100 entries, so it is added twice, giving 2200 points.
    while (points.size() < 1500) {
        for (const Vec3& p : pointsWithEdgeCases()) points.push_back(p);
    }
    for (const bool withDepth : {false, true}) {
        // Point i occupies xy[2i] and xy[2i + 1], hence twice as many values as points.
        std::vector<double> xy(2 * points.size()), depth(points.size(), -7.0);
        camera.project(points,
                       InterleavedImagePoints{xy, withDepth ? depth : std::span<double>{}, {}});
        for (std::size_t i = 0; i < points.size(); ++i) {
            ImagePoint expected = camera.project(points[i]);
            if (!withDepth) expected.depth = -7.0;
            // No zOverW output is requested here, so both sides are set to zero to take it out of
            // the comparison.
            expected.zOverW = 0.0;
            ASSERT_TRUE(sameBits({xy[2 * i], xy[2 * i + 1], depth[i], 0.0}, expected))
                << "point " << i << (withDepth ? ", with depth" : "");
        }
    }
}

TEST(LensBatch, InterleavedMatchesSinglePoints) {
    expectInterleavedMatchesSinglePoints(distortedCameras()[2].second);
    expectInterleavedMatchesSinglePoints(fisheyeCameras()[1].second);
    expectInterleavedMatchesSinglePoints(divisionCameras().back().second);
    expectInterleavedMatchesSinglePoints(eucmCameras().back().second);
    expectInterleavedMatchesSinglePoints(fovCameras().back().second);
    expectInterleavedMatchesSinglePoints(equirectangularCameras()[1].second);
}

TEST(LensBatch, PublicBatchMatchesSinglePointsWithAndWithoutDepth) {
    expectPublicBatchMatchesSinglePoints(distortedCameras()[2].second);
    expectPublicBatchMatchesSinglePoints(fisheyeCameras()[1].second);
    expectPublicBatchMatchesSinglePoints(thinPrismCameras()[0].second);
    expectPublicBatchMatchesSinglePoints(radTanCameras()[0].second);
    expectPublicBatchMatchesSinglePoints(divisionCameras().back().second);
    expectPublicBatchMatchesSinglePoints(eucmCameras().back().second);
    expectPublicBatchMatchesSinglePoints(fovCameras().back().second);
    expectPublicBatchMatchesSinglePoints(equirectangularCameras()[0].second);
}

TEST(LensBatch, DispatchUsesTheWidestBuildTheProcessorHas) {
    // The checks go from widest to narrowest. The conditional yields one of the build objects
    // itself, not a copy, which the address comparison below depends on.
    const detail::LensBatchBuild& expected = detail::processorHasAvx512() ? detail::lensBatchAvx512
                                             : detail::processorHasAvx2()
                                                 ? detail::lensBatchAvx2
                                                 : detail::lensBatchBaseline;
    EXPECT_EQ(&detail::selectedLensBatch(), &expected);
}

// The eye itself, on the camera's plane and on the optical axis at once, has no direction:
// no image (NaN) and not in view, as a single point and at every lane of every build.
template <class Camera>
void expectTheEyeHasNoImage(const std::string& name, const Camera& camera) {
    // The sign of zero is varied because it can steer functions such as atan2 to another result,
    // yet each variant is still the eye. The camera passed in needs the identity pose: with the
    // translation of the rotated ones, the world origin would sit at (0.3, -0.1, 0.5) in the
    // camera frame and have an image.
    for (const Vec3& eye : {Vec3(0.0, 0.0, 0.0), Vec3(-0.0, -0.0, 0.0), Vec3(0.0, 0.0, -0.0)}) {
        const ImagePoint single = camera.project(eye);
        EXPECT_TRUE(std::isnan(single.x) && std::isnan(single.y)) << name << ": " << eye.z;
        EXPECT_FALSE(camera.inView(eye)) << name;
        // Nine points fill a vector of eight and leave one over, so the remainder is checked as
        // well as the full lanes.
        const std::vector<Vec3> points(9, eye);
        for (const auto& [build, run] : builds()) {
            std::vector<double> x(points.size(), -7.0), y(points.size(), -7.0);
            run.run(camera, points.data(), x.data(), y.data(), points.size());
            for (std::size_t i = 0; i < points.size(); ++i) {
                EXPECT_TRUE(std::isnan(x[i]) && std::isnan(y[i])) << name << ", " << build;
            }
        }
    }
}

TEST(LensBatch, TheEyeHasNoImage) {
    expectTheEyeHasNoImage("distorted", distortedCameras()[0].second);
    expectTheEyeHasNoImage("fisheye", fisheyeCameras()[0].second);
    // Copied out by value, since the camera belongs to a temporary list that is gone after this
    // statement. The lens is then asked directly, to show that it gives NaN without the camera
    // around it.
    const Fisheye lens = fisheyeCameras()[0].second.lens();
    const NormalisedPoint d = lens.project(Vec3(0.0, 0.0, 0.0));
    EXPECT_TRUE(std::isnan(d.x) && std::isnan(d.y));
}

// Outputs shorter than the points bound how many are projected: an interleaved xy of n
// values holds n / 2 points, and nothing past the shortest output is written.
template <class Camera>
void expectShortOutputsBoundTheCount(const std::string& name, const Camera& camera) {
    const std::vector<Vec3> points = pointsWithEdgeCases();
    constexpr std::size_t given = 12;
    for (const std::size_t xyValues : {0u, 1u, 2u, 7u, 10u, 23u, 24u}) {
        for (const std::size_t depthValues : {std::size_t{0}, std::size_t{3}, given}) {
            // The buffers are longer than the spans handed over, so a write past the end of a span
            // lands in memory the test owns and shows up as a changed -7.0.
            std::vector<double> xy(2 * given + 8, -7.0), depth(given + 8, -7.0);
            camera.project(std::span<const Vec3>(points.data(), given),
                           InterleavedImagePoints{std::span<double>(xy.data(), xyValues),
                                                  std::span<double>(depth.data(), depthValues),
                                                  {}});
            // An odd value count rounds down: 7 values hold 3 points, and the seventh must stay
            // untouched although it lies inside the span.
            std::size_t written = xyValues / 2;
            // A depth span of length zero means depth is not wanted, not a limit of zero points.
            // With 24 xy values and 3 depths the limit is min(12, 3) = 3.
            if (depthValues > 0) written = std::min(written, depthValues);
            // Goes four points beyond the input, up to xy[31], the last entry of the buffer, to
            // catch overruns.
            for (std::size_t i = 0; i < given + 4; ++i) {
                if (i < written) {
                    ImagePoint expected = camera.project(points[i]);
                    expected.zOverW = 0.0;
                    if (depthValues == 0) expected.depth = -7.0;
                    EXPECT_TRUE(sameBits({xy[2 * i], xy[2 * i + 1], depth[i], 0.0}, expected))
                        << name << ": " << xyValues << ", " << depthValues << ", point " << i;
                } else {
                    EXPECT_EQ(xy[2 * i], -7.0) << name << ": " << xyValues << ", point " << i;
                    EXPECT_EQ(xy[2 * i + 1], -7.0) << name << ": " << xyValues << ", point " << i;
                    EXPECT_EQ(depth[i], -7.0) << name << ": " << depthValues << ", point " << i;
                }
            }
        }
    }
}

TEST(LensBatch, ShortOutputsBoundTheCount) {
    expectShortOutputsBoundTheCount("distorted", distortedCameras()[0].second);
    expectShortOutputsBoundTheCount("fisheye", fisheyeCameras()[0].second);
}

}  // namespace
}  // namespace orbitview
