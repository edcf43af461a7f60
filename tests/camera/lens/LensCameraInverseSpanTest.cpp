// The span forms of every lens camera's undistort and unproject against its single-point forms,
// bit for bit, over every pixel of a whole image and the pixels that reach the special cases:
// the distorted camera's span forms go through the lens's batch, the others one by one.
#include <gtest/gtest.h>
#include <orbitview/camera/lens/Lenses.h>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "support/Bits.h"
#include "support/Numbers.h"

namespace orbitview {
namespace inverse_span {
namespace {

using orbitview::testing::inf;
using orbitview::testing::nan;
using orbitview::testing::sameBits;

constexpr int width = 1280, height = 960;

Pinhole posed(const PinholeIntrinsics& k) {
    return Pinhole{k, rotationFromRodrigues(Vec3(0.1, -0.2, 0.3)), Vec3(0.3, -0.1, 0.5)};
}

const PinholeIntrinsics ordinary{800.0, 790.0, 640.2, 479.7, 0.0};
const PinholeIntrinsics wide{400.0, 400.0, 640.0, 480.0, 1.5};
// The lens inverts what the infinite focal length leaves (x = 0), but no such point has a
// finite pixel: every pixel is invalid.
const PinholeIntrinsics infinite{inf, 790.0, 640.2, 479.7, 0.0};

// Every step-th pixel corner of the image and its far edges, then pixels that reach the
// special cases, an odd count so that the batch has a tail.
void pixels(int step, std::vector<double>& xs, std::vector<double>& ys) {
    for (int y = 0; y <= height; y += step) {
        for (int x = 0; x <= width; x += step) {
            xs.push_back(x);
            ys.push_back(y);
        }
    }
    const double special[][2] = {{640.2, 479.7}, {-1e6, 3e6}, {nan, 1.0},  {1.0, inf},
                                 {-inf, inf},    {1e308, 0},  {-0.0, -0.0}};
    for (const auto& p : special) {
        xs.push_back(p[0]);
        ys.push_back(p[1]);
    }
}

bool sameRay(const PixelRay& a, const PixelRay& b) {
    const Vec3* va[] = {&a.ray.origin, &a.ray.direction};
    const Vec3* vb[] = {&b.ray.origin, &b.ray.direction};
    for (int i = 0; i < 2; ++i) {
        if (!sameBits(va[i]->x, vb[i]->x) || !sameBits(va[i]->y, vb[i]->y) ||
            !sameBits(va[i]->z, vb[i]->z)) {
            return false;
        }
    }
    return a.valid == b.valid;
}

template <class Lens>
void expectSpanFormsAreTheSinglePoints(const std::string& name, const LensCamera<Lens>& camera) {
    // The distorted camera's batch at every pixel; the others, one by one, more sparsely.
    std::vector<double> xs, ys;
    pixels(std::is_same_v<Lens, Distortion> ? 1 : 4, xs, ys);
    std::vector<UndistortedPoint> undistorted(xs.size());
    std::vector<PixelRay> rays(xs.size());
    camera.undistort(xs, ys, undistorted);
    camera.unproject(xs, ys, rays);
    int differing = 0, valid = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const UndistortedPoint u = camera.undistort(xs[i], ys[i]);
        const PixelRay r = camera.unproject(xs[i], ys[i]);
        valid += u.valid;
        const bool same = sameBits(u.x, undistorted[i].x) && sameBits(u.y, undistorted[i].y) &&
                          u.valid == undistorted[i].valid && sameRay(r, rays[i]);
        if (!same && ++differing <= 3) {
            ADD_FAILURE() << name << ": pixel (" << xs[i] << ", " << ys[i] << ")";
        }
    }
    EXPECT_EQ(differing, 0) << name;
    std::printf("%s: %d of %zu pixels undistorted\n", name.c_str(), valid, xs.size());
}

TEST(LensCameraInverseSpan, EveryLensCameraGivesTheSinglePointBits) {
    const Distortion rational = Distortion::fromOpenCV(
        std::vector<double>{-0.28, 0.07, 0.0008, -0.0005, -0.004, 0.02, 0.01, 0.001});
    const Distortion folds =
        Distortion::fromOpenCV(std::vector<double>{-0.5, 0.25, 0.001, -0.002, -0.05});
    const Distortion tilted = Distortion::fromOpenCV(std::vector<double>{
        -0.1, 0.01, 0.001, 0.002, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.05, -0.03});
    expectSpanFormsAreTheSinglePoints("distortion",
                                      DistortedPinhole(posed(ordinary), rational, width, height));
    expectSpanFormsAreTheSinglePoints("distortion, folds",
                                      DistortedPinhole(posed(ordinary), folds, width, height));
    expectSpanFormsAreTheSinglePoints("distortion, tilted",
                                      DistortedPinhole(posed(ordinary), tilted, width, height));
    expectSpanFormsAreTheSinglePoints("distortion, infinite focal length",
                                      DistortedPinhole(posed(infinite), rational, width, height));
    expectSpanFormsAreTheSinglePoints(
        "distortion, NaN coefficients",
        DistortedPinhole(posed(ordinary), Distortion::fromOpenCV(std::vector<double>{0.1}), width,
                         height));
    expectSpanFormsAreTheSinglePoints(
        "fisheye",
        FisheyeCamera(posed(wide),
                      Fisheye::fromOpenCV(std::vector<double>{0.05, -0.01, 0.002, -0.0005}), width,
                      height));
    expectSpanFormsAreTheSinglePoints(
        "thin prism fisheye",
        ThinPrismFisheyeCamera(
            posed(wide),
            ThinPrismFisheye({0.03, -0.004, 0.01, -0.015, 0.0004, -0.00002, 0.02, -0.01}), width,
            height));
    expectSpanFormsAreTheSinglePoints(
        "radial-tangential thin prism fisheye",
        RadTanThinPrismFisheyeCamera(
            posed(wide),
            RadTanThinPrismFisheye({0.02, -0.003, 0.0004, -0.00002, 0.000001, -1e-8, 0.01, -0.015,
                                    0.02, -0.001, -0.01, 0.002}),
            width, height));
    expectSpanFormsAreTheSinglePoints(
        "division", DivisionCamera(posed(ordinary), Division({-0.1}), width, height));
    expectSpanFormsAreTheSinglePoints("eucm",
                                      EucmCamera(posed(wide), Eucm({0.6, 1.1}), width, height));
    expectSpanFormsAreTheSinglePoints("fov", FovCamera(posed(wide), Fov({0.9}), width, height));
    expectSpanFormsAreTheSinglePoints(
        "equirectangular",
        EquirectangularCamera(
            posed(PinholeIntrinsics{width / (2.0 * 3.141592653589793), height / 3.141592653589793,
                                    640.0, 480.0, 0.0}),
            Equirectangular(), width, height));
}

// Short outputs and inputs bound the count; nothing past it is written.
TEST(LensCameraInverseSpan, TheShortestSpanBoundsTheCount) {
    const DistortedPinhole camera(posed(ordinary), Distortion(), width, height);
    const std::vector<double> xs(700, 100.0), ys(600, 200.0);
    std::vector<UndistortedPoint> out(800, UndistortedPoint{-7.0, -7.0, false});
    camera.undistort(xs, ys, out);
    EXPECT_TRUE(out[599].valid);
    EXPECT_EQ(out[600].x, -7.0);
    std::vector<PixelRay> rays(500, PixelRay{Ray{}, false});
    camera.unproject(xs, ys, rays);
    EXPECT_TRUE(rays[499].valid);
}

}  // namespace
}  // namespace inverse_span
}  // namespace orbitview
