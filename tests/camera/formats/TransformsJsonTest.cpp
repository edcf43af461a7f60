/*
 * Checks the transforms.json reader and writer together with the conversion between such a file
 * and a sparse model. Most data travels a loop: a model becomes a TransformsFile, then JSON text,
 * is parsed again and turned back into a model, and the ends are compared by pose and by
 * intrinsics. Other tests enter the loop halfway, with literal JSON or a hand-built
 * TransformsFile, to pin down axes, inherited keys, camera models and refusals. Each step returns
 * a result that may hold an error, so tests assert it before taking the value where a failure is
 * worth describing.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapTransforms.h>
#include <orbitview/camera/formats/TransformsJson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "FormatsTestSupport.h"
#include "SyntheticModel.h"

namespace orbitview {
namespace {

using testing::ScratchFolder;

// The synthetic model without the cameras the file cannot hold (FOV, FULL_OPENCV with a
// rational term), and without the fisheye, which one camera_model cannot share with others.
ColmapModel perspectiveModel() {
    // The default seed is fixed, so each call builds the same model and a test can rebuild it
    // instead of keeping a copy.
    ColmapModel model = testing::syntheticModel();
    // Only images are erased. Cameras 34, 55 and 99 stay in the camera list, so the conversion has
    // to succeed with cameras listed that no image uses, and the point tracks still name the
    // erased images. Eleven images remain: two for each of cameras 3, 5, 8, 13 and 21, and the one
    // without keypoints, which uses camera 3.
    std::erase_if(model.images, [](const ColmapImage& image) {
        return image.cameraId == 99 || image.cameraId == 55 || image.cameraId == 34;
    });
    return model;
}

ColmapModel fisheyeModel() {
    ColmapModel model = testing::syntheticModel();
    // Leaves the two images of camera 34; as above, the camera list itself is not cut down.
    std::erase_if(model.images, [](const ColmapImage& image) { return image.cameraId != 34; });
    return model;
}

// Images are compared by position, not looked up by id, so a conversion has to keep their order
// too. The perspective model tests this, since its last image has id 7 and comes after image 127.
void expectSamePoses(const ColmapModel& a, const ColmapModel& b) {
    // Guards the indexing of b below. A fatal assertion leaves only this helper, and the calling
    // test goes on.
    ASSERT_EQ(a.images.size(), b.images.size());
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        const ColmapImage &x = a.images[i], &y = b.images[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.name, y.name);
        // Rotations are compared as matrices because the synthetic quaternions are stored scaled
        // by -1 or 1.75. The stored numbers may therefore differ after a round trip while the
        // rotation is the same.
        const Eigen::Matrix3d rx = testing::eigenRotation(x.rotation);
        const Eigen::Matrix3d ry = testing::eigenRotation(y.rotation);
        EXPECT_LE((rx - ry).cwiseAbs().maxCoeff(), 1e-12) << x.id;
        EXPECT_NEAR(x.translation.x, y.translation.x, 1e-12);
        EXPECT_NEAR(x.translation.y, y.translation.y, 1e-12);
        EXPECT_NEAR(x.translation.z, y.translation.z, 1e-12);
    }
}

// Same intrinsics of every image's camera, within 1e-12.
void expectSameIntrinsics(const ColmapModel& a, const ColmapModel& b) {
    // Cameras are found through each image's own camera id, so the two models may number their
    // cameras differently. Going through CameraIntrinsics also lets the camera model change, as
    // long as it describes the same lens. The second model needs at least as many images as the
    // first.
    const auto cameraOf = [](const ColmapModel& m, std::uint32_t id) {
        for (const ColmapCamera& c : m.cameras) {
            if (c.id == id) return intrinsicsFromColmap(c).value();
        }
        // A fatal assertion would need a function returning void, and this lambda returns
        // intrinsics. It records a failure and hands back default intrinsics, so that the
        // comparison can go on.
        ADD_FAILURE() << "no camera " << id;
        return CameraIntrinsics{};
    };
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        const CameraIntrinsics x = cameraOf(a, a.images[i].cameraId);
        const CameraIntrinsics y = cameraOf(b, b.images[i].cameraId);
        EXPECT_EQ(x.lens, y.lens);
        EXPECT_EQ(x.width, y.width);
        EXPECT_EQ(x.height, y.height);
        // The coefficients of both lens kinds are listed whatever the lens is, so a coefficient
        // that strays into the set the lens does not use is noticed as well.
        const double px[] = {x.pinhole.fx,    x.pinhole.fy,    x.pinhole.cx,    x.pinhole.cy,
                             x.distortion.k1, x.distortion.k2, x.distortion.p1, x.distortion.p2,
                             x.distortion.k3, x.fisheye[0],    x.fisheye[1],    x.fisheye[2],
                             x.fisheye[3]};
        const double py[] = {y.pinhole.fx,    y.pinhole.fy,    y.pinhole.cx,    y.pinhole.cy,
                             y.distortion.k1, y.distortion.k2, y.distortion.p1, y.distortion.p2,
                             y.distortion.k3, y.fisheye[0],    y.fisheye[1],    y.fisheye[2],
                             y.fisheye[3]};
        for (std::size_t k = 0; k < std::size(px); ++k) EXPECT_NEAR(px[k], py[k], 1e-12) << k;
    }
}

// The parameter is true for the fisheye model and false for the perspective one.
class TransformsRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(TransformsRoundTrip, ColmapToFileAndBackKeepsPosesAndIntrinsics) {
    const ColmapModel model = GetParam() ? fisheyeModel() : perspectiveModel();
    // The whole loop runs through a real file on disk. Each stage is asserted before its value is
    // taken, so a failure names the stage that broke.
    const auto transforms = transformsFromColmap(model);
    ASSERT_TRUE(transforms) << transforms.error().describe();
    ScratchFolder folder("transforms");
    const auto path = folder.path() / "transforms.json";
    ASSERT_TRUE(writeTransformsJson(path, transforms.value()));
    const auto read = readTransformsJson(path);
    ASSERT_TRUE(read) << read.error().describe();
    const auto back = colmapFromTransforms(read.value());
    ASSERT_TRUE(back) << back.error().describe();
    expectSamePoses(model, back.value());
    expectSameIntrinsics(model, back.value());
    // Cameras shared by several images stay shared.
    std::set<std::uint32_t> used;
    // The count is taken from the images, because the model's own list still holds the unused
    // cameras. The perspective model lists 8 cameras but uses 5, so 5 must come back for its 11
    // images; the fisheye model must give 1.
    for (const ColmapImage& image : model.images) used.insert(image.cameraId);
    EXPECT_EQ(back.value().cameras.size(), used.size());
}

// Bool() yields false and then true, which runs the test once for each of the two models.
INSTANTIATE_TEST_SUITE_P(PerspectiveAndFisheye, TransformsRoundTrip, ::testing::Bool());

// A camera at world (1, 2, 3) looking along world +x with image down along world -z: the
// file's camera-to-world has the camera's +x (right), +y (up, against image down) and +z
// (back, against the viewing direction) as columns and the position last.
TEST(Transforms, PoseBecomesCameraToWorldInOpenGlAxes) {
    // The rows are the camera's axes in world coordinates: right is -y, image down is -z and
    // forward is +x.
    const Eigen::Matrix3d r = (Eigen::Matrix3d() << 0, -1, 0, 0, 0, -1, 1, 0, 0).finished();
    const Eigen::Quaterniond q(r);
    // World-to-camera translation is -R c: R turns (1, 2, 3) into (-2, -3, 1), so t is (2, 3, -1).
    const Eigen::Vector3d t = -(r * Eigen::Vector3d(1, 2, 3));
    const auto m =
        transformMatrixFromColmap({q.w(), q.x(), q.y(), q.z()}, Vec3(t.x(), t.y(), t.z()));
    // The columns are the rows of r with the second and third negated: (0, -1, 0) stays, (0, 0,
    // -1) becomes (0, 0, 1) and (1, 0, 0) becomes (-1, 0, 0). The last column is the camera
    // position, not t.
    const std::array<double, 16> expected{0,  0, -1, 1,  //
                                          -1, 0, 0,  2,  //
                                          0,  1, 0,  3,  //
                                          0,  0, 0,  1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-15) << i;
}

TEST(Transforms, SharedIntrinsicsAreWrittenOnceAndFrameKeysOverrideThem) {
    TransformsFile file;
    TransformsFrame frame;
    frame.filePath = "a.png";
    frame.transformMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The order is fl_x, fl_y, cx, cy, w, h, k1, k2, k3, k4, p1, p2, so the two zeros are k3 and
    // k4.
    frame.intrinsics = {500, 501, 320, 240, 640, 480, 0.1, 0.01, 0, 0, 0.001, 0.002};
    file.frames = {frame, frame};
    TransformsFile perFrameFile = file;
    // The files differ in a single number, the focal length of the second frame, so the key's
    // placement in the text depends on that alone.
    perFrameFile.frames[1].intrinsics.flX = 700;
    const std::string shared = transformsJson(file).value();
    const std::string perFrame = transformsJson(perFrameFile).value();
    // The first and last occurrence coincide when the key is there at most once. That it was
    // written at all follows from reading the value back below.
    EXPECT_EQ(shared.find("\"fl_x\""), shared.rfind("\"fl_x\""));
    EXPECT_NE(perFrame.find("\"fl_x\""), perFrame.rfind("\"fl_x\""));
    // Wherever the writer put the keys, each frame must read back with its complete intrinsics.
    for (const TransformsFile* written : {&file, &perFrameFile}) {
        const auto read = parseTransformsJson(transformsJson(*written).value(), "t.json");
        ASSERT_TRUE(read) << read.error().describe();
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(read.value().frames[i].intrinsics, written->frames[i].intrinsics);
        }
    }
    // Frame a has its own fl_x and k1, and frame b has none. Inheritance works key by key: a gets
    // 10 and 0.25 from itself and 2, 3, 4, 5, 6 from the top level, while b gets everything from
    // the top level.
    const auto mixed = parseTransformsJson(R"({"fl_x": 1, "fl_y": 2, "cx": 3, "cy": 4, "w": 5,
        "h": 6, "k1": 0.5, "frames": [
          {"file_path": "a", "fl_x": 10, "k1": 0.25, "transform_matrix":
            [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]},
          {"file_path": "b", "transform_matrix": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1.0]]}]})",
                                           "t.json");
    ASSERT_TRUE(mixed) << mixed.error().describe();
    EXPECT_EQ(mixed.value().frames[0].intrinsics, (TransformsIntrinsics{10, 2, 3, 4, 5, 6, 0.25}));
    EXPECT_EQ(mixed.value().frames[1].intrinsics, (TransformsIntrinsics{1, 2, 3, 4, 5, 6, 0.5}));
}

// The cloud's name is kept as the file has it, and written back where there is one.
TEST(Transforms, PlyFilePathReadsAndWritesBack) {
    // The same frames serve both files, so the only difference between them is the ply_file_path
    // key put in front.
    const std::string frames = R"("frames": [{"file_path": "a.png", "fl_x": 1, "fl_y": 1,
        "cx": 1, "cy": 1, "w": 2, "h": 2, "transform_matrix":
        [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}])";
    const auto with =
        parseTransformsJson(R"({"ply_file_path": "sparse/../pc.ply", )" + frames + "}", "t.json");
    ASSERT_TRUE(with) << with.error().describe();
    // The path is not normalised: sparse/../pc.ply must not come back shortened to pc.ply.
    EXPECT_EQ(with.value().plyFilePath, "sparse/../pc.ply");
    const auto again = parseTransformsJson(transformsJson(with.value()).value(), "t.json");
    ASSERT_TRUE(again) << again.error().describe();
    EXPECT_EQ(again.value().plyFilePath, "sparse/../pc.ply");
    const auto without = parseTransformsJson("{" + frames + "}", "t.json");
    ASSERT_TRUE(without) << without.error().describe();
    EXPECT_FALSE(without.value().plyFilePath);
    // A missing name is written as no key at all, rather than as an empty or null one.
    EXPECT_EQ(transformsJson(without.value()).value().find("ply_file_path"), std::string::npos);
}

// A file whose world was turned by applied_transform (x, z, -y) comes back to the world it
// was applied to.
TEST(Transforms, AnAppliedWorldChangeIsUndone) {
    const ColmapModel model = perspectiveModel();
    TransformsFile file = transformsFromColmap(model).value();
    // Three rows of four, row by row, with the offset last in each row. It sends (x, y, z) to (x +
    // 0.5, z - 2, 3 - y), for example (1, 2, 3) to (1.5, 1, 1), so undoing it takes the inverse
    // turn and the offset.
    const std::array<double, 12> b{1, 0, 0, 0.5, 0, 0, 1, -2, 0, -1, 0, 3};
    for (TransformsFrame& frame : file.frames) {
        // The product needs the old matrix to the end. New row 2 is built from old row 1, which
        // has been overwritten by the time row 2 is computed.
        const auto m = frame.transformMatrix;
        // The fourth row stays 0, 0, 0, 1, as it does in any product of two such transforms.
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 4; ++col) {
                // Only the position column takes the offset, because the matrix's fourth row is 0
                // in the other columns and 1 in this one.
                double sum = col == 3 ? b[4 * row + 3] : 0.0;
                for (int k = 0; k < 3; ++k) sum += b[4 * row + k] * m[4 * k + col];
                frame.transformMatrix[4 * row + col] = sum;
            }
        }
    }
    // Frames and applied_transform now agree: the poses are in the turned world, and the file says
    // how it was turned. The original poses must come out of the conversion below.
    file.appliedTransform = b;
    const auto text = transformsJson(file);
    ASSERT_TRUE(text) << text.error().describe();
    const auto read = parseTransformsJson(text.value(), "t.json");
    ASSERT_TRUE(read) << read.error().describe();
    const auto back = colmapFromTransforms(read.value());
    ASSERT_TRUE(back) << back.error().describe();
    expectSamePoses(model, back.value());
}

TEST(Transforms, WhatTheFileCannotHoldIsAnError) {
    struct Case {
        std::set<std::uint32_t> cameras;
        const char* message;
    };
    // Cameras 3 and 5 can be held, so the refusal has to come from the third id. Camera 55 has
    // non-zero k4, k5 and k6, the denominator terms of FULL_OPENCV.
    for (const Case& c :
         {Case{{3, 5, 99}, "camera 99: no camera_model holds the field-of-view lens"},
          Case{{3, 5, 55}, "camera 55: the lens has coefficients beyond"}}) {
        ColmapModel model = testing::syntheticModel();
        // An image is dropped when its camera is not in the case's set, which also removes the
        // images of the other camera that cannot be held.
        std::erase_if(model.images, [&](const ColmapImage& image) {
            return !c.cameras.contains(image.cameraId);
        });
        const auto file = transformsFromColmap(model);
        ASSERT_FALSE(file) << c.message;
        // The case gives only a part of the message, and the full text is printed when that part
        // is missing.
        EXPECT_NE(file.error().message.find(c.message), std::string::npos) << file.error().message;
    }
}

// Every number the file holds, made NaN or infinite in turn, is refused on writing: JSON has
// no such numbers.
TEST(Transforms, EveryNonFiniteNumberIsAnErrorOnWriting) {
    TransformsFrame frame;
    frame.filePath = "images/a.png";
    frame.transformMatrix = {1, 0, 0, 0.5, 0, 1, 0, 0.25, 0, 0, 1, -2, 0, 0, 0, 1};
    frame.intrinsics = {500.0, 490.0, 320.0, 240.0, 640,   480,
                        -0.1,  0.01,  0.001, 0.0,   0.002, -0.001};
    TransformsFile valid;
    valid.frames = {frame};
    valid.appliedTransform = std::array<double, 12>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The unedited file has to be accepted first; otherwise the refusals below would not show that
    // the edited number caused them.
    ASSERT_TRUE(transformsJson(valid));
    using Field = double TransformsIntrinsics::*;
    // Pointers to members let one loop reach each coefficient, with its JSON key as the label in
    // failure messages.
    const std::pair<const char*, Field> fields[] = {
        {"fl_x", &TransformsIntrinsics::flX}, {"fl_y", &TransformsIntrinsics::flY},
        {"cx", &TransformsIntrinsics::cx},    {"cy", &TransformsIntrinsics::cy},
        {"k1", &TransformsIntrinsics::k1},    {"k2", &TransformsIntrinsics::k2},
        {"k3", &TransformsIntrinsics::k3},    {"k4", &TransformsIntrinsics::k4},
        {"p1", &TransformsIntrinsics::p1},    {"p2", &TransformsIntrinsics::p2}};
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        // Each edit is a fresh copy of the valid file with one number spoilt: ten coefficients,
        // three matrix entries and one entry of the applied transform, 14 files for each bad
        // value.
        std::vector<std::pair<std::string, TransformsFile>> edits;
        for (const auto& [name, field] : fields) {
            TransformsFile file = valid;
            file.frames[0].intrinsics.*field = bad;
            edits.emplace_back(name, file);
        }
        // Index is 4 * row + column: 0 is the first rotation entry, 3 the x of the position and 10
        // the last rotation entry.
        for (const std::size_t i : {0u, 3u, 10u}) {
            TransformsFile file = valid;
            file.frames[0].transformMatrix[i] = bad;
            edits.emplace_back("transform_matrix " + std::to_string(i), file);
        }
        // Entry 7 is row 1, column 3 of the 3 by 4 matrix, the y offset.
        TransformsFile applied = valid;
        (*applied.appliedTransform)[7] = bad;
        edits.emplace_back("applied_transform", applied);
        for (const auto& [name, file] : edits) {
            const auto written = transformsJson(file);
            ASSERT_FALSE(written) << name << " = " << bad;
            // The reason is checked as well, so a refusal on other grounds does not pass.
            EXPECT_NE(written.error().message.find("not finite"), std::string::npos)
                << name << ": " << written.error().message;
        }
    }
}

// Three cameras as a converter of a sparse model with several camera ids writes them: the
// intrinsics and camera_model in every frame, in the key order w, h, fl_x, fl_y, cx, cy, the
// model's coefficients, camera_model, nothing of them at the top level.
const char* const threeCameraJson = R"({
  "frames": [
    {"file_path": "images/a.jpg",
     "transform_matrix": [[1,0,0,0.5],[0,1,0,0],[0,0,1,0],[0,0,0,1]], "colmap_im_id": 1,
     "w": 1920, "h": 1080, "fl_x": 1500.5, "fl_y": 1502.25, "cx": 960.5, "cy": 540.25,
     "k1": -0.125, "k2": 0.03125, "p1": 0.001, "p2": -0.0005, "camera_model": "OPENCV"},
    {"file_path": "images/b.jpg",
     "transform_matrix": [[0,0,1,1],[0,1,0,0],[-1,0,0,2],[0,0,0,1]], "colmap_im_id": 2,
     "w": 1280, "h": 960, "fl_x": 400.75, "fl_y": 401.5, "cx": 640.5, "cy": 480.5,
     "k1": 0.0625, "k2": -0.015625, "k3": 0.0078125, "k4": -0.001953125,
     "camera_model": "OPENCV_FISHEYE"},
    {"file_path": "images/c.jpg",
     "transform_matrix": [[1,0,0,0],[0,0,-1,3],[0,1,0,0],[0,0,0,1]], "colmap_im_id": 3,
     "w": 640, "h": 480, "fl_x": 500, "fl_y": 500, "cx": 320, "cy": 240,
     "camera_model": "PINHOLE"}
  ],
  "applied_transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0]]
})";

TEST(Transforms, AFileOfSeveralCameraModelsReadsAndWritesBackTheSameValues) {
    using M = TransformsCameraModel;
    const auto read = parseTransformsJson(threeCameraJson, "transforms.json");
    ASSERT_TRUE(read) << read.error().describe();
    const auto& frames = read.value().frames;
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].cameraModel, M::opencv);
    EXPECT_EQ(frames[1].cameraModel, M::opencvFisheye);
    // PINHOLE has no value of its own here: it reads as opencv, and its coefficients stay zero.
    EXPECT_EQ(frames[2].cameraModel, M::opencv);
    EXPECT_EQ(frames[0].intrinsics,
              (TransformsIntrinsics{1500.5, 1502.25, 960.5, 540.25, 1920, 1080, -0.125, 0.03125, 0,
                                    0, 0.001, -0.0005}));
    // The fisheye frame has no p1 or p2 in the file; left out of the expected value, they are zero
    // there too.
    EXPECT_EQ(frames[1].intrinsics,
              (TransformsIntrinsics{400.75, 401.5, 640.5, 480.5, 1280, 960, 0.0625, -0.015625,
                                    0.0078125, -0.001953125}));
    EXPECT_EQ(frames[2].intrinsics, (TransformsIntrinsics{500, 500, 320, 240, 640, 480}));

    // Through a sparse model and back, and written and read again: the same frames.
    const auto model = colmapFromTransforms(read.value());
    ASSERT_TRUE(model) << model.error().describe();
    std::vector<ColmapCameraModel> models;
    for (const ColmapCamera& camera : model.value().cameras) models.push_back(camera.model);
    // The sparse model gets the camera model that fits the numbers. The third frame has fl_x =
    // fl_y = 500 and no coefficients, so simplePinhole with its single focal length is enough,
    // although the file said PINHOLE.
    EXPECT_EQ(models, (std::vector<ColmapCameraModel>{ColmapCameraModel::opencv,
                                                      ColmapCameraModel::opencvFisheye,
                                                      ColmapCameraModel::simplePinhole}));
    const auto file = transformsFromColmap(model.value());
    ASSERT_TRUE(file) << file.error().describe();
    const auto text = transformsJson(file.value());
    ASSERT_TRUE(text) << text.error().describe();
    const auto again = parseTransformsJson(text.value(), "again.json");
    ASSERT_TRUE(again) << again.error().describe();
    // The file's applied_transform is the identity, so the matrices can be compared directly. They
    // get a tolerance because the poses pass through quaternions; names, camera models, intrinsics
    // and image ids must match exactly.
    for (std::size_t i = 0; i < 3; ++i) {
        const TransformsFrame &a = frames[i], &b = again.value().frames[i];
        EXPECT_EQ(a.filePath, b.filePath);
        EXPECT_EQ(a.cameraModel, b.cameraModel) << i;
        EXPECT_EQ(a.intrinsics, b.intrinsics) << i;
        EXPECT_EQ(a.colmapImageId, b.colmapImageId);
        for (int j = 0; j < 16; ++j) {
            EXPECT_NEAR(a.transformMatrix[j], b.transformMatrix[j], 1e-15) << i << " " << j;
        }
    }
    // Each frame carries its camera_model, and the top level has none to share.
    const nlohmann::json written = nlohmann::json::parse(text.value());
    EXPECT_FALSE(written.contains("camera_model"));
    EXPECT_EQ(written["frames"][1]["camera_model"], "OPENCV_FISHEYE");
    // A frame is written with the coefficients of its own model only, and OPENCV_FISHEYE has k1 to
    // k4 but no tangential terms.
    EXPECT_FALSE(written["frames"][1].contains("p1"));
}

// The models nerfstudio names EQUIRECTANGULAR and FISHEYE624 come from and go to the sparse
// model's EQUIRECTANGULAR and RAD_TAN_THIN_PRISM_FISHEYE with the same parameters.
TEST(Transforms, EquirectangularAndFisheye624GoThroughTheSparseModelUnchanged) {
    using CM = ColmapCameraModel;
    // The sixteen parameters of the second camera all differ, so two of them swapped on the way
    // would show. The first camera's two parameters equal the image size that the camera helper
    // sets.
    ColmapModel model;
    model.cameras = {
        testing::camera(1, CM::equirectangular, {1200.0, 900.0}),
        testing::camera(2, CM::radTanThinPrismFisheye,
                        {610.5, 611.25, 600.5, 450.5, 0.25, -0.125, 0.0625, -0.03125, 0.015625,
                         -0.0078125, 0.001, -0.002, 0.0003, -0.0004, 0.0005, -0.0006})};
    // Image and camera share an id, and the eye moves from (3, 1, 2) to (6, 1, 2), so the two
    // poses differ.
    for (std::uint32_t id : {1u, 2u}) {
        ColmapImage image = testing::lookingAtOrigin(Eigen::Vector3d(3.0 * id, 1, 2));
        image.id = id;
        image.cameraId = id;
        image.name = "image" + std::to_string(id) + ".jpg";
        model.images.push_back(image);
    }
    const auto file = transformsFromColmap(model);
    ASSERT_TRUE(file) << file.error().describe();
    EXPECT_EQ(file.value().frames[0].cameraModel, TransformsCameraModel::equirectangular);
    EXPECT_EQ(file.value().frames[1].cameraModel, TransformsCameraModel::fisheye624);
    const auto text = transformsJson(file.value());
    ASSERT_TRUE(text) << text.error().describe();
    const nlohmann::json written = nlohmann::json::parse(text.value());
    EXPECT_EQ(written["frames"][0]["camera_model"], "EQUIRECTANGULAR");
    EXPECT_EQ(written["frames"][1]["camera_model"], "FISHEYE624");
    // s3 is the last of the sixteen parameters, so the whole list has to line up with its keys for
    // this one to be right.
    EXPECT_EQ(written["frames"][1]["s3"], -0.0006);
    const auto back = colmapFromTransforms(parseTransformsJson(text.value(), "t.json").value());
    ASSERT_TRUE(back) << back.error().describe();
    ASSERT_EQ(back.value().cameras.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.value().cameras[i].model, model.cameras[i].model);
        // The parameters are compared without tolerance: neither the conversion nor the JSON text
        // may round them.
        EXPECT_EQ(back.value().cameras[i].params, model.cameras[i].params);
    }
    expectSamePoses(model, back.value());
}

// A frame's own camera_model wins over the top level's, whichever way round, while the keys it
// lacks still come from the top level.
struct FrameModelCase {
    const char* name;
    const char* topModel;
    const char* frameModel;  // nullptr: the frame has none
    // The first of these is what the parser must report for the frame, and the second is the
    // camera model it must become in the sparse model.
    TransformsCameraModel expected;
    ColmapCameraModel sparse;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// struct. Without it, a failure would show the case as raw bytes.
void PrintTo(const FrameModelCase& c, std::ostream* os) { *os << c.name; }

// Comparing names instead of enumerators makes a failure say which model was read.
std::string frameModelName(TransformsCameraModel model) {
    switch (model) {
        case TransformsCameraModel::opencv:
            return "OPENCV";
        case TransformsCameraModel::opencvFisheye:
            return "OPENCV_FISHEYE";
        case TransformsCameraModel::equirectangular:
            return "EQUIRECTANGULAR";
        case TransformsCameraModel::fisheye624:
            return "FISHEYE624";
    }
    return "?";
}

class FrameCameraModel : public ::testing::TestWithParam<FrameModelCase> {};

TEST_P(FrameCameraModel, TheFramesOwnModelIsReadAndTheRestInherited) {
    const FrameModelCase& c = GetParam();
    // The first frame has its own k1, k2 and k3 and the second has none, so one file shows
    // overriding and inheriting side by side.
    nlohmann::json file = nlohmann::json::parse(R"({"w": 640, "h": 480, "fl_x": 400.5,
        "fl_y": 401.25, "cx": 320.5, "cy": 240.25, "k1": -0.125, "k2": 0.0625, "frames": [
          {"file_path": "a.png", "k1": 0.03125, "k2": -0.015625, "k3": 0.0078125,
           "transform_matrix": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]},
          {"file_path": "b.png", "transform_matrix": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}
        ]})");
    file["camera_model"] = c.topModel;
    // With a null frameModel the key is left out entirely, so the frame has to fall back on the
    // top level's model.
    if (c.frameModel) file["frames"][0]["camera_model"] = c.frameModel;
    const auto read = parseTransformsJson(file.dump(), "transforms.json");
    ASSERT_TRUE(read) << read.error().describe();
    const auto& frames = read.value().frames;
    EXPECT_EQ(frameModelName(frames[0].cameraModel), frameModelName(c.expected));
    // Size, focal lengths and centre come from the top level; the three coefficients are the
    // frame's own.
    EXPECT_EQ(frames[0].intrinsics, (TransformsIntrinsics{400.5, 401.25, 320.5, 240.25, 640, 480,
                                                          0.03125, -0.015625, 0.0078125}));
    EXPECT_EQ(frames[1].intrinsics,
              (TransformsIntrinsics{400.5, 401.25, 320.5, 240.25, 640, 480, -0.125, 0.0625}));
    const auto model = colmapFromTransforms(read.value());
    ASSERT_TRUE(model) << model.error().describe();
    ASSERT_EQ(model.value().images.size(), 2u);
    // The conversion assigns the camera ids, so the first frame's camera is found through its
    // image rather than taken to be the first in the list.
    const std::uint32_t cameraId = model.value().images[0].cameraId;
    const auto camera = std::find_if(model.value().cameras.begin(), model.value().cameras.end(),
                                     [&](const ColmapCamera& k) { return k.id == cameraId; });
    ASSERT_NE(camera, model.value().cameras.end());
    // The OPENCV frame is expected as fullOpencv because its k3 is 0.0078125, and the sparse
    // model's OPENCV holds only k1, k2, p1 and p2.
    EXPECT_EQ(static_cast<int>(camera->model), static_cast<int>(c.sparse))
        << "the sparse model's camera model number";
}

// The last argument turns the case name into the test's name. GoogleTest accepts only letters,
// digits and underscores there, and the names have to be unique.
INSTANTIATE_TEST_SUITE_P(
    TopAndFrame, FrameCameraModel,
    ::testing::Values(FrameModelCase{"fisheye_frame_in_opencv_file", "OPENCV", "OPENCV_FISHEYE",
                                     TransformsCameraModel::opencvFisheye,
                                     ColmapCameraModel::opencvFisheye},
                      FrameModelCase{"opencv_frame_in_fisheye_file", "OPENCV_FISHEYE", "OPENCV",
                                     TransformsCameraModel::opencv, ColmapCameraModel::fullOpencv},
                      FrameModelCase{"frame_without_model_in_fisheye_file", "OPENCV_FISHEYE",
                                     nullptr, TransformsCameraModel::opencvFisheye,
                                     ColmapCameraModel::opencvFisheye}),
    [](const auto& info) { return std::string(info.param.name); });

// A 2000 by 1000 panorama as a converter writes it: fl_x = w / (2 pi), fl_y = h / pi (the
// same number here), cx = w / 2, cy = h / 2. Reading gives the file's numbers bit for bit, and
// writing them back and reading again keeps them.
TEST(Transforms, APanoramasPinholeIsTheFilesBitForBitAndSurvivesAWrite) {
    const std::string text = R"({"camera_model": "EQUIRECTANGULAR", "w": 2000, "h": 1000,
        "fl_x": 318.3098861837907, "fl_y": 318.3098861837907, "cx": 1000.0, "cy": 500.0,
        "frames": [{"file_path": "pano.jpg",
                    "transform_matrix": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}]})";
    const nlohmann::json file = nlohmann::json::parse(text);
    // The expected focal lengths are taken from the same text by the JSON library, so they are the
    // doubles its number parser gives and no second parser can disagree in the last bit.
    const TransformsIntrinsics expected{
        file["fl_x"].get<double>(), file["fl_y"].get<double>(), 1000.0, 500.0, 2000, 1000};
    const auto read = parseTransformsJson(text, "transforms.json");
    ASSERT_TRUE(read) << read.error().describe();
    const TransformsIntrinsics& k = read.value().frames[0].intrinsics;
    EXPECT_EQ(read.value().frames[0].cameraModel, TransformsCameraModel::equirectangular);
    EXPECT_TRUE(testing::sameBits(k.flX, expected.flX)) << k.flX;
    EXPECT_TRUE(testing::sameBits(k.flY, expected.flY)) << k.flY;
    EXPECT_EQ(k, expected);

    const auto written = transformsJson(read.value());
    ASSERT_TRUE(written) << written.error().describe();
    const nlohmann::json again = nlohmann::json::parse(written.value());
    // The written text is parsed directly as well, which separates a digit lost in writing from
    // one lost in the reader below.
    EXPECT_TRUE(testing::sameBits(again["fl_y"].get<double>(), expected.flY)) << written.value();
    EXPECT_TRUE(testing::sameBits(again["fl_x"].get<double>(), expected.flX)) << written.value();
    const auto reread = parseTransformsJson(written.value(), "again.json");
    ASSERT_TRUE(reread) << reread.error().describe();
    EXPECT_EQ(reread.value().frames[0].intrinsics, expected);
}

}  // namespace
}  // namespace orbitview
