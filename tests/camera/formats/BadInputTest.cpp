/*
 * Damages small valid files and checks that the reader refuses them with an error naming the file,
 * the place and the reason. One table covers COLMAP models and transforms.json, another PLY
 * clouds; a row pairs an edit with the expected line or byte and a piece of the message. Edits are
 * functions from a file's bytes to new bytes, so they can be chained and serve text and binary
 * alike. The expected places are counted from the valid files, so changing those files moves them;
 * two further tests check that the unedited files are as the tables assume.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/PlyPointCloud.h>
#include <orbitview/camera/formats/TransformsJson.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "FormatsTestSupport.h"
#include "SyntheticModel.h"

namespace orbitview {
namespace {

using testing::ScratchFolder;

// A small model whose file layouts the offsets and lines below are counted from.
//   cameras.bin: count; camera 1 (PINHOLE) at 8, its model id at 12, parameters at 32..64;
//     camera 2 (OPENCV) at 64, parameters at 88..152.
//   images.bin: count; image 1 at 8: quaternion 12..44, translation 44..68, camera 68,
//     name 72..78, keypoint count 78, keypoints 86..158; image 2 at 158: camera 218,
//     keypoints 236..284.
//   points3D.bin: count; point 5 at 8: xyz 16..40, rgb, error 43, track length 51, track
//     59..75; point 6 at 75: track 126..142.
//   rigs.bin: count; rig 1 at 8: sensor count 12, reference sensor 16..24, second sensor's
//     type 24, id 28, has_pose 32, pose 33..89.
//   frames.bin: count; frame 1 at 8: rig 12, pose 16..72, data count 72, data (type, sensor,
//     data id) 76..92 and 92..108.
//   cameras.txt lines 4, 5; images.txt lines 5, 6 and 7, 8; points3D.txt lines 4, 5;
//   rigs.txt line 4; frames.txt line 4.
ColmapModel smallModel() {
    // Record lengths follow from the values here, so a longer name, another keypoint or another
    // track element shifts the offsets after it. A camera record is 24 bytes and 8 per parameter:
    // 56 for the four of PINHOLE, 88 for the eight of OPENCV, which with the 8-byte count make
    // 152.
    ColmapModel model;
    model.cameras = {
        testing::camera(1, ColmapCameraModel::pinhole, {500, 500, 320, 240}),
        testing::camera(2, ColmapCameraModel::opencv, {500, 500, 320, 240, 0.1, 0.01, 0, 0})};
    ColmapImage a;
    a.id = 1;
    a.translation = Vec3(0, 0, 1);
    a.cameraId = 1;
    a.name = "a.png";
    // Coordinates are x and y in turn, so six values are three keypoints. In images.bin a keypoint
    // takes 24 bytes, two doubles and a point id, which gives the 72 bytes from 86 to 158.
    a.points2D = {10, 20, 30, 40, 50, 60};
    // The middle keypoint belongs to no point; the case points_bin_keypoint_of_another_point
    // redirects a track to it.
    a.point3DIds = {5, colmapNoPoint3D, 6};
    ColmapImage b = a;
    b.id = 2;
    b.cameraId = 2;
    b.name = "b.png";
    b.points2D = {11, 21, 31, 41};
    b.point3DIds = {5, 6};
    model.images = {a, b};
    ColmapPoints3D& p = model.points;
    p.ids = {5, 6};
    p.xyz = {0, 0, 5, 1, 1, 5};
    p.rgb = {1, 2, 3, 4, 5, 6};
    p.errors = {0.5, 0.25};
    // Point i owns the track elements from trackStarts[i] up to, not including, trackStarts[i +
    // 1], so there is one entry more than points: point 6 has elements 2 and 3.
    p.trackStarts = {0, 2, 4};
    // Tracks and keypoints name each other and must agree, or the reader refuses the model: point
    // 6 is keypoint 2 of image 1 and keypoint 1 of image 2, and both of those keypoints carry id 6
    // above.
    p.trackImageIds = {1, 2, 1, 2};
    p.trackPoint2D = {0, 0, 2, 1};
    // Both cameras on one rig, the second half a unit to the right; one frame of both images.
    ColmapRig rig;
    rig.id = 1;
    // The first sensor is the reference and has no pose, so in rigs.bin only the second one is
    // followed by a has_pose byte and the 56 bytes of a pose.
    rig.sensors = {{{ColmapSensorType::camera, 1}},
                   {{ColmapSensorType::camera, 2}, true, {1, 0, 0, 0}, Vec3(-0.5, 0, 0)}};
    model.rigs = {rig};
    ColmapFrame frame;
    frame.id = 1;
    frame.rigId = 1;
    frame.translation = Vec3(0, 0, 1);
    frame.data = {{{ColmapSensorType::camera, 1}, 1}, {{ColmapSensorType::camera, 2}, 2}};
    model.frames = {frame};
    return model;
}

const std::string validJson = R"({
  "camera_model": "OPENCV",
  "fl_x": 500, "fl_y": 500, "cx": 320, "cy": 240, "w": 640, "h": 480,
  "frames": [
    {"file_path": "a.png", "transform_matrix": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]},
    {"file_path": "b.png", "transform_matrix": [[1,0,0,0],[0,1,0,0],[0,0,1,2],[0,0,0,1]]}
  ]
})";

using Edit = std::function<std::string(std::string)>;

// The type decides how many bytes are overwritten, hence the explicit ones in the tables:
// put<std::uint64_t>(0, 7) replaces a whole 8-byte count, while a plain 7 would change only four
// bytes. The length of the file stays the same and the offset is not checked, so offset +
// sizeof(T) must not pass the end. The value is copied in the host's byte order, which must be
// little-endian to match the files.
template <typename T>
Edit put(std::size_t offset, T value) {
    return [=](std::string bytes) {
        std::memcpy(bytes.data() + offset, &value, sizeof(T));
        return bytes;
    };
}

// A size past the end keeps the whole text, so the file would stay valid and the case would stop
// at ASSERT_FALSE.
Edit cut(std::size_t size) {
    return [=](std::string bytes) { return bytes.substr(0, size); };
}

Edit append(std::string more) {
    return [=](std::string bytes) { return bytes + more; };
}

Edit emptied() {
    return [](std::string) { return std::string(); };
}

// Line n (from 1) replaced; with nothing, the text cut before it.
Edit line(std::size_t n, std::optional<std::string> text) {
    return [=](std::string all) {
        std::size_t begin = 0;
        for (std::size_t i = 1; i < n; ++i) begin = all.find('\n', begin) + 1;
        const std::size_t end = all.find('\n', begin);
        if (!text) return all.substr(0, begin);
        // The old newline at end is kept, so the new text must not bring its own, or the lines
        // after it would move down by one.
        return all.substr(0, begin) + *text + all.substr(end);
    };
}

// One edit after the other.
Edit then(Edit first, Edit second) {
    // The second edit sees the result of the first, so its lines and offsets are counted in the
    // changed text.
    return [=](std::string all) { return second(first(std::move(all))); };
}

Edit replace(std::string from, std::string to) {
    return [=](std::string all) {
        // Only the first match is changed. When there is none, the valid text is not passed on:
        // the marker returned instead does not parse, and the case fails because the error's place
        // or message is not the one in its row.
        const std::size_t at = all.find(from);
        return at == std::string::npos ? std::string("<not found: ") + from + ">"
                                       : all.replace(at, from.size(), to);
    };
}

struct BadInput {
    const char* name;
    const char* file;  // the file edited; transforms.json is parsed on its own
    Edit edit;
    // At most one of line and byte is set in a row: a line for text, a byte for binary files. Both
    // are empty for an empty file, for a rig or frame that names something missing, and for JSON
    // that parses but has wrong content.
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> byte;
    const char* message;
};

// Lets gtest print a row by its name; without it a failing case would show the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const BadInput& c) { return out << c.name; }

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
// Serves both for a place that is not expected and, in line(8, none), for the missing text that
// makes line cut the file.
const auto none = std::nullopt;

// A count that claims more than the bytes left is reported at the count, not at the end of the
// file. Seven cameras need at least 7 * 24 = 168 bytes, but 144 follow the count. points3D.bin cut
// to 100 bytes fails at byte 0, because two points of at least 51 bytes do not fit in the 92 left.
// A cut inside a value gives the value's start: cameras.bin cut to 150 bytes ends in the parameter
// at 144, rigs.bin cut to 60 in the quaternion's fourth number at 57.
const BadInput badInputs[] = {
    {"cameras_bin_empty", "cameras.bin", emptied(), none, none, "empty"},
    {"cameras_bin_truncated", "cameras.bin", cut(150), none, 144, "ends inside a camera parameter"},
    {"cameras_bin_count_beyond_bytes", "cameras.bin", put<std::uint64_t>(0, 7), none, 0,
     "claims more than the 144 bytes left"},
    {"cameras_bin_huge_count", "cameras.bin", put<std::uint64_t>(0, 1ull << 62), none, 0,
     "claims more"},
    {"cameras_bin_unknown_model", "cameras.bin", put<std::int32_t>(12, 42), none, 12,
     "camera 1: unknown camera model id 42"},
    {"cameras_bin_nan", "cameras.bin", put(96, nan), none, 96, "not finite"},
    {"cameras_bin_infinite", "cameras.bin", put(32, -inf), none, 32, "not finite"},
    {"cameras_bin_trailing_bytes", "cameras.bin", append("x"), none, 152,
     "1 bytes after the last record"},
    {"cameras_bin_duplicate_id", "cameras.bin", put<std::uint32_t>(64, 1), none, 64,
     "camera id 1 appears twice"},
    {"images_bin_empty", "images.bin", emptied(), none, none, "empty"},
    {"images_bin_zero_quaternion", "images.bin", put(12, 0.0), none, 12, "quaternion is zero"},
    {"images_bin_keypoint_count_beyond_bytes", "images.bin", put<std::uint64_t>(78, 1000), none, 78,
     "claims more"},
    {"images_bin_image_count_beyond_bytes", "images.bin", put<std::uint64_t>(0, 1ull << 40), none,
     0, "claims more"},
    {"images_bin_name_without_zero", "images.bin", cut(227), none, 222, "no terminating zero"},
    {"images_bin_truncated_in_pose", "images.bin", cut(200), none, 194,
     "ends inside a translation"},
    {"images_bin_truncated_in_keypoints", "images.bin", cut(270), none, 228,
     "keypoint count 2 claims more than the 34 bytes left"},
    {"images_bin_nan_translation", "images.bin", put(52, nan), none, 52,
     "a translation is not finite"},
    {"images_bin_missing_camera", "images.bin", put<std::uint32_t>(218, 9), none, 218,
     "image 2 names camera 9, which does not exist"},
    {"points_bin_empty", "points3D.bin", emptied(), none, none, "empty"},
    {"points_bin_track_beyond_bytes", "points3D.bin", put<std::uint64_t>(51, 1000), none, 51,
     "claims more"},
    {"points_bin_truncated_track", "points3D.bin", cut(140), none, 118,
     "track length 2 claims more than the 14 bytes left"},
    {"points_bin_truncated_in_point", "points3D.bin", cut(100), none, 0, "claims more"},
    {"points_bin_missing_image", "points3D.bin", put<std::uint32_t>(59, 77), none, 59,
     "point 5: track names image 77, which does not exist"},
    {"points_bin_keypoint_out_of_range", "points3D.bin", put<std::uint32_t>(138, 2), none, 134,
     "keypoint 2 of image 2, which has 2"},
    {"points_bin_keypoint_of_another_point", "points3D.bin", put<std::uint32_t>(130, 1), none, 126,
     "point 6: track names keypoint 1 of image 1, which belongs to no 3-D point"},
    {"points_bin_nan_coordinate", "points3D.bin", put(24, nan), none, 24, "not finite"},
    {"cameras_txt_empty", "cameras.txt", emptied(), none, none, "empty"},
    {"cameras_txt_unknown_model", "cameras.txt", line(4, "1 FISHEYE_X 640 480 1 2 3"), 4, none,
     "camera 1: unknown camera model 'FISHEYE_X'"},
    {"cameras_txt_parameter_count", "cameras.txt", line(5, "2 OPENCV 640 480 500 500 320 240"), 5,
     none, "model OPENCV takes 8 parameters, not 4"},
    {"cameras_txt_not_a_number", "cameras.txt", line(4, "1 PINHOLE 640 480 5OO 500 320 240"), 4,
     none, "'5OO' is not a number"},
    {"cameras_txt_nan", "cameras.txt", line(4, "1 PINHOLE 640 480 nan 500 320 240"), 4, none,
     "'nan' is not finite"},
    {"cameras_txt_infinite", "cameras.txt", line(4, "1 PINHOLE 640 480 500 500 320 -inf"), 4, none,
     "not finite"},
    {"cameras_txt_out_of_range", "cameras.txt", line(4, "1 PINHOLE 640 480 1e999 500 320 240"), 4,
     none, "not a number in range"},
    {"cameras_txt_negative_width", "cameras.txt", line(4, "1 PINHOLE -640 480 500 500 320 240"), 4,
     none, "the width '-640' is not a number"},
    {"cameras_txt_locale_comma", "cameras.txt", line(4, "1 PINHOLE 640 480 500,5 500 320 240"), 4,
     none, "not a number"},
    {"images_txt_empty", "images.txt", emptied(), none, none, "empty"},
    {"images_txt_zero_quaternion", "images.txt", line(5, "1 0 0 0 0 0 0 1 1 a.png"), 5, none,
     "quaternion is zero"},
    {"images_txt_keypoints_not_triples", "images.txt", line(6, "10 20 5 30 40"), 6, none,
     "triples"},
    {"images_txt_name_with_blank", "images.txt", line(7, "2 1 0 0 0 0 0 1 2 b c.png"), 7, none,
     "10 fields"},
    {"images_txt_missing_keypoint_line", "images.txt", line(8, none), 8, none,
     "ends before the keypoint line of image 2"},
    {"images_txt_missing_camera", "images.txt", line(7, "2 1 0 0 0 0 0 1 9 b.png"), 7, none,
     "image 2 names camera 9, which does not exist"},
    {"images_txt_bad_point_id", "images.txt", line(8, "11 21 -2 31 41 6"), 8, none,
     "point3D id '-2' is not a number"},
    {"points_txt_empty", "points3D.txt", emptied(), none, none, "empty"},
    {"points_txt_colour", "points3D.txt", line(4, "5 0 0 5 256 2 3 0.5 1 0 2 0"), 4, none,
     "colour 256 is above 255"},
    {"points_txt_odd_track", "points3D.txt", line(5, "6 1 1 5 4 5 6 0.25 1 2 2"), 5, none, "pairs"},
    {"points_txt_keypoint_of_another_point", "points3D.txt", line(5, "6 1 1 5 4 5 6 0.25 1 0 2 1"),
     5, none, "point 6: track names keypoint 0 of image 1, which belongs to point 5"},
    {"points_txt_missing_image", "points3D.txt", line(4, "5 0 0 5 1 2 3 0.5 77 0 2 0"), 4, none,
     "track names image 77"},
    {"rigs_bin_empty", "rigs.bin", emptied(), none, none, "empty"},
    {"rigs_bin_unknown_sensor_type", "rigs.bin", put<std::int32_t>(24, 5), none, 24,
     "unknown sensor type 5"},
    {"rigs_bin_has_pose", "rigs.bin", put<std::uint8_t>(32, 2), none, 32,
     "has_pose is neither 0 nor 1"},
    {"rigs_bin_zero_quaternion", "rigs.bin", put(33, 0.0), none, 33, "quaternion is zero"},
    {"rigs_bin_nan_pose", "rigs.bin", put(81, nan), none, 81, "a pose is not finite"},
    {"rigs_bin_sensor_count_beyond_bytes", "rigs.bin", put<std::uint32_t>(12, 1000), none, 12,
     "sensor count 1000 claims more"},
    {"rigs_bin_truncated", "rigs.bin", cut(60), none, 57, "ends inside a pose"},
    {"rigs_bin_missing_camera", "rigs.bin", put<std::uint32_t>(28, 9), none, none,
     "rig 1 names camera 9, which does not exist"},
    {"frames_bin_missing_rig", "frames.bin", put<std::uint32_t>(12, 9), none, none,
     "frame 1 names rig 9, which does not exist"},
    {"frames_bin_missing_image", "frames.bin", put<std::uint64_t>(100, 7), none, none,
     "frame 1 names image 7, which does not exist"},
    {"frames_bin_nan_pose", "frames.bin", put(48, nan), none, 48, "a pose is not finite"},
    {"frames_bin_zero_quaternion", "frames.bin", put(16, 0.0), none, 16, "quaternion is zero"},
    {"frames_bin_unknown_sensor_type", "frames.bin", put<std::int32_t>(92, -2), none, 92,
     "unknown sensor type -2"},
    {"frames_bin_data_count_beyond_bytes", "frames.bin", put<std::uint32_t>(72, 100), none, 72,
     "data id count 100 claims more"},
    {"frames_bin_trailing_bytes", "frames.bin", append("x"), none, 108,
     "1 bytes after the last record"},
    {"rigs_txt_unknown_sensor_type", "rigs.txt", line(4, "1 2 CAMERA 1 LIDAR 2 0"), 4, none,
     "unknown sensor type 'LIDAR'"},
    {"rigs_txt_has_pose", "rigs.txt", line(4, "1 2 CAMERA 1 CAMERA 2 2"), 4, none,
     "has_pose is neither 0 nor 1"},
    {"rigs_txt_short_pose", "rigs.txt", line(4, "1 2 CAMERA 1 CAMERA 2 1 1 0 0"), 4, none,
     "the line ends before a quaternion"},
    {"rigs_txt_extra_field", "rigs.txt", line(4, "1 2 CAMERA 1 CAMERA 2 0 5"), 4, none,
     "rig 1: fields after the sensors"},
    {"frames_txt_extra_field", "frames.txt", line(4, "1 1 1 0 0 0 0 0 1 2 CAMERA 1 1 CAMERA 2 2 7"),
     4, none, "frame 1: fields after the data ids"},
    {"frames_txt_zero_quaternion", "frames.txt",
     line(4, "1 1 0 0 0 0 0 0 1 2 CAMERA 1 1 CAMERA 2 2"), 4, none, "quaternion is zero"},
    {"frames_txt_bad_data_id", "frames.txt", line(4, "1 1 1 0 0 0 0 0 1 2 CAMERA 1 -1 CAMERA 2 2"),
     4, none, "a data id '-1' is not a number"},
    {"frames_txt_missing_image", "frames.txt", line(4, "1 1 1 0 0 0 0 0 1 2 CAMERA 1 1 CAMERA 2 3"),
     none, none, "frame 1 names image 3"},
    {"json_empty", "transforms.json", emptied(), none, none, "empty"},
    {"json_unfinished", "transforms.json", cut(40), 3, none, "invalid JSON"},
    {"json_syntax_line_6", "transforms.json", replace("\"b.png\",", "\"b.png\""), 6, none,
     "invalid JSON"},
    {"json_missing_frames", "transforms.json", replace("\"frames\"", "\"images\""), none, none,
     "missing key frames"},
    {"json_missing_focal_length", "transforms.json", replace("\"fl_x\": 500,", ""), none, none,
     "frames[0]: missing key fl_x"},
    {"json_focal_length_not_a_number", "transforms.json",
     replace("\"fl_x\": 500", "\"fl_x\": \"500\""), none, none, "fl_x: not a number"},
    {"json_missing_matrix", "transforms.json",
     replace("\"b.png\", \"transform_matrix\"", "\"b.png\", \"matrix\""), none, none,
     "frames[1]: missing key transform_matrix"},
    {"json_matrix_rows", "transforms.json",
     replace("[[1,0,0,0],[0,1,0,0],[0,0,1,0],", "[[1,0,0,0],[0,1,0,0],"), none, none,
     "frames[0].transform_matrix: not a list of 4 rows"},
    {"json_matrix_last_row", "transforms.json",
     replace("[0,0,1,2],[0,0,0,1]", "[0,0,1,2],[0,0,1,1]"), none, none,
     "frames[1].transform_matrix: the last row is not 0 0 0 1"},
    {"json_camera_model", "transforms.json", replace("\"OPENCV\"", "\"VR180_L\""), none, none,
     "camera_model: \"VR180_L\" is not supported"},
    {"json_fisheye_with_tangential_terms", "transforms.json",
     replace("\"OPENCV\",", "\"OPENCV_FISHEYE\", \"p1\": 0.001,"), none, none,
     "frames[0]: p1 is not a coefficient of OPENCV_FISHEYE"},
    {"json_negative_width", "transforms.json", replace("\"w\": 640", "\"w\": -640"), none, none,
     "w: not a non-negative whole number"},
    // A NUL would end the path made of the name early: "a\0.png" would open "a".
    {"json_file_path_nul", "transforms.json", replace("\"b.png\"", R"("b\u0000.png")"), none, none,
     "frames[1].file_path: holds a NUL character"},
    {"json_ply_file_path_nul", "transforms.json",
     replace("\"frames\"", R"("ply_file_path": "points.ply\u0000.txt", "frames")"), none, none,
     "ply_file_path: holds a NUL character"},
    {"json_ply_file_path_not_a_string", "transforms.json",
     replace("\"frames\"", R"("ply_file_path": ["points.ply"], "frames")"), none, none,
     "ply_file_path: not a string"},
};

class BadInputTable : public ::testing::TestWithParam<BadInput> {};

// Each gives a clear error at the right place, and no model.
TEST_P(BadInputTable, GivesAnErrorWithFileAndPlace) {
    const BadInput& c = GetParam();
    const std::string file = c.file;
    FormatError error;
    if (file == "transforms.json") {
        const auto read = parseTransformsJson(c.edit(validJson), "transforms.json");
        ASSERT_FALSE(read);
        error = read.error();
    } else {
        // The whole model is written, so the files next to the edited one stay valid and
        // references from one file to another can be tested.
        ScratchFolder folder(c.name);
        const bool binary = file.ends_with(".bin");
        ASSERT_TRUE(writeColmapModel(folder.path(), smallModel(),
                                     binary ? ColmapForm::binary : ColmapForm::text));
        // Reading the unedited model first shows that the later failure comes from the edit alone.
        ASSERT_TRUE(readColmapModel(folder.path()));
        const auto path = folder.path() / file;
        testing::putFile(path, c.edit(testing::fileBytes(path)));
        const auto read = readColmapModel(folder.path());
        ASSERT_FALSE(read);
        error = read.error();
    }
    // The error may carry the folder's path before the name, so only the end is compared.
    EXPECT_TRUE(error.file.ends_with(file)) << error.describe();
    EXPECT_EQ(error.line, c.line) << error.describe();
    EXPECT_EQ(error.byteOffset, c.byte) << error.describe();
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.describe();
}

// gtest builds the test names from these, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, BadInputTable, ::testing::ValuesIn(badInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadInputTable, TheEditedFilesWereValid) {
    ScratchFolder folder("valid");
    ASSERT_TRUE(writeColmapModel(folder.path(), smallModel(), ColmapForm::binary));
    // The sizes tie the offsets in the table to what the writer produces. images.bin is 8 bytes of
    // count, 150 for image 1 and 126 for image 2, which has one 24-byte keypoint fewer, together
    // 284; points3D.bin is 8 + 67 + 67 = 142.
    EXPECT_EQ(testing::fileBytes(folder.path() / "cameras.bin").size(), 152u);
    EXPECT_EQ(testing::fileBytes(folder.path() / "images.bin").size(), 284u);
    EXPECT_EQ(testing::fileBytes(folder.path() / "points3D.bin").size(), 142u);
    EXPECT_EQ(testing::fileBytes(folder.path() / "rigs.bin").size(), 89u);
    EXPECT_EQ(testing::fileBytes(folder.path() / "frames.bin").size(), 108u);
    // The JSON cases parse nothing but the edited text, so the unedited one is checked here.
    EXPECT_TRUE(parseTransformsJson(validJson, "transforms.json"));
}

// PLY: an ascii file and a binary one of the same three coloured vertices, with a face
// element after them.
//   ascii lines: 1 ply, 2 format, 3 element vertex, 4..9 properties, 10 element face,
//     11 property list, 12 end_header, 13..15 vertices, 16 the face.
//   binary: header of validBinaryPlyHeader().size() bytes, then 27 bytes a vertex.
const std::string validAsciiPly =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property double z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 1 10 20 30\n1 0 1 40 50 60\n0 1 1.5 70 80 90\n3 0 1 2\n";

std::string validBinaryPly() {
    PlyPointCloud cloud;
    // The coordinates 0, 1 and 1.5 are exact in float and in double, so the ascii file, whose x
    // and y are floats, can be compared with this one for equality.
    cloud.xyz = {0, 0, 1, 1, 0, 1, 0, 1, 1.5};
    cloud.rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    return plyBinary(cloud).value();
}

// A vertex is 27 bytes, three doubles and three colour bytes, and the vertices end the file, so
// what precedes the last 81 bytes is the header. Taking the size from the file keeps the header's
// length out of the table.
std::size_t binaryPlyHeader() { return validBinaryPly().size() - 3 * 27; }

// An edit of the binary file's data, at offsets from its first byte.
Edit inData(Edit edit) {
    return [=](std::string bytes) {
        // The split uses the valid file's header, so this edit must not follow one that changes
        // the header's length. Here put(16, inf) lands on the third double of vertex 0, its z.
        const std::size_t header = binaryPlyHeader();
        return bytes.substr(0, header) + edit(bytes.substr(header));
    };
}

struct BadPly {
    const char* name;
    bool binary;
    Edit edit;
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> byte;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const BadPly& c) { return out << c.name; }

const BadPly badPlys[] = {
    {"empty", false, emptied(), none, none, "empty"},
    {"not_ply", false, line(1, "plx"), 1, none, "not a PLY file"},
    {"big_endian", false, line(2, "format binary_big_endian 1.0"), 2, none,
     "binary_big_endian is not supported"},
    {"unknown_format", false, line(2, "format utf8 1.0"), 2, none, "unknown format 'utf8'"},
    {"no_end_header", false, cut(60), 5, none, "without end_header"},
    {"count_not_a_number", false, line(3, "element vertex three"), 3, none,
     "the count 'three' of element vertex is not a number"},
    {"unknown_type", false, line(4, "property float128 x"), 4, none,
     "unknown property type 'float128'"},
    {"integer_coordinate", false, line(4, "property int x"), 3, none,
     "vertex x is not float or double"},
    {"colour_not_uchar", false, line(7, "property float red"), 3, none, "vertex red is not uchar"},
    {"some_colours", false, line(8, "property uchar alpha"), 3, none,
     "some of red, green, blue, not all"},
    {"no_z", false, line(6, "property double w"), 3, none, "the vertex element has no z"},
    {"no_vertex_element", false, line(3, "element point 3"), 12, none, "no vertex element"},
    {"ascii_not_a_number", false, line(14, "1 O 1 40 50 60"), 14, none,
     "vertex 1: y 'O' is not a number of its type"},
    {"ascii_colour_above_255", false, line(14, "1 0 1 256 50 60"), 14, none,
     "vertex 1: red '256' is not a number of its type"},
    {"ascii_nan", false, line(15, "0 1 nan 70 80 90"), 15, none, "vertex 2: z is not finite"},
    {"ascii_float_out_of_range", false, line(13, "1e39 0 1 10 20 30"), 13, none,
     "x '1e39' is not a number of its type"},
    {"ascii_ends_early", false, line(16, none), 16, none, "the data ends inside element face 0"},
    {"ascii_more_data", false, append("7\n"), 17, none, "more data after the last element"},
    {"second_x", false, line(5, "property float x"), 5, none,
     "a second property x in element vertex"},
    {"ascii_vertex_count_beyond_data", false, replace("vertex 3", "vertex 1000000000000"), 3, none,
     "element vertex of 1000000000000 claims more than the 55 bytes left hold"},
    {"ascii_face_count_beyond_data", false, replace("face 1", "face 9"), 10, none,
     "element face of 9 claims more than the 9 bytes left hold"},
    // A signed list length below zero, which as an unsigned count would be huge.
    {"ascii_negative_list_length", false,
     then(replace("list uchar int", "list char int"), line(16, "-7 0 1 2")), 16, none,
     "face 0: vertex_indices length -7 is negative"},
    {"ascii_fractional_list_length", false, line(16, "2.5 0 1"), 16, none,
     "face 0: vertex_indices length '2.5' is not a number of its type"},
    {"ascii_list_length_beyond_data", false, line(16, "200 0 1 2"), 16, none,
     "face 0: vertex_indices length 200 claims more than the 7 bytes left hold"},
    {"binary_truncated", true, cut(200), none, 0, "claims more than the"},
    {"binary_huge_count", true, replace("vertex 3", "vertex 999999999999"), none, 11,
     "element vertex of 999999999999 claims more"},  // the header is 11 bytes longer
    {"binary_trailing", true, append("x"), none, 81, "1 bytes after the last element"},
    {"binary_infinite", true, inData(put(16, inf)), none, 16, "vertex 0: z is not finite"},
    // A face element of lists after the vertices (60 and 53 more header bytes): each face is
    // at least its one-byte length, so a million of them cannot be in the 13 bytes there are;
    // 2^32 - 1 ints, after their length, cannot be in 12.
    {"binary_list_count_beyond_bytes", true,
     then(replace("end_header\n",
                  "element face 1000000\nproperty list uchar int vertex_indices\nend_header\n"),
          append(std::string("\3") + std::string(12, '\0'))),
     none, 60 + 81, "element face of 1000000 claims more than the 13 bytes left"},
    {"binary_list_length_beyond_bytes", true,
     then(replace("end_header\n",
                  "element face 1\nproperty list uint int vertex_indices\nend_header\n"),
          append(std::string("\xff\xff\xff\xff") + std::string(12, '\0'))),
     none, 53 + 81 + 4, "element face of 1 claims more than the 12 bytes left"},
};

class BadPlyTable : public ::testing::TestWithParam<BadPly> {};

// Binary offsets are counted from the first byte after the valid file's header.
TEST_P(BadPlyTable, GivesAnErrorWithFileAndPlace) {
    const BadPly& c = GetParam();
    // The parser works on bytes in memory, so no file is written; "cloud.ply" is only the name the
    // error must give back.
    const auto read = parsePly(c.edit(c.binary ? validBinaryPly() : validAsciiPly), "cloud.ply");
    ASSERT_FALSE(read);
    const FormatError& error = read.error();
    EXPECT_EQ(error.file, "cloud.ply");
    EXPECT_EQ(error.line, c.line) << error.describe();
    // The reader counts from the start of the file and the table from the end of the valid header,
    // so the header's size is added. Where an edit makes the header longer, the row's own number
    // includes the growth: 53 + 81 + 4 = 138 in the last case.
    EXPECT_EQ(error.byteOffset,
              c.byte ? std::optional<std::uint64_t>(*c.byte + binaryPlyHeader()) : std::nullopt)
        << error.describe();
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.describe();
}

INSTANTIATE_TEST_SUITE_P(Ply, BadPlyTable, ::testing::ValuesIn(badPlys),
                         [](const auto& info) { return std::string(info.param.name); });

// The same vertices from the ascii file, the binary one and the binary one written again.
TEST(BadPlyTable, TheEditedFilesWereValid) {
    const auto ascii = parsePly(validAsciiPly, "cloud.ply");
    ASSERT_TRUE(ascii) << ascii.error().describe();
    const auto binary = parsePly(validBinaryPly(), "cloud.ply");
    ASSERT_TRUE(binary) << binary.error().describe();
    // The face element of the ascii file must leave nothing in the cloud, or the two would differ.
    EXPECT_EQ(ascii.value(), binary.value());
    // Writing what was read must give the same bytes, which also covers the header and the order
    // of the properties.
    EXPECT_EQ(plyBinary(binary.value()).value(), validBinaryPly());
}

}  // namespace
}  // namespace orbitview
