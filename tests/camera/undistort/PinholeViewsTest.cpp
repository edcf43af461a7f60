// A wide lens as several pinhole views: every pixel the lens sees lands in one of them, and a
// model of its views, written with its rig and frames, reads back and re-projects its points
// onto its keypoints.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/interop/Quaternion.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/PinholeViews.h>
#include <orbitview/camera/undistort/ViewsUndistort.h>
#include <orbitview/image/ImageFile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "camera/undistort/UndistortTestCameras.h"

namespace orbitview {
namespace {

namespace fs = std::filesystem;

// An equidistant fisheye of 400 by 400 pixels whose image corners lie at `degrees` from its
// axis, turned and moved somewhere in the world.
FisheyeCamera fisheyeTo(double degrees) {
    const double f = 200.0 * std::sqrt(2.0) / (degrees * std::numbers::pi / 180.0);
    Pinhole p = test::testPinhole(f, 199.5, 199.5);
    p.intrinsics.fy = f;
    return FisheyeCamera(p, Fisheye({0.0, 0.0, 0.0, 0.0}), 400, 400);
}

struct Held {
    std::size_t seen = 0, lost = 0;
};

// Every pixel centre of the source that the source sees, and those no view's image holds.
Held pixelsHeld(const AnyCamera& source, const std::vector<PinholeView>& views) {
    std::vector<double> centres;
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 400; ++c) centres.insert(centres.end(), {c + 0.5, r + 0.5});
    std::vector<double> back(centres.size()), moved(centres.size());
    transferPoints(source, source, centres, back, 2);
    const std::vector<int> held = viewsHolding(source, views, centres, moved, 2);
    Held h;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (std::isnan(back[2 * i])) continue;
        ++h.seen;
        h.lost += held[i] < 0 ? 1 : 0;
    }
    return h;
}

// The cube's five faces hold all of a lens that sees 90 degrees from its axis, six all of
// one that sees farther; five lose what lies behind.
TEST(PinholeViews, TheFacesHoldEveryPixelTheLensSees) {
    struct Case {
        double degrees;
        int faces;
        bool lossless;
    };
    for (const Case& c :
         {Case{90.0, 5, true}, Case{90.0, 6, true}, Case{150.0, 6, true}, Case{150.0, 5, false}}) {
        const AnyCamera source(fisheyeTo(c.degrees));
        PinholeViewsOptions options;
        options.faces = c.faces;
        const std::vector<PinholeView> views = pinholeViews(source, options);
        ASSERT_EQ(views.size(), static_cast<std::size_t>(c.faces));
        const Held h = pixelsHeld(source, views);
        EXPECT_GT(h.seen, 150000u) << c.degrees << " degrees, " << c.faces << " faces";
        if (c.lossless) {
            EXPECT_EQ(h.lost, 0u) << c.degrees << " degrees, " << c.faces << " faces";
        } else {
            EXPECT_GT(h.lost, 0u) << c.degrees << " degrees, " << c.faces << " faces";
        }
    }
}

// Each view keeps the source's centre resolution, its principal point at its centre.
TEST(PinholeViews, ViewsKeepTheFocalLengthAndTheirCentre) {
    const FisheyeCamera fisheye = fisheyeTo(90.0);
    const double f = fisheye.pinhole().intrinsics.fx;
    for (const PinholeView& v : pinholeViews(AnyCamera(fisheye), {})) {
        EXPECT_EQ(v.size, 2 * static_cast<std::int32_t>(std::ceil(f)) + 2) << v.name;
        EXPECT_EQ(v.pinhole.intrinsics.fx, f) << v.name;
        EXPECT_EQ(v.pinhole.intrinsics.cx, v.size / 2.0 - 0.5) << v.name;
    }
    PinholeViewsOptions bad;
    bad.rotations = {Matrix3{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, -1.0}};  // a mirror
    EXPECT_EQ(pinholeViewsOptionsFault(bad).rfind("rotations", 0), 0u);
    EXPECT_TRUE(pinholeViews(AnyCamera(fisheye), bad).empty());
}

