#include <gtest/gtest.h>
#include <orbitview/camera/fit/LensFit.h>
#include <orbitview/camera/fit/ModelCamera.h>
#include <orbitview/camera/formats/ColmapCameraModels.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "FitFixtures.h"

namespace orbitview {
namespace {

using test::ModelFixture;

// A fisheye past 90 degrees at the corners (about 110), strongly curved, one to one over the
// whole image.
const ModelFixture wideFisheye{"OPENCV_FISHEYE", {52, 50, 81, 59, 0.05, -0.01, 0.002, -0.0002}};
// Barrel distortion with tangential terms, as a wide-angle lens.
const ModelFixture barrel{"OPENCV", {120, 116, 79, 61.5, -0.28, 0.09, 0.003, -0.002}};

constexpr double degree = std::numbers::pi / 180.0;

// The angle of a world point from the optical axis of the fixtures' pose.
double fieldAngle(const Vec3& point) {
    const Pinhole pose = test::fitPose();
    const Vec3 c = pose.rotation * point + pose.translation;
    return std::atan2(std::sqrt(c.x * c.x + c.y * c.y), c.z);
}

// Over a grid four times as dense as the pixels each way, across the same span of pixel
// centres: the largest and RMS difference where both cameras see the ray within the angle, and
// the fraction of the source's valid points left out.
struct DenseErrors {
    double largest = 0.0, rms = 0.0, unseen = 0.0;
};

DenseErrors denseErrors(const AnyCamera& source, const AnyCamera& target, double maxAngle) {
    DenseErrors out;
    double sum = 0.0;
    long seen = 0, valid = 0;
    std::visit(
        [&](const auto& s, const auto& t) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, Camera> &&
                          !std::is_same_v<std::decay_t<decltype(t)>, Camera>) {
                for (double y = 0.5; y <= s.height() - 0.5; y += 0.25) {
                    for (double x = 0.5; x <= s.width() - 0.5; x += 0.25) {
                        const PixelRay ray = s.unproject(x, y);
                        if (!ray.valid) continue;
                        ++valid;
                        const Vec3 p = ray.ray.origin + ray.ray.direction;
                        if (fieldAngle(p) > maxAngle || !t.inView(p)) continue;
                        const ImagePoint q = t.project(p);
                        const double e = std::sqrt((q.x - x) * (q.x - x) + (q.y - y) * (q.y - y));
                        out.largest = std::max(out.largest, e);
                        sum += e * e;
                        ++seen;
                    }
                }
            }
        },
        source, target);
    out.rms = std::sqrt(sum / static_cast<double>(seen));
    out.unseen = 1.0 - static_cast<double>(seen) / static_cast<double>(valid);
    return out;
}

struct CrossFit {
    ModelFixture source;
    std::string target;
    double maxFieldAngle;
    double unseen;  // about how much of the source the target leaves out
};

// A pinhole cannot see past 90 degrees: fitted within 60 it leaves out the corners.
TEST(FitLens, ReportsTheLargestErrorOfEveryPixelOfTheCommonField) {
    const CrossFit fits[] = {
        {wideFisheye, "EUCM", 4.0, 0.0},
        {wideFisheye, "FOV", 4.0, 0.0},
        {wideFisheye, "PINHOLE", 60 * degree, 0.46},
        {barrel, "SIMPLE_RADIAL", 4.0, 0.0},
        {barrel, "PINHOLE", 4.0, 0.0},
    };
    for (const CrossFit& f : fits) {
        SCOPED_TRACE(f.source.model + " -> " + f.target);
        const AnyCamera source = f.source.camera();
        LensFitOptions options;
        options.maxFieldAngle = f.maxFieldAngle;
        const LensFit fit = fitLens(source, *colmapModelFromName(f.target), options);
        ASSERT_TRUE(fit.valid);
        EXPECT_TRUE(fit.converged) << fit.iterations;
        const DenseErrors dense = denseErrors(source, fit.camera, f.maxFieldAngle);
        EXPECT_NEAR(fit.errors.maxError, dense.largest, 0.01 * dense.largest);
        EXPECT_NEAR(fit.errors.rmsError, dense.rms, 0.05 * dense.rms);
        EXPECT_GT(fit.errors.maxError, 0.1);  // a lens the target does not contain
        EXPECT_NEAR(fit.errors.unseenFraction, dense.unseen, 0.01);
        EXPECT_NEAR(fit.errors.unseenFraction, f.unseen, 0.05);
        EXPECT_EQ(fit.errors.unseenFraction == 0.0, f.unseen == 0.0);
    }
}

