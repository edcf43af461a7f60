#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/lens/DistortedPinhole.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <unordered_map>

#include "FormatsTestSupport.h"
#include "SyntheticModel.h"

namespace orbitview {
namespace {

using testing::ScratchFolder;
using testing::syntheticModel;

// The image point of a camera point under the fisheye lens, by OpenCV's own fisheye
// projection, plus the half pixel between OpenCV's pixel coordinates and ours.
std::array<double, 2> openCvFisheyePixel(const CameraIntrinsics& k, const Eigen::Vector3d& p) {
    const cv::Matx33d K(k.pinhole.fx, 0, k.pinhole.cx, 0, k.pinhole.fy, k.pinhole.cy, 0, 0, 1);
    const cv::Vec4d D(k.fisheye[0], k.fisheye[1], k.fisheye[2], k.fisheye[3]);
    std::vector<cv::Point3d> in{{p.x(), p.y(), p.z()}};
    std::vector<cv::Point2d> out;
    cv::fisheye::projectPoints(in, out, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, D);
    return {out[0].x + 0.5, out[0].y + 0.5};
}

// Every observation of every point, read back from both forms, is where the image's camera,
// made from the file through CameraIntrinsics, projects the point.
class Reprojection : public ::testing::TestWithParam<ColmapForm> {};

TEST_P(Reprojection, EveryObservationIsWhereItsCameraProjectsItsPoint) {
    ScratchFolder folder(GetParam() == ColmapForm::binary ? "reprojection_bin"
                                                          : "reprojection_txt");
    ASSERT_TRUE(writeColmapModel(folder.path(), syntheticModel(), GetParam()));
    const auto read = readColmapModel(folder.path());
    ASSERT_TRUE(read) << read.error().describe();
    const ColmapModel& model = read.value();

    std::unordered_map<std::uint32_t, const ColmapCamera*> cameras;
    for (const ColmapCamera& c : model.cameras) cameras[c.id] = &c;
    std::unordered_map<std::uint32_t, const ColmapImage*> images;
    for (const ColmapImage& image : model.images) images[image.id] = &image;

    std::map<ColmapCameraModel, int> checked;
    const ColmapPoints3D& points = model.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3 world(points.xyz[3 * i], points.xyz[3 * i + 1], points.xyz[3 * i + 2]);
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            const ColmapImage& image = *images.at(points.trackImageIds[j]);
            const std::uint32_t index = points.trackPoint2D[j];
            ASSERT_EQ(image.point3DIds[index], points.ids[i]);
            const double x = image.points2D[2 * index], y = image.points2D[2 * index + 1];
            const ColmapCamera& camera = *cameras.at(image.cameraId);
            const auto intrinsics = intrinsicsFromColmap(camera);
            if (camera.model == ColmapCameraModel::fov) {
                // Read as the field-of-view lens, whose camera checks its own projection.
                ASSERT_TRUE(intrinsics) << intrinsics.error().describe();
                EXPECT_EQ(intrinsics.value().lens, LensKind::fov);
                continue;
            }
            ASSERT_TRUE(intrinsics) << intrinsics.error().describe();
            const CameraIntrinsics& k = intrinsics.value();
            std::array<double, 2> pixel;
            if (k.lens == LensKind::fisheye) {
                pixel = openCvFisheyePixel(
                    k, testing::cameraPoint(image, Eigen::Vector3d(world.x, world.y, world.z)));
            } else {
                const DistortedPinhole lens(colmapImagePinhole(image, k), Distortion(k.distortion),
                                            k.width, k.height);
                const ImagePoint p = lens.project(world);
                pixel = {p.x, p.y};
            }
            EXPECT_NEAR(pixel[0], x, 1e-9) << colmapModelName(camera.model);
            EXPECT_NEAR(pixel[1], y, 1e-9) << colmapModelName(camera.model);
            ++checked[camera.model];
        }
    }
    EXPECT_EQ(checked.size(), 7u);
    for (const auto& [m, count] : checked) EXPECT_GT(count, 20) << colmapModelName(m);
}

INSTANTIATE_TEST_SUITE_P(BothForms, Reprojection,
                         ::testing::Values(ColmapForm::binary, ColmapForm::text));

