#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapBinary.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapText.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "FormatsTestSupport.h"
#include "SyntheticModel.h"

namespace orbitview {
namespace {

using testing::expectSameModel;
using testing::ScratchFolder;
using testing::syntheticModel;

TEST(ColmapRoundTrip, BinaryReadThenWrittenIsByteIdentical) {
    ScratchFolder folder("binary_bytes");
    const ColmapModel model = syntheticModel();
    ASSERT_TRUE(writeColmapModel(folder.path(), model, ColmapForm::binary));
    for (const char* name : {"cameras.bin", "images.bin", "points3D.bin"}) {
        const std::string original = testing::fileBytes(folder.path() / name);
        std::string again;
        if (name[0] == 'c')
            again = colmapCamerasBinary(parseColmapCamerasBinary(original, name).value()).value();
        if (name[0] == 'i')
            again = colmapImagesBinary(parseColmapImagesBinary(original, name).value()).value();
        if (name[0] == 'p')
            again = colmapPoints3DBinary(parseColmapPoints3DBinary(original, name).value()).value();
        EXPECT_EQ(again, original) << name;
    }
    const auto read = readColmapModel(folder.path());
    ASSERT_TRUE(read) << read.error().describe();
    expectSameModel(read.value(), model);
}

TEST(ColmapRoundTrip, BinaryLayoutIsTheDocumentedOne) {
    ColmapImage image;
    image.id = 0x01020304;
    image.rotation = {1, 0, 0, 0};
    image.translation = Vec3(0, 0, 0);
    image.cameraId = 9;
    image.name = "a b";  // blanks are fine in the binary form
    image.points2D = {2.5, 3.5};
    image.point3DIds = {colmapNoPoint3D};
    const std::string bytes = colmapImagesBinary(std::span(&image, 1)).value();
    ASSERT_EQ(bytes.size(), 8 + 64 + 4 + 8 + 24);
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.substr(72, 4), std::string("a b\0", 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string(8, '\xff'));
}

TEST(ColmapRoundTrip, TextWrittenAndReadGivesTheSameValues) {
    ScratchFolder folder("text_values");
    const ColmapModel model = syntheticModel();
    ASSERT_TRUE(writeColmapModel(folder.path(), model, ColmapForm::text));
    const auto read = readColmapModel(folder.path());
    ASSERT_TRUE(read) << read.error().describe();
    expectSameModel(read.value(), model);
    // The empty keypoint line of the image without keypoints, and the empty track.
    const std::string images = testing::fileBytes(folder.path() / "images.txt");
    EXPECT_NE(images.find("no_keypoints.png\n\n"), std::string::npos);
}

TEST(ColmapRoundTrip, TextIsWrittenInTheCLocaleWithSeventeenDigits) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ColmapCamera camera =
        testing::camera(1, ColmapCameraModel::simplePinhole, {0.1, 1.0 / 3.0, -2.5});
    const std::string text = colmapCamerasText(std::span(&camera, 1)).value();
    const auto back = parseColmapCamerasText(text, "cameras.txt");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find("1 SIMPLE_PINHOLE 1200 900 0.10000000000000001 0.33333333333333331 -2.5\n"),
              std::string::npos)
        << text << (german ? "" : " (no German locale to try)");
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value()[0].params, camera.params);
}

TEST(ColmapRoundTrip, BinaryIsPreferredWhenBothFormsAreThere) {
    ScratchFolder folder("both_forms");
    ColmapModel binary = syntheticModel(1);
    ColmapModel text = syntheticModel(2);
    ASSERT_TRUE(writeColmapModel(folder.path(), text, ColmapForm::text));
    ASSERT_TRUE(writeColmapModel(folder.path(), binary, ColmapForm::binary));
    EXPECT_EQ(colmapFolderForm(folder.path()).value(), ColmapForm::binary);
    expectSameModel(readColmapModel(folder.path()).value(), binary);
    std::filesystem::remove(folder.path() / "points3D.bin");
    EXPECT_EQ(colmapFolderForm(folder.path()).value(), ColmapForm::text);
    expectSameModel(readColmapModel(folder.path()).value(), text);
}

TEST(ColmapRoundTrip, ReadersAcceptAnyBlanksAndComments) {
    const std::string text =
        "# comment\n\n  # indented comment\n"
        "4\tPINHOLE  640 480\t500 501 320 240\r\n"
        "\n";
    const auto cameras = parseColmapCamerasText(text, "cameras.txt");
    ASSERT_TRUE(cameras) << cameras.error().describe();
    ASSERT_EQ(cameras.value().size(), 1u);
    EXPECT_EQ(cameras.value()[0].params, (std::vector<double>{500, 501, 320, 240}));
}

TEST(ColmapRoundTrip, WritersRefuseWhatTheReadersWouldReject) {
    ColmapModel model = syntheticModel();
    model.images[1].name = "with space.jpg";
    ScratchFolder folder("refused");
    const Status text = writeColmapModel(folder.path(), model, ColmapForm::text);
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().message.find("blanks"), std::string::npos) << text.error().describe();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cameras.txt"));
    EXPECT_TRUE(writeColmapModel(folder.path(), model, ColmapForm::binary));

    ColmapModel dangling = model;
    dangling.points.trackPoint2D[5] = 100000;
    const Status track = writeColmapModel(folder.path(), dangling, ColmapForm::binary);
    ASSERT_FALSE(track);
    EXPECT_NE(track.error().message.find("track names keypoint 100000"), std::string::npos);
    dangling = model;
    dangling.images[2].cameraId = 4;
    const Status camera = writeColmapModel(folder.path(), dangling, ColmapForm::binary);
    ASSERT_FALSE(camera);
    EXPECT_NE(camera.error().message.find("names camera 4, which does not exist"),
              std::string::npos);

    model.cameras[0].params.pop_back();
    const Status wrongCount = writeColmapModel(folder.path(), model, ColmapForm::binary);
    ASSERT_FALSE(wrongCount);
    EXPECT_NE(wrongCount.error().message.find("takes 3 parameters, not 2"), std::string::npos);
}

// A keypoint without a 3-D point is written as the id -1, as the text form has it, not as
// the binary form's 2^64 - 1.
TEST(ColmapRoundTrip, TextWritesAnUnmatchedKeypointAsMinusOne) {
    ColmapImage image;
    image.id = 3;
    image.cameraId = 1;
    image.name = "a.png";
    image.points2D = {1.5, 2.25, 10.0, 20.0, 3.5, 4.5};
    image.point3DIds = {colmapNoPoint3D, 7, colmapNoPoint3D};
    const auto text = colmapImagesText(std::vector<ColmapImage>{image});
    ASSERT_TRUE(text) << text.error().describe();
    EXPECT_NE(text.value().find("a.png\n1.5 2.25 -1 10 20 7 3.5 4.5 -1\n"), std::string::npos)
        << text.value();
}

}  // namespace
}  // namespace orbitview
