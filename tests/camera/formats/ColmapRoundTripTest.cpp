/*
 * Writes COLMAP models to scratch folders in binary and text form, reads them back and compares
 * the values, and for the binary form the bytes too. Small hand-made images, cameras and strings
 * pin the file layouts, the number format and what the text reader tolerates. Broken models have
 * to be refused with a message that names the fault. The rig tests build on rigModel, which adds
 * rigs and frames to the synthetic model, and on expectSameRigs, which compares the parts they
 * add.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapBinary.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapRigs.h>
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
        // The first letter of the file name selects the parser and writer pair: cameras, images or
        // points3D.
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
    // Four different bytes, so the byte order shows: stored little-endian, the id reads 04 03 02
    // 01.
    image.id = 0x01020304;
    image.rotation = {1, 0, 0, 0};
    image.translation = Vec3(0, 0, 0);
    image.cameraId = 9;
    image.name = "a b";  // blanks are fine in the binary form
    image.points2D = {2.5, 3.5};
    image.point3DIds = {colmapNoPoint3D};
    const std::string bytes = colmapImagesBinary(std::span(&image, 1)).value();
    // 8 bytes of image count, 64 of id, rotation, translation and camera id (4 + 32 + 24 + 4), 4
    // of name with its terminator, 8 of keypoint count, and 24 for one keypoint (two doubles and
    // an id): 108 in all.
    ASSERT_EQ(bytes.size(), 8 + 64 + 4 + 8 + 24);
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x04\x03\x02\x01", 4));
    // The name starts at 8 + 64 = 72. The explicit length 4 keeps the terminating zero in the
    // expected string, which would otherwise end before it.
    EXPECT_EQ(bytes.substr(72, 4), std::string("a b\0", 4));
    // The unmatched keypoint's id, 2^64 - 1, is eight bytes of 0xff.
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
    // An image takes two lines in the text form. If the empty second one were left out, the next
    // image's line would stand where the keypoints belong.
    EXPECT_NE(images.find("no_keypoints.png\n\n"), std::string::npos);
}

TEST(ColmapRoundTrip, TextIsWrittenInTheCLocaleWithSeventeenDigits) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied before the locale changes, because a later setlocale call may overwrite the string
    // that previous points to.
    const std::string saved = previous ? previous : "C";
    // A locale with a decimal comma would expose number formatting that follows the locale. If it
    // is not installed, setlocale returns null and changes nothing, and the test still checks the
    // digits.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ColmapCamera camera =
        testing::camera(1, ColmapCameraModel::simplePinhole, {0.1, 1.0 / 3.0, -2.5});
    const std::string text = colmapCamerasText(std::span(&camera, 1)).value();
    const auto back = parseColmapCamerasText(text, "cameras.txt");
    // Parsing is done under the changed locale as well. The locale is restored before the
    // assertions, because a failing ASSERT returns at once and would leave it set for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Seventeen significant digits are enough to read back the same double, so 0.1 appears as
    // 0.10000000000000001. Trailing zeros are not written, so -2.5 stays short.
    EXPECT_NE(text.find("1 SIMPLE_PINHOLE 1200 900 0.10000000000000001 0.33333333333333331 -2.5\n"),
              std::string::npos)
        << text << (german ? "" : " (no German locale to try)");
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value()[0].params, camera.params);
}

TEST(ColmapRoundTrip, BinaryIsPreferredWhenBothFormsAreThere) {
    ScratchFolder folder("both_forms");
    // Different arguments give two models that can be told apart, so the comparison shows which
    // form was read.
    ColmapModel binary = syntheticModel(1);
    ColmapModel text = syntheticModel(2);
    ASSERT_TRUE(writeColmapModel(folder.path(), text, ColmapForm::text));
    ASSERT_TRUE(writeColmapModel(folder.path(), binary, ColmapForm::binary));
    EXPECT_EQ(colmapFolderForm(folder.path()).value(), ColmapForm::binary);
    expectSameModel(readColmapModel(folder.path()).value(), binary);
    // With one of its files gone the binary form no longer counts, though cameras.bin and
    // images.bin are still there, and the text form is used instead.
    std::filesystem::remove(folder.path() / "points3D.bin");
    EXPECT_EQ(colmapFolderForm(folder.path()).value(), ColmapForm::text);
    expectSameModel(readColmapModel(folder.path()).value(), text);
}

TEST(ColmapRoundTrip, ReadersAcceptAnyBlanksAndComments) {
    // Covers blank lines, an indented comment, a tab, doubled blanks and a carriage return before
    // the newline, with a single camera among them.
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
    // Fields in the text form are separated by blanks, so a name with a space could not be read
    // back. In the binary form a zero byte ends the name, and the same model is accepted below.
    model.images[1].name = "with space.jpg";
    ScratchFolder folder("refused");
    const Status text = writeColmapModel(folder.path(), model, ColmapForm::text);
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().message.find("blanks"), std::string::npos) << text.error().describe();
    // The cameras themselves are fine, so a missing cameras.txt shows that the refusal for the
    // image's name leaves no partial model behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cameras.txt"));
    EXPECT_TRUE(writeColmapModel(folder.path(), model, ColmapForm::binary));

    // Each fault goes into a fresh copy of a model that was just written successfully, so the
    // message can only come from that fault.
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

    // Changes model itself, so this step has to stay last: later copies would carry the short
    // parameter list too.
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
    // Flat x, y pairs, with one entry of point3DIds for each pair. The matched keypoint stands
    // between two unmatched ones, so the expected line shows both kinds of id in order.
    image.points2D = {1.5, 2.25, 10.0, 20.0, 3.5, 4.5};
    image.point3DIds = {colmapNoPoint3D, 7, colmapNoPoint3D};
    const auto text = colmapImagesText(std::vector<ColmapImage>{image});
    ASSERT_TRUE(text) << text.error().describe();
    EXPECT_NE(text.value().find("a.png\n1.5 2.25 -1 10 20 7 3.5 4.5 -1\n"), std::string::npos)
        << text.value();
}

// The synthetic model with its images on rigs: cameras 3 and 5 on rig 1 (5 with a known
// pose, an IMU without one), an empty rig 3, camera 8 alone on rig 2; a frame per pair of
// images of rig 1 and one per image of camera 8.
ColmapModel rigModel() {
    ColmapModel model = syntheticModel();
    using T = ColmapSensorType;
    // The first sensor of a rig is its reference and has no pose of its own. The others carry a
    // flag, followed by a pose only when it is true.
    ColmapRig one{1,
                  {{{T::camera, 3}},
                   {{T::camera, 5}, true, {0.5, 0.5, -0.5, 0.5}, Vec3(0.25, -1.5, 3)},
                   {{T::imu, 7}, false}}};
    ColmapRig two{2, {{{T::camera, 8}}}};
    // The last rig has only its reference sensor, the shortest a sensor list can be.
    model.rigs = {one, ColmapRig{3, {}}, two};
    std::uint32_t frameId = 40;
    std::vector<std::uint32_t> of3, of5;
    for (const ColmapImage& image : model.images) {
        if (image.cameraId == 3) of3.push_back(image.id);
        if (image.cameraId == 5) of5.push_back(image.id);
        if (image.cameraId == 8) {
            // Camera 8 is the only sensor of its rig and so its reference, which makes the frame's
            // pose simply the image's pose.
            model.frames.push_back(ColmapFrame{
                frameId++, 2, image.rotation, image.translation, {{{T::camera, 8}, image.id}}});
        }
    }
    // Pairs run to the end of the shorter list, so images left over from the longer one get no
    // frame.
    for (std::size_t i = 0; i < std::min(of3.size(), of5.size()); ++i) {
        // The pose is a fixed value, not derived from the images. Its squares sum to 0.95, so
        // normalising it on the way would change x from 0.1 to about 0.103 and show up in
        // expectSameRigs. The IMU's data id needs more than 32 bits, so cutting it short would
        // show as well.
        model.frames.push_back(ColmapFrame{
            frameId++,
            1,
            {0.9, 0.1, -0.2, 0.3},
            Vec3(1, 2, 3),
            {{{T::camera, 3}, of3[i]}, {{T::camera, 5}, of5[i]}, {{T::imu, 7}, 1234567890123ull}}});
    }
    return model;
}

// Sizes are asserted before elements are indexed. A failing ASSERT returns from this helper only,
// and the calling test goes on. Poses are compared by a few components, not in full.
void expectSameRigs(const ColmapModel& a, const ColmapModel& b) {
    ASSERT_EQ(a.rigs.size(), b.rigs.size());
    for (std::size_t i = 0; i < a.rigs.size(); ++i) {
        EXPECT_EQ(a.rigs[i].id, b.rigs[i].id);
        ASSERT_EQ(a.rigs[i].sensors.size(), b.rigs[i].sensors.size());
        for (std::size_t j = 0; j < a.rigs[i].sensors.size(); ++j) {
            const ColmapRigSensor &x = a.rigs[i].sensors[j], &y = b.rigs[i].sensors[j];
            EXPECT_EQ(x.sensor, y.sensor);
            EXPECT_EQ(x.hasPose, y.hasPose);
            // The reference sensor has no stored pose, and a sensor without the flag has no
            // meaningful one, so pose values are not compared for either.
            if (j == 0 || !x.hasPose) continue;
            EXPECT_EQ(x.rotation.w, y.rotation.w);
            EXPECT_EQ(x.rotation.z, y.rotation.z);
            EXPECT_EQ(x.translation.y, y.translation.y);
        }
    }
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const ColmapFrame &x = a.frames[i], &y = b.frames[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.rigId, y.rigId);
        EXPECT_EQ(x.rotation.x, y.rotation.x);
        EXPECT_EQ(x.translation.z, y.translation.z);
        ASSERT_EQ(x.data.size(), y.data.size());
        for (std::size_t j = 0; j < x.data.size(); ++j) {
            EXPECT_EQ(x.data[j].sensor, y.data[j].sensor);
            EXPECT_EQ(x.data[j].dataId, y.data[j].dataId);
        }
    }
}

TEST(ColmapRigs, AModelWithRigsReadsAndWritesBackByteIdentically) {
    ScratchFolder folder("rigs_bin");
    const ColmapModel model = rigModel();
    const auto written = writeColmapModel(folder.path(), model, ColmapForm::binary);
    ASSERT_TRUE(written) << written.error().describe();
    const std::string rigs = testing::fileBytes(folder.path() / "rigs.bin");
    const std::string frames = testing::fileBytes(folder.path() / "frames.bin");
    // Three rigs: 8 + (8 + 8 + 8 + 1 + 56 + 8 + 1) + (8 + 8) + 8 bytes.
    EXPECT_EQ(rigs.size(), 8u + 90u + 16u + 8u);
    const auto parsedRigs = parseColmapRigsBinary(rigs, "rigs.bin");
    ASSERT_TRUE(parsedRigs) << parsedRigs.error().describe();
    EXPECT_EQ(colmapRigsBinary(parsedRigs.value()).value(), rigs);
    const auto parsedFrames = parseColmapFramesBinary(frames, "frames.bin");
    ASSERT_TRUE(parsedFrames) << parsedFrames.error().describe();
    EXPECT_EQ(colmapFramesBinary(parsedFrames.value()).value(), frames);
    const auto read = readColmapModel(folder.path());
    ASSERT_TRUE(read) << read.error().describe();
    expectSameModel(read.value(), model);
    expectSameRigs(read.value(), model);
    // A second folder keeps the first set of files, so the model that was read can be written out
    // again and compared with them byte for byte.
    ScratchFolder again("rigs_bin_again");
    ASSERT_TRUE(writeColmapModel(again.path(), read.value(), ColmapForm::binary));
    for (const char* name : {"rigs.bin", "frames.bin", "images.bin", "cameras.bin"}) {
        EXPECT_EQ(testing::fileBytes(again.path() / name), testing::fileBytes(folder.path() / name))
            << name;
    }
}

TEST(ColmapRigs, TextWrittenAndReadKeepsRigsAndFrames) {
    ScratchFolder folder("rigs_txt");
    const ColmapModel model = rigModel();
    ASSERT_TRUE(writeColmapModel(folder.path(), model, ColmapForm::text));
    const auto read = readColmapModel(folder.path());
    ASSERT_TRUE(read) << read.error().describe();
    expectSameRigs(read.value(), model);
    // The documented line layout.
    const std::string text = testing::fileBytes(folder.path() / "rigs.txt");
    // A line holds the rig's id, the sensor count, the reference without a flag, then the other
    // sensors with 1 and a pose or 0 alone. The leading newline ties the match to the start of a
    // line, and the empty rig is just "3 0".
    EXPECT_NE(text.find("\n1 3 CAMERA 3 CAMERA 5 1 0.5 0.5 -0.5 0.5 0.25 -1.5 3 IMU 7 0\n3 0\n2 1 "
                        "CAMERA 8\n"),
              std::string::npos)
        << text;
}

TEST(ColmapRigs, AModelWithoutRigsHasNoneAndWritesNoRigsFiles) {
    for (ColmapForm form : {ColmapForm::binary, ColmapForm::text}) {
        ScratchFolder folder(form == ColmapForm::binary ? "no_rigs_bin" : "no_rigs_txt");
        ASSERT_TRUE(writeColmapModel(folder.path(), syntheticModel(), form));
        // The extension follows the form being written, so the checks look for the very files that
        // form would produce.
        const char* extension = form == ColmapForm::binary ? ".bin" : ".txt";
        EXPECT_FALSE(std::filesystem::exists(folder.path() / (std::string("rigs") + extension)));
        EXPECT_FALSE(std::filesystem::exists(folder.path() / (std::string("frames") + extension)));
        const auto read = readColmapModel(folder.path());
        ASSERT_TRUE(read) << read.error().describe();
        EXPECT_TRUE(read.value().rigs.empty());
        EXPECT_TRUE(read.value().frames.empty());
    }
}

TEST(ColmapRigs, FramesWithoutRigsAreAnError) {
    ScratchFolder folder("frames_without_rigs");
    ASSERT_TRUE(writeColmapModel(folder.path(), rigModel(), ColmapForm::binary));
    // Only the rigs file is removed, so the frames are left naming rigs that cannot be looked up.
    std::filesystem::remove(folder.path() / "rigs.bin");
    const auto read = readColmapModel(folder.path());
    ASSERT_FALSE(read);
    // The error has to point at the frames file, the one that needs the rigs. Only the end is
    // compared, because the folder's path comes first.
    EXPECT_TRUE(read.error().file.ends_with("frames.bin")) << read.error().describe();
    EXPECT_NE(read.error().message.find("no rigs file"), std::string::npos);
}

}  // namespace
}  // namespace orbitview