// COLMAP's pixel convention puts the top-left pixel's centre at (0.5, 0.5), OpenCV's at
// (0, 0); ours is COLMAP's. A PINHOLE camera's principal point and the centre of its
// top-left pixel land there in our image, and half a pixel lower in OpenCV's, whose
// projectPoints is given the K that CameraIntrinsics holds.
TEST(PixelConvention, AColmapPixelIsOurImagePointAndOpenCvsPixelPlusAHalf) {
    const ColmapCamera camera =
        testing::camera(1, ColmapCameraModel::pinhole, {500.0, 510.0, 400.0, 300.0});
    const CameraIntrinsics k = intrinsicsFromColmap(camera).value();
    EXPECT_EQ(k.pinhole.cx, 399.5);
    EXPECT_EQ(k.pinhole.cy, 299.5);
    const Pinhole pinhole{k.pinhole, {1, 0, 0, 0, 1, 0, 0, 0, 1}, Vec3(0, 0, 0)};
    const Camera ours = cameraFromPinhole(pinhole, 800, 600);
    const DistortedPinhole lens(pinhole, Distortion(), 800, 600);
    const cv::Matx33d K(k.pinhole.fx, 0, k.pinhole.cx, 0, k.pinhole.fy, k.pinhole.cy, 0, 0, 1);

    struct Case {
        double colmapX, colmapY;
    };
    for (const Case& c : {Case{400.0, 300.0}, Case{0.5, 0.5}, Case{799.5, 599.5}, Case{0, 0}}) {
        // The point at depth 2 on the ray of COLMAP pixel (x, y): x = fx X / Z + cx.
        const Vec3 world(2 * (c.colmapX - 400.0) / 500.0, 2 * (c.colmapY - 300.0) / 510.0, 2.0);
        const ImagePoint p = ours.project(world);
        EXPECT_NEAR(p.x, c.colmapX, 1e-12);
        EXPECT_NEAR(p.y, c.colmapY, 1e-12);
        const ImagePoint d = lens.project(world);
        EXPECT_NEAR(d.x, c.colmapX, 1e-12);
        EXPECT_NEAR(d.y, c.colmapY, 1e-12);
        std::vector<cv::Point2d> cvPixel;
        cv::projectPoints(std::vector<cv::Point3d>{{world.x, world.y, world.z}}, cv::Vec3d(0, 0, 0),
                          cv::Vec3d(0, 0, 0), K, cv::noArray(), cvPixel);
        EXPECT_NEAR(cvPixel[0].x, c.colmapX - 0.5, 1e-12);
        EXPECT_NEAR(cvPixel[0].y, c.colmapY - 0.5, 1e-12);
    }
}

TEST(ColmapIntrinsics, AModelOutsideTheEnumerationIsAnErrorNamingTheCamera) {
    ColmapCamera unknown = testing::camera(77, static_cast<ColmapCameraModel>(18), {1.0, 2.0});
    const auto k = intrinsicsFromColmap(unknown);
    ASSERT_FALSE(k);
    EXPECT_NE(k.error().message.find("camera 77 ()"), std::string::npos) << k.error().message;
    EXPECT_NE(k.error().message.find("unknown camera model"), std::string::npos);
    // Every camera of the synthetic model, FOV included, reads.
    for (const ColmapCamera& camera : syntheticModel().cameras) {
        EXPECT_TRUE(intrinsicsFromColmap(camera)) << camera.id;
    }
}

TEST(ColmapIntrinsics, EverySupportedCameraComesBackAsTheSameModelAndParameters) {
    for (const ColmapCamera& camera : testing::everySupportedCamera()) {
        const CameraIntrinsics k = intrinsicsFromColmap(camera).value();
        EXPECT_EQ(smallestColmapModel(k), camera.model) << colmapModelName(camera.model);
        const auto back = colmapFromIntrinsics(camera.id, k, camera.model);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back.value().params, camera.params) << colmapModelName(camera.model);
    }
}

TEST(ColmapIntrinsics, AModelThatCannotHoldTheIntrinsicsIsAnError) {
    using M = ColmapCameraModel;
    const CameraIntrinsics opencv =
        intrinsicsFromColmap(testing::everySupportedCamera()[4]).value();
    const CameraIntrinsics fisheye =
        intrinsicsFromColmap(testing::everySupportedCamera()[5]).value();
    struct Case {
        const CameraIntrinsics& k;
        M model;
        const char* message;
    };
    for (const Case& c :
         {Case{opencv, M::pinhole, "lacks some"}, Case{opencv, M::simpleRadial, "one focal length"},
          Case{opencv, M::opencvFisheye, "needs a fisheye"},
          Case{fisheye, M::fullOpencv, "cannot hold a fisheye"},
          Case{opencv, M::fov, "cannot hold the OpenCV lens"}}) {
        const auto camera = colmapFromIntrinsics(1, c.k, c.model);
        ASSERT_FALSE(camera) << colmapModelName(c.model);
        EXPECT_NE(camera.error().message.find(c.message), std::string::npos)
            << camera.error().message;
    }
}

}  // namespace
}  // namespace orbitview