// A model of one fisheye camera and two images with keypoints that are its points' exact
// projections, undistorted into six views.
TEST(ViewsUndistort, TheRigReadsBackAndItsImagesSeeTheirPoints) {
    const fs::path root =
        fs::temp_directory_path() / ("orbitview_views_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "images");
    ColmapModel model;
    model.cameras.push_back({3,
                             ColmapCameraModel::opencvFisheye,
                             64,
                             48,
                             {20.0, 20.0, 32.0, 24.0, 0.0, 0.0, 0.0, 0.0}});
    const FisheyeCamera lens(Pinhole{{20.0, 20.0, 31.5, 23.5, 0.0}, Matrix3::identity(), Vec3()},
                             Fisheye({0.0, 0.0, 0.0, 0.0}), 64, 48);
    std::vector<Vec3> cameraPoints;
    for (int i = 0; i < 200; ++i) {
        const double a = 0.37 * i, b = 0.023 * i - 2.3;
        cameraPoints.push_back(
            Vec3(std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)) * 3.0);
    }
    for (std::uint32_t id : {5u, 9u}) {
        ColmapImage image;
        image.id = id;
        image.cameraId = 3;
        image.name = "shot" + std::to_string(id) + ".png";
        const Matrix3 r = rotationFromRodrigues(Vec3(0.1 * id, -0.2, 0.3));
        image.rotation = quaternionFromRotation(r);
        image.translation = Vec3(0.5, -0.1 * id, 1.0);
        model.images.push_back(image);
        Image8 pixels{64, 48, 1, std::vector<std::uint8_t>(64 * 48, 200)};
        ASSERT_TRUE(writeImageFile(root / "images" / image.name, pixels));
    }
    // Every point seen by the first image, from its own camera's frame.
    ColmapImage& first = model.images[0];
    const Matrix3 r = rotationFromQuaternion(first.rotation);
    for (std::size_t i = 0; i < cameraPoints.size(); ++i) {
        const Vec3 world = r.transposed() * (cameraPoints[i] - first.translation);
        const ImagePoint at = lens.project(cameraPoints[i]);
        const double x = at.x, y = at.y;
        if (!lens.inView(cameraPoints[i]) || !(x > 0 && x < 64 && y > 0 && y < 48)) continue;
        model.points.ids.push_back(i + 1);
        model.points.xyz.insert(model.points.xyz.end(), {world.x, world.y, world.z});
        model.points.rgb.insert(model.points.rgb.end(), {1, 2, 3});
        model.points.errors.push_back(0.5);
        model.points.trackImageIds.push_back(first.id);
        model.points.trackPoint2D.push_back(static_cast<std::uint32_t>(first.point3DIds.size()));
        model.points.trackStarts.push_back(model.points.trackImageIds.size());
        first.points2D.insert(first.points2D.end(), {x, y});
        first.point3DIds.push_back(i + 1);
    }
    ASSERT_GT(first.numPoints2D(), 10u);
    PinholeViewsOptions views;
    views.faces = 6;
    ModelUndistortOptions options;
    options.threads = 2;
    ASSERT_TRUE(undistortModelToViews(model, root / "images", root / "out", views, options).ok());
    const auto read = readColmapModel(root / "out" / "sparse");
    ASSERT_TRUE(read.ok()) << read.error().describe();
    const ColmapModel& out = read.value();
    const auto made = viewsModel(model, views);
    ASSERT_TRUE(made.ok());
    ASSERT_EQ(out.rigs.size(), 1u);
    ASSERT_EQ(out.rigs[0].sensors.size(), 6u);
    ASSERT_EQ(out.frames.size(), 2u);
    ASSERT_EQ(out.images.size(), 12u);
    for (std::size_t i = 0; i < out.frames.size(); ++i) {
        EXPECT_EQ(out.frames[i].data.size(), 6u);
        EXPECT_EQ(out.frames[i].rotation.w, made.value().frames[i].rotation.w);
        EXPECT_EQ(out.frames[i].translation.x, made.value().frames[i].translation.x);
    }
    // Each image's pose is its sensor's after its frame's, and each sees its points at its
    // keypoints; every observation the source had is kept.
    std::size_t observations = 0;
    for (const ColmapImage& image : out.images) {
        const std::size_t frame = (image.id - 1) / 6, sensor = (image.id - 1) % 6;
        const Matrix3 sensorFromRig =
            sensor == 0 ? Matrix3::identity()
                        : rotationFromQuaternion(out.rigs[0].sensors[sensor].rotation);
        const Matrix3 composed = sensorFromRig * rotationFromQuaternion(out.frames[frame].rotation);
        const Matrix3 own = rotationFromQuaternion(image.rotation);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(composed[k], own[k], 1e-15) << image.name;
        EXPECT_TRUE(fs::exists(root / "out" / "images" / image.name)) << image.name;
        const ColmapCamera& camera = out.cameras[image.cameraId - 1];
        const Pinhole p{{camera.params[0], camera.params[1], camera.params[2] - 0.5,
                         camera.params[3] - 0.5, 0.0},
                        own,
                        image.translation};
        const Camera view = cameraFromPinhole(p, static_cast<std::int32_t>(camera.width),
                                              static_cast<std::int32_t>(camera.height));
        for (std::size_t k = 0; k < image.numPoints2D(); ++k) {
            std::size_t at = 0;
            while (out.points.ids[at] != image.point3DIds[k]) ++at;
            const Vec3 world(out.points.xyz[3 * at], out.points.xyz[3 * at + 1],
                             out.points.xyz[3 * at + 2]);
            const ImagePoint projected = view.project(world);
            EXPECT_NEAR(projected.x, image.points2D[2 * k], 1e-9) << image.name;
            EXPECT_NEAR(projected.y, image.points2D[2 * k + 1], 1e-9) << image.name;
            ++observations;
        }
    }
    EXPECT_EQ(observations, first.numPoints2D());
    EXPECT_EQ(out.points.trackImageIds.size(), first.numPoints2D());
    fs::remove_all(root);
}

}  // namespace
}  // namespace orbitview
