/*
 * Checks that COLMAP cameras keep their meaning and their numbers when they are read, turned into
 * CameraIntrinsics and turned back. A model is written to a scratch folder and read again, and its
 * keypoints are compared with what the lens, or OpenCV's fisheye projection, makes of the 3-D
 * points. Other tests go straight through intrinsicsFromColmap, smallestColmapModel and
 * colmapFromIntrinsics and compare parameters exactly. The recurring rule is the half pixel:
 * CameraIntrinsics holds the principal point in OpenCV's convention, 0.5 below COLMAP's, while
 * projected image points follow COLMAP's.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/lens/DistortedPinhole.h>

#include <numbers>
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
    // K takes the principal point as CameraIntrinsics stores it. Shifting it here as well would
    // count the half pixel twice, since the result is shifted on return.
    const cv::Matx33d K(k.pinhole.fx, 0, k.pinhole.cx, 0, k.pinhole.fy, k.pinhole.cy, 0, 0, 1);
    const cv::Vec4d D(k.fisheye[0], k.fisheye[1], k.fisheye[2], k.fisheye[3]);
    std::vector<cv::Point3d> in{{p.x(), p.y(), p.z()}};
    std::vector<cv::Point2d> out;
    // Zero rotation and translation mean p is taken as already in camera coordinates, so the
    // caller has to apply the image's pose first.
    cv::fisheye::projectPoints(in, out, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, D);
    return {out[0].x + 0.5, out[0].y + 0.5};
}

// Every observation of every point, read back from both forms, is where the image's camera,
// made from the file through CameraIntrinsics, projects the point.
class Reprojection : public ::testing::TestWithParam<ColmapForm> {};

TEST_P(Reprojection, EveryObservationIsWhereItsCameraProjectsItsPoint) {
    // Each form gets its own folder name, so neither instance can read files that belong to the
    // other.
    ScratchFolder folder(GetParam() == ColmapForm::binary ? "reprojection_bin"
                                                          : "reprojection_txt");
    ASSERT_TRUE(writeColmapModel(folder.path(), syntheticModel(), GetParam()));
    const auto read = readColmapModel(folder.path());
    ASSERT_TRUE(read) << read.error().describe();
    const ColmapModel& model = read.value();

    std::unordered_map<std::uint32_t, const ColmapCamera*> cameras;
    // Tracks name images by id and images name cameras by id, not by position, hence the two maps.
    // They hold pointers into the model owned by read, which has to outlive them.
    for (const ColmapCamera& c : model.cameras) cameras[c.id] = &c;
    std::unordered_map<std::uint32_t, const ColmapImage*> images;
    for (const ColmapImage& image : model.images) images[image.id] = &image;

    std::map<ColmapCameraModel, int> checked;
    const ColmapPoints3D& points = model.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3 world(points.xyz[3 * i], points.xyz[3 * i + 1], points.xyz[3 * i + 2]);
        // Tracks lie end to end in shared arrays, and point i owns the half-open range from
        // trackStarts[i] to trackStarts[i + 1]. So trackStarts has one entry more than there are
        // points, and equal neighbours mean an empty track: with starts 0, 3, 3, point 0 has
        // entries 0 to 2 and point 1 has none.
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            const ColmapImage& image = *images.at(points.trackImageIds[j]);
            const std::uint32_t index = points.trackPoint2D[j];
            // The link has to hold both ways: the track names a keypoint, and that keypoint names
            // the point. If it did not, the pixels compared below would belong to different
            // things.
            ASSERT_EQ(image.point3DIds[index], points.ids[i]);
            const double x = image.points2D[2 * index], y = image.points2D[2 * index + 1];
            const ColmapCamera& camera = *cameras.at(image.cameraId);
            const auto intrinsics = intrinsicsFromColmap(camera);
            // The continue comes before the count, so FOV never enters checked and is not among
            // the 7 models expected at the end.
            if (camera.model == ColmapCameraModel::fov) {
                // Read as the field-of-view lens, whose camera checks its own projection.
                ASSERT_TRUE(intrinsics) << intrinsics.error().describe();
                EXPECT_EQ(intrinsics.value().lens, LensKind::fov);
                continue;
            }
            ASSERT_TRUE(intrinsics) << intrinsics.error().describe();
            const CameraIntrinsics& k = intrinsics.value();
            std::array<double, 2> pixel;
            // The fisheye branch needs the point in camera coordinates, so cameraPoint applies the
            // image's pose. The other branch passes the world point, because its lens already
            // carries the pose from colmapImagePinhole.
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
    // Keeps the test from passing on nothing: with no tracks the loops above would succeed without
    // a single comparison. Seven models have to be reached, each with more than 20 observations.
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
    // 400 - 0.5 and 300 - 0.5 are exact in binary floating point, so equality is asked for, not a
    // tolerance.
    EXPECT_EQ(k.pinhole.cx, 399.5);
    EXPECT_EQ(k.pinhole.cy, 299.5);
    // An identity rotation at the origin makes world and camera coordinates the same, so the
    // points below can be built directly from a pixel and a depth.
    const Pinhole pinhole{k.pinhole, {1, 0, 0, 0, 1, 0, 0, 0, 1}, Vec3(0, 0, 0)};
    const Camera ours = cameraFromPinhole(pinhole, 800, 600);
    // Without distortion this lens has to agree with the plain camera, which is why both are held
    // to the same pixels.
    const DistortedPinhole lens(pinhole, Distortion(), 800, 600);
    const cv::Matx33d K(k.pinhole.fx, 0, k.pinhole.cx, 0, k.pinhole.fy, k.pinhole.cy, 0, 0, 1);

    struct Case {
        double colmapX, colmapY;
    };
    // The cases are the principal point, the centres of the top-left and bottom-right pixels, and
    // the image's outer corner. For (0.5, 0.5) the ray has X / Z = -399.5 / 500 = -0.799, so
    // OpenCV gives 500 * -0.799 + 399.5 = 0 where ours gives 0.5.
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
    // The cast makes a model value that has no name, which is why the message is expected to show
    // empty parentheses after the camera's id.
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
        // The smallest model has to be the one the camera came from, which holds only while the
        // test parameters really need it: a zero last coefficient or equal focal lengths could fit
        // a smaller model.
        EXPECT_EQ(smallestColmapModel(k), camera.model) << colmapModelName(camera.model);
        const auto back = colmapFromIntrinsics(camera.id, k, camera.model);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back.value().params, camera.params) << colmapModelName(camera.model);
    }
}

TEST(ColmapIntrinsics, AModelThatCannotHoldTheIntrinsicsIsAnError) {
    using M = ColmapCameraModel;
    // The cameras are picked by position, so this test relies on the OpenCV camera being fifth and
    // the fisheye camera sixth in everySupportedCamera.
    const CameraIntrinsics opencv =
        intrinsicsFromColmap(testing::everySupportedCamera()[4]).value();
    const CameraIntrinsics fisheye =
        intrinsicsFromColmap(testing::everySupportedCamera()[5]).value();
    struct Case {
        // A reference, so the intrinsics have to outlive the list of cases; both are locals of the
        // test.
        const CameraIntrinsics& k;
        M model;
        const char* message;
    };
    // Each case is a different reason to refuse, and the text pins which one is reported: missing
    // terms, a single focal length, or a lens of another kind in either direction.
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

// A camera of every model beyond the synthetic model's, with parameters that do not collide.
std::vector<ColmapCamera> everyOtherCamera() {
    using M = ColmapCameraModel;
    using testing::camera;
    // The values keep each model the smallest that fits: coefficients are nonzero, and models with
    // two focal lengths get different ones, such as 413 and 414. Principal points are multiples of
    // a quarter, so taking off half a pixel and adding it back is exact. New entries belong at the
    // end, since a test below picks cameras by index.
    return {
        camera(61, M::simpleRadialFisheye, {410.0, 600.5, 450.5, 0.03}),
        camera(62, M::radialFisheye, {411.0, 601.5, 451.5, 0.03, -0.004}),
        camera(63, M::simpleFisheye, {412.0, 602.5, 452.5}),
        camera(64, M::fisheye, {413.0, 414.0, 603.5, 453.5}),
        camera(65, M::fov, {650.0, 651.0, 600.0, 450.0, 0.9}),
        camera(66, M::thinPrismFisheye,
               {415.0, 416.0, 600.25, 450.75, 0.01, -0.002, 0.0003, -0.0004, 0.0005, -0.0006,
                0.0007, -0.0008}),
        camera(67, M::radTanThinPrismFisheye,
               {417.0, 418.0, 599.5, 449.5, 0.1, -0.02, 0.003, -0.0004, 5e-05, -6e-06, 0.0007,
                -0.0008, 0.0009, -0.001, 0.0011, -0.0012}),
        camera(68, M::simpleDivision, {700.0, 600.0, 450.0, -0.2}),
        camera(69, M::division, {701.0, 702.0, 601.0, 451.0, -0.25}),
        camera(70, M::eucm, {500.0, 501.0, 600.0, 450.0, 0.6, 1.1}),
        camera(71, M::equirectangular, {1200.0, 900.0}),
    };
}

TEST(ColmapIntrinsics, EveryOtherModelComesBackAsTheSameModelAndParameters) {
    for (const ColmapCamera& camera : everyOtherCamera()) {
        const auto k = intrinsicsFromColmap(camera);
        ASSERT_TRUE(k) << k.error().describe();
        EXPECT_EQ(smallestColmapModel(k.value()), camera.model) << colmapModelName(camera.model);
        const auto back = colmapFromIntrinsics(camera.id, k.value(), camera.model);
        ASSERT_TRUE(back) << back.error().message;
        // Exact equality of the whole vector checks the count and order of the parameters too, and
        // that the half pixel taken off on the way in is put back on the way out.
        EXPECT_EQ(back.value().params, camera.params) << colmapModelName(camera.model);
    }
}

// Where each model's parameters land: the equidistant models are the fisheye lens with the
// terms they lack zero, the others their own lens in the model's order.
TEST(ColmapIntrinsics, EachModelsParametersLandInItsLens) {
    const std::vector<ColmapCamera> cameras = everyOtherCamera();
    const auto intrinsics = [&](std::size_t i) { return intrinsicsFromColmap(cameras[i]).value(); };
    const CameraIntrinsics radialFisheye = intrinsics(1);
    EXPECT_EQ(radialFisheye.lens, LensKind::fisheye);
    EXPECT_EQ(radialFisheye.fisheye, (std::array<double, 4>{0.03, -0.004, 0.0, 0.0}));
    EXPECT_EQ(radialFisheye.pinhole.fy, 411.0);
    // The file's 601.5 less the half pixel. The line above shows the model's single focal length
    // being copied to fy.
    EXPECT_EQ(radialFisheye.pinhole.cx, 601.0);
    const CameraIntrinsics fisheye = intrinsics(3);
    EXPECT_EQ(fisheye.lens, LensKind::fisheye);
    EXPECT_EQ(fisheye.fisheye, (std::array<double, 4>{}));
    const CameraIntrinsics thinPrism = intrinsics(5);
    EXPECT_EQ(thinPrism.lens, LensKind::thinPrismFisheye);
    EXPECT_EQ(thinPrism.lensParameters[7], -0.0008);
    // This model has eight parameters, so index 7 holds the last one and the slots after it have
    // to stay zero.
    EXPECT_EQ(thinPrism.lensParameters[8], 0.0);
    const CameraIntrinsics radTan = intrinsics(6);
    EXPECT_EQ(radTan.lens, LensKind::radTanThinPrismFisheye);
    EXPECT_EQ(radTan.lensParameters[0], 0.1);
    EXPECT_EQ(radTan.lensParameters[11], -0.0012);
    const CameraIntrinsics simpleDivision = intrinsics(7);
    EXPECT_EQ(simpleDivision.lens, LensKind::division);
    EXPECT_EQ(simpleDivision.lensParameters[0], -0.2);
    EXPECT_EQ(simpleDivision.pinhole.fy, 700.0);
    const CameraIntrinsics eucm = intrinsics(9);
    EXPECT_EQ(eucm.lens, LensKind::eucm);
    EXPECT_EQ(eucm.lensParameters[1], 1.1);
    // The panorama: longitude 2 pi across the width, latitude pi down the height, the centre of
    // the image at the centre of the panorama.
    const CameraIntrinsics panorama = intrinsics(10);
    EXPECT_EQ(panorama.lens, LensKind::equirectangular);
    // The focal lengths are pixels per radian: 1200 / (2 pi) is about 190.99 and 900 / pi about
    // 286.48. The comparison is exact, so the division has to be done the same way on both sides.
    EXPECT_EQ(panorama.pinhole.fx, 1200.0 / (2.0 * std::numbers::pi));
    EXPECT_EQ(panorama.pinhole.fy, 900.0 / std::numbers::pi);
    EXPECT_EQ(panorama.pinhole.cx + halfPixel, 600.0);
    EXPECT_EQ(panorama.pinhole.cy + halfPixel, 450.0);
    // A panorama whose K is not its w and h' has no model.
    CameraIntrinsics moved = panorama;
    // The model stores nothing but the width and height, so a centre moved by one pixel could not
    // be written down. Both the search for a model and the explicit request have to refuse it, not
    // drop the shift.
    moved.pinhole.cx += 1.0;
    EXPECT_FALSE(smallestColmapModel(moved));
    const auto refused = colmapFromIntrinsics(71, moved, ColmapCameraModel::equirectangular);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("not the panorama's"), std::string::npos);
}

// A model with a camera of every model reads back the same from both forms.
class EveryModel : public ::testing::TestWithParam<ColmapForm> {};

TEST_P(EveryModel, ReadsBackTheSameCameras) {
    ColmapModel model;
    model.cameras = testing::everySupportedCamera();
    for (const ColmapCamera& camera : everyOtherCamera()) model.cameras.push_back(camera);
    // Seven cameras from the shared list and eleven from everyOtherCamera. A model added to only
    // one side of the conversion would not be noticed here, but a changed list is.
    ASSERT_EQ(model.cameras.size(), 18u);
    ScratchFolder folder(GetParam() == ColmapForm::binary ? "every_model_bin" : "every_model_txt");
    ASSERT_TRUE(writeColmapModel(folder.path(), model, GetParam()));
    const auto read = readColmapModel(folder.path());
    ASSERT_TRUE(read) << read.error().describe();
    ASSERT_EQ(read.value().cameras.size(), model.cameras.size());
    // Cameras are compared by position, so writing and reading have to keep their order as well as
    // their values.
    for (std::size_t i = 0; i < model.cameras.size(); ++i) {
        const ColmapCamera &a = model.cameras[i], &b = read.value().cameras[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.model, b.model);
        EXPECT_EQ(a.params, b.params) << colmapModelName(a.model);
        EXPECT_TRUE(intrinsicsFromColmap(b)) << colmapModelName(a.model);
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, EveryModel,
                         ::testing::Values(ColmapForm::binary, ColmapForm::text));

}  // namespace
}  // namespace orbitview
