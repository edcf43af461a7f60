/*
 * Checks that the row-mapping builds give, bit for bit, what transferPoints gives when it is asked
 * for the pixel centres. The first test pairs each lens source with targets derived from that
 * source, takes one reference per pair, and runs the baseline build plus the AVX2 and AVX-512
 * builds where the processor has them. Coordinate pairs are compared with the reference itself,
 * and float maps with its toOpenCVMaps form. The second test aims a very narrow target at the edge
 * of a lens's valid radius, where seen and unseen pixels lie side by side.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>
#include <orbitview/camera/undistort/detail/MapRows.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "camera/undistort/UndistortTestCameras.h"

namespace orbitview {
namespace {

using test::NamedCamera;

// The general map's rows for a target without a lens, in every build, against transferPoints
// at the pixel centres: the per-pixel form, one chunk of points at a time through the lens
// camera's batch.
std::vector<NamedCamera> lensSources() {
    std::vector<NamedCamera> sources;
    // Plain Camera entries are left out because the builds are run here for lens sources; the
    // visit in the test has no call for a Camera source either.
    for (NamedCamera& s : test::sourceCameras())
        if (!std::holds_alternative<Camera>(s.camera)) sources.push_back(s);
    const Pinhole p = test::testPinhole(300.0, 161.3, 118.7);
    DistortionCoefficients tilted;
    tilted.k1 = -0.1;
    tilted.s1 = 0.004;
    tilted.tauX = 0.02;
    tilted.tauY = -0.01;
    sources.push_back({"tilted", AnyCamera(DistortedPinhole(p, Distortion(tilted), 320, 240))});
    Pinhole skewed = p;
    // Skew makes a pixel's x depend on the point's y as well, so a row cannot pass with x and y
    // treated apart.
    skewed.intrinsics.skew = 3.5;
    DistortionCoefficients mild;
    mild.k1 = -0.12;
    mild.p2 = 0.001;
    sources.push_back({"skewed", AnyCamera(DistortedPinhole(skewed, Distortion(mild), 320, 240))});
    // At the world's origin: the target's camera-frame points lie at z = 1 exactly.
    const Pinhole atOrigin{p.intrinsics, Matrix3::identity(), Vec3(0.0, 0.0, 0.0)};
    sources.push_back(
        {"atOrigin", AnyCamera(DistortedPinhole(atOrigin, Distortion(mild), 320, 240))});
    // A copy of mild, so this source differs from atOrigin by k5 alone.
    DistortionCoefficients rational = mild;
    rational.k5 = 0.05;
    sources.push_back({"rationalAtOrigin",
                       AnyCamera(DistortedPinhole(atOrigin, Distortion(rational), 320, 240))});
    // With k1 alone the radius r(1 - 0.9 r^2) stops growing at r = 1/sqrt(2.7), about 0.61. Points
    // farther out would fold back into the image, so this lens has a valid radius well within
    // reach of the targets.
    DistortionCoefficients barrel;
    barrel.k1 = -0.9;
    sources.push_back(
        {"barrelAtOrigin", AnyCamera(DistortedPinhole(atOrigin, Distortion(barrel), 320, 240))});
    DistortionCoefficients prism = mild;
    prism.s2 = 0.003;
    prism.s3 = -0.002;
    sources.push_back(
        {"prismAtOrigin", AnyCamera(DistortedPinhole(atOrigin, Distortion(prism), 320, 240))});
    Pinhole fisheyeAtOrigin = atOrigin;
    // At a focal length of 70 the half width of 160 pixels is about 2.3 focal lengths, which gives
    // the fisheye a wide field.
    fisheyeAtOrigin.intrinsics.fx = fisheyeAtOrigin.intrinsics.fy = 70.0;
    sources.push_back(
        {"fisheyeAtOrigin",
         AnyCamera(FisheyeCamera(fisheyeAtOrigin, Fisheye({-0.02, 0.0, 0.0, 0.0}), 320, 240))});
    sources.push_back({"division", AnyCamera(DivisionCamera(p, Division({-0.3}), 320, 240))});
    sources.push_back({"eucm", AnyCamera(EucmCamera(p, Eucm({0.6, 1.1}), 320, 240))});
    sources.push_back({"fov", AnyCamera(FovCamera(p, Fov({0.9}), 320, 240))});
    Pinhole e = p;
    e.intrinsics = {50.0, 50.0, 160.0, 120.0, 0.0};
    sources.push_back(
        {"equirectangular", AnyCamera(EquirectangularCamera(e, Equirectangular(), 320, 240))});
    return sources;
}

// Targets of odd sizes, so that every build runs its scalar tail: the source's own undistorted
// pinhole, another principal point and size, turned away from the source (its centre kept),
// seeing far beyond it, and image planes whose points overflow past a column or are NaN.
std::vector<NamedCamera> targetsFor(const AnyCamera& source) {
    // Width 301 leaves 5 pixels over after lanes of eight and 1 after lanes of four.
    const Pinhole own = undistortedPinhole(source, 0.5, 301, 217);
    Pinhole shifted = own;
    shifted.intrinsics.cx += 37.25;
    shifted.intrinsics.cy -= 11.5;
    // Rotation and translation are multiplied by the same turn T, so the centre stays: -(TR)^T(Tt)
    // = -R^T t. Turning the rotation alone would move the camera. An f below 1 shortens the focal
    // lengths and widens the view.
    auto turned = [&](const Vec3& rodrigues, double f) {
        Pinhole q = own;
        const Matrix3 turn = rotationFromRodrigues(rodrigues);
        q.rotation = turn * own.rotation;
        q.translation = turn * own.translation;
        q.intrinsics.fx *= f;
        q.intrinsics.fy *= f;
        return q;
    };
    Camera overflowing = cameraFromPinhole(own, 301, 217);
    // Steps of 1e306 pass the largest double, about 1.8e308, after some 180 of them, which is
    // inside the 301 columns. One row thus holds both finite and infinite points.
    overflowing.u = Vec3(1e306, overflowing.u.y, overflowing.u.z);
    Camera nanRows = cameraFromPinhole(own, 67, 9);
    // NaN survives multiplication by zero and addition, so one component is enough to spoil what
    // is computed from v.
    nanRows.v = Vec3(nanRows.v.x, std::numeric_limits<double>::quiet_NaN(), nanRows.v.z);
    return {
        {"own", AnyCamera(cameraFromPinhole(own, 301, 217))},
        {"shifted", AnyCamera(cameraFromPinhole(shifted, 257, 191))},
        {"turned", AnyCamera(cameraFromPinhole(turned(Vec3(0.15, -0.3, 0.4), 1.0), 203, 149))},
        {"wide", AnyCamera(cameraFromPinhole(turned(Vec3(0.0, 1.1, 0.2), 0.25), 131, 97))},
        {"overflowing", AnyCamera(overflowing)},
        {"nanRows", AnyCamera(nanRows)},
    };
}

// Row by row, x before y: pixel (col, row) has its pair at 2 * (row * width + col), the order in
// which the maps are compared.
std::vector<double> centresOf(std::int32_t width, std::int32_t height) {
    std::vector<double> centres;
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t col = 0; col < width; ++col)
            centres.insert(centres.end(), {col + 0.5, row + 0.5});
    return centres;
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(MapRows, EveryBuildIsTransferOfPixelCentresBitForBit) {
    std::vector<const detail::MapBuild*> builds{&detail::mapBaseline};
    // A build is listed only after the processor check, since running instructions the processor
    // lacks would end the whole test program.
    if (detail::processorHasAvx2()) builds.push_back(&detail::mapAvx2);
    if (detail::processorHasAvx512()) builds.push_back(&detail::mapAvx512);
    std::size_t seen = 0, unseen = 0;
    for (const NamedCamera& source : lensSources()) {
        for (const NamedCamera& named : targetsFor(source.camera)) {
            const Camera& target = std::get<Camera>(named.camera);
            const std::size_t n = static_cast<std::size_t>(target.width) * target.height;
            const std::vector<double> centres = centresOf(target.width, target.height);
            ImageMap reference{target.width, target.height, std::vector<double>(2 * n)};
            transferPoints(named.camera, source.camera, centres, reference.xy, 1);
            std::vector<float> referenceX(n), referenceY(n);
            toOpenCVMaps(reference, referenceX, referenceY);
            // v == v is false only for NaN. This counts coordinates, two to a pixel.
            for (const double v : reference.xy) (v == v ? seen : unseen) += 1;
            const detail::TargetColumns columns = detail::targetColumns(target);
            for (std::size_t b = 0; b < builds.size(); ++b) {
                const detail::MapBuild* build = builds[b];
                const std::string what =
                    source.name + " to " + named.name + ", build " + std::to_string(b);
                std::vector<double> xy(2 * n);
                std::vector<float> mapX(n), mapY(n);
                // The visit hands run the source's concrete type. The if constexpr drops the
                // Camera case at compile time, so run need not compile for it.
                std::visit(
                    [&]<class Source>(const Source& camera) {
                        if constexpr (!std::is_same_v<Source, Camera>) {
                            // One call fills the coordinate pairs and the next the two float maps;
                            // outputs not wanted are null. Rows 0 to height cover the whole
                            // target.
                            build->run({&target, &columns, &camera, {xy.data(), nullptr, nullptr}},
                                       0, static_cast<std::size_t>(target.height));
                            build->run(
                                {&target, &columns, &camera, {nullptr, mapX.data(), mapY.data()}},
                                0, static_cast<std::size_t>(target.height));
                        }
                    },
                    source.camera);
                EXPECT_TRUE(sameBits(reference.xy, xy)) << what;
                EXPECT_TRUE(sameBits(referenceX, mapX)) << what;
                EXPECT_TRUE(sameBits(referenceY, mapY)) << what;
            }
        }
    }
    // Guards against an empty success: were nearly everything seen, or nearly everything NaN, the
    // comparisons would say little about the other case.
    EXPECT_GT(seen, 100000u);
    EXPECT_GT(unseen, 100000u);
}

// A target whose pixels all lie within a rounding of the source's valid radius, where the bound
// decides nothing: every lane asks the lens, which sees about half of them.
TEST(MapRows, LanesAtTheValidRadiusAskTheLens) {
    DistortionCoefficients barrel;
    barrel.k1 = -0.9;
    const Distortion lens(barrel);
    const Pinhole p = test::testPinhole(300.0, 161.3, 118.7);
    const Pinhole atOrigin{p.intrinsics, Matrix3::identity(), Vec3(0.0, 0.0, 0.0)};
    const DistortedPinhole source(atOrigin, lens, 320, 240);
    // Turned by atan(validRadius), the axis meets the source's plane z = 1 at the valid radius
    // itself. At a focal length of 1e11 neighbouring pixels are about 1e-11 apart, so 41 columns
    // span only some 4e-10. The principal point (20.5, 15.5) is the centre of the middle pixel.
    const Pinhole fine{{1e11, 1e11, 20.5, 15.5, 0.0},
                       rotationFromRodrigues(Vec3(0.0, -std::atan(lens.validRadius()), 0.0)),
                       Vec3(0.0, 0.0, 0.0)};
    const Camera target = cameraFromPinhole(fine, 41, 31);
    const std::vector<double> centres = centresOf(41, 31);
    std::vector<double> reference(centres.size()), xy(centres.size());
    transferPoints(AnyCamera(target), AnyCamera(source), centres, reference, 1);
    const detail::TargetColumns columns = detail::targetColumns(target);
    std::vector<const detail::MapBuild*> builds{&detail::mapBaseline};
    if (detail::processorHasAvx2()) builds.push_back(&detail::mapAvx2);
    if (detail::processorHasAvx512()) builds.push_back(&detail::mapAvx512);
    for (std::size_t b = 0; b < builds.size(); ++b) {
        builds[b]->run({&target, &columns, &source, {xy.data(), nullptr, nullptr}}, 0, 31);
        EXPECT_TRUE(sameBits(reference, xy)) << "build " << b;
    }
    std::size_t unseen = 0;
    for (const double v : reference) unseen += v == v ? 0 : 1;
    // There are 2 * 41 * 31 = 2542 coordinates, so between 508 and 2033 of them must be NaN;
    // outside that range the target has missed the edge.
    EXPECT_GT(unseen, reference.size() / 5);
    EXPECT_LT(unseen, reference.size() * 4 / 5);
}

}  // namespace
}  // namespace orbitview