// Without a limit the pinhole sees every ray in front, up to 90 degrees: the rest is left out,
// and the rays near 90 degrees, whose pixels go to infinity, pull the focal length down.
TEST(FitLens, LeavesOutWhatAPinholeCannotSee) {
    const AnyCamera source = wideFisheye.camera();
    const LensFit fit = fitLens(source, ColmapCameraModel::pinhole);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(fit.errors.unseenFraction, denseErrors(source, fit.camera, 90 * degree).unseen,
                0.005);
    EXPECT_GT(fit.errors.unseenFraction, 0.01);
    EXPECT_LT(fit.colmap.params[0], 0.5 * wideFisheye.params[0]);
}

void expectParameters(const std::vector<double>& got, const std::vector<double>& expected,
                      double tolerance = 1e-9) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], expected[i], tolerance * std::max(1.0, std::abs(expected[i])))
            << "parameter " << i;
    }
}

// Every model of a lens, fitted to a camera of its own kind, gives back its parameters.
// FULL_OPENCV's rational radial factor tells k1 from k4 (and k2 from k5) only at r^4 and beyond:
// over the image, both moved together by 4e-9 move no pixel by 1e-12, so they come back within
// 1e-8.
TEST(FitLens, GivesAModelsOwnParametersBack) {
    const ModelFixture cameras[] = {
        {"SIMPLE_PINHOLE", {110, 79, 61}},
        {"PINHOLE", {110, 104, 79, 61}},
        {"SIMPLE_RADIAL", {110, 79, 61, -0.1}},
        {"RADIAL", {110, 79, 61, -0.1, 0.01}},
        barrel,
        {"FULL_OPENCV", {120, 116, 79, 61.5, -0.28, 0.09, 0.003, -0.002, 0.01, 0.02, 0.01, 0.005}},
        wideFisheye,
        {"SIMPLE_RADIAL_FISHEYE", {52, 81, 59, 0.04}},
        {"RADIAL_FISHEYE", {52, 81, 59, 0.04, -0.005}},
        {"SIMPLE_FISHEYE", {52, 81, 59}},
        {"FISHEYE", {52, 50, 81, 59}},
        {"FOV", {60, 58, 81, 59, 0.9}},
        {"THIN_PRISM_FISHEYE",
         {52, 50, 81, 59, 0.04, -0.005, 0.001, -0.002, 0.001, 0, 0.002, -0.001}},
        {"RAD_TAN_THIN_PRISM_FISHEYE",
         {52, 50, 81, 59, 0.04, -0.005, 0.001, 0, 0, 0, 0.001, -0.002, 0.002, 0, -0.001, 0}},
        {"SIMPLE_DIVISION", {80, 81, 59, -0.1}},
        {"DIVISION", {80, 78, 81, 59, -0.1}},
        {"EUCM", {60, 58, 81, 59, 0.6, 1.1}},
        {"EQUIRECTANGULAR", {160, 120}},
    };
    for (const ModelFixture& c : cameras) {
        SCOPED_TRACE(c.model);
        const LensFit fit = fitLens(c.camera(), c.id());
        ASSERT_TRUE(fit.valid);
        EXPECT_TRUE(fit.converged) << fit.iterations;
        expectParameters(fit.colmap.params, c.params, c.model == "FULL_OPENCV" ? 1e-8 : 1e-9);
        EXPECT_LT(fit.errors.maxError, 1e-8);
        EXPECT_EQ(fit.errors.unseenFraction, 0.0);
    }
}

// A model that another contains exactly (the coefficients it lacks zero, one focal length for
// two) comes back exact from the larger one, and the other way round.
TEST(FitLens, RecoversALensTheTargetContains) {
    struct Contained {
        ModelFixture source;
        std::string target;
        std::vector<double> expected;
    };
    const Contained cases[] = {
        {{"SIMPLE_RADIAL", {110, 79, 61, -0.1}}, "RADIAL", {110, 79, 61, -0.1, 0}},
        {{"OPENCV_FISHEYE", {52, 52, 81, 59, 0.04, 0, 0, 0}},
         "SIMPLE_RADIAL_FISHEYE",
         {52, 81, 59, 0.04}},
        {{"OPENCV_FISHEYE", {52, 52, 81, 59, 0, 0, 0, 0}}, "SIMPLE_FISHEYE", {52, 81, 59}},
        {{"SIMPLE_FISHEYE", {52, 81, 59}}, "OPENCV_FISHEYE", {52, 52, 81, 59, 0, 0, 0, 0}},
        {{"SIMPLE_DIVISION", {80, 81, 59, -0.1}}, "DIVISION", {80, 80, 81, 59, -0.1}},
        {{"PINHOLE", {110, 104, 79, 61}}, "OPENCV", {110, 104, 79, 61, 0, 0, 0, 0}},
    };
    for (const Contained& c : cases) {
        SCOPED_TRACE(c.source.model + " -> " + c.target);
        const LensFit fit = fitLens(c.source.camera(), *colmapModelFromName(c.target));
        ASSERT_TRUE(fit.valid);
        EXPECT_TRUE(fit.converged) << fit.iterations;
        expectParameters(fit.colmap.params, c.expected);
    }
}

// With every pixel of a small image on the grid, the fit's cost is the measured RMS: no
// parameter moved either way lowers it. A Jacobian chained through a wrong map (f into fx
// alone) still settles, but elsewhere.
TEST(FitLens, EndsWhereNoParameterLowersTheError) {
    const ModelFixture sources[] = {
        {"OPENCV", {40, 38, 23, 17.5, -0.28, 0.09, 0.003, -0.002}, 48, 36},
        {"OPENCV_FISHEYE", {16, 15, 23, 17.5, 0.05, -0.01, 0.002, -0.0002}, 48, 36},
    };
    const std::string targets[] = {"SIMPLE_RADIAL", "EUCM"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(targets[k]);
        const AnyCamera source = sources[k].camera();
        const ColmapCameraModel model = *colmapModelFromName(targets[k]);
        LensFitOptions options;
        options.gridColumns = 48;
        options.gridRows = 36;
        const LensFit fit = fitLens(source, model, options);
        ASSERT_TRUE(fit.valid);
        ASSERT_TRUE(fit.converged);
        EXPECT_DOUBLE_EQ(fit.gridRmsError, fit.errors.rmsError);
        for (std::size_t i = 0; i < fit.colmap.params.size(); ++i) {
            for (double sign : {-1.0, 1.0}) {
                std::vector<double> moved = fit.colmap.params;
                moved[i] += sign * 1e-6 * std::max(1.0, std::abs(moved[i]));
                const auto camera = modelCamera(model, moved, test::fitPose(), 48, 36);
                ASSERT_TRUE(camera.ok());
                EXPECT_GE(lensFitErrors(source, camera.value()).rmsError,
                          fit.errors.rmsError * (1.0 - 1e-12))
                    << "parameter " << i << " moved by " << sign;
            }
        }
    }
}

TEST(FitLens, SaysWhyItCannotFit) {
    const AnyCamera lensCamera = barrel.camera();
    EXPECT_EQ(fitLens(lensCamera, static_cast<ColmapCameraModel>(18)).status,
              LensFitStatus::unknownModel);
    const Camera parallel({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 16, 12, parallelProjection);
    const LensFit fit = fitLens(parallel, ColmapCameraModel::pinhole);
    EXPECT_EQ(fit.status, LensFitStatus::parallelCamera);
    EXPECT_FALSE(fit.valid);
}

}  // namespace
}  // namespace orbitview
