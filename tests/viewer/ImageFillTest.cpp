// Look-through of a photo scaled to its window, with the real viewer in a private X server: the
// photo fills the window's width or its height exactly, every column or row of it, and the
// other axis as far as worked out by hand; black around it.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/viewer/image/ImageFiles.h>

#include <filesystem>
#include <string>

#include "CurrentTestName.h"
#include "RunningViewer.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;

constexpr Rgb photoColour{30, 200, 90};

// A model of one PINHOLE image of this size and no points, its photo one colour.
fs::path writePhotoModel(const std::string& name, int width, int height) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_fill_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder / "sparse");
    fs::create_directories(folder / "images");
    ColmapModel model;
    ColmapCamera camera;
    camera.id = 1;
    camera.model = ColmapCameraModel::pinhole;
    camera.width = width;
    camera.height = height;
    camera.params = {500, 500, width / 2.0, height / 2.0};
    model.cameras.push_back(camera);
    ColmapImage image;
    image.id = 1;
    image.cameraId = 1;
    image.translation = Vec3(0, 0, 5);
    image.name = "photo.png";
    model.images.push_back(image);
    EXPECT_TRUE(writeColmapModel(folder / "sparse", model, ColmapForm::binary));
    viewer::RgbImage photo;
    photo.width = width;
    photo.height = height;
    for (int i = 0; i < width * height; ++i)
        photo.rgb.insert(photo.rgb.end(), {static_cast<std::uint8_t>(photoColour.r),
                                           static_cast<std::uint8_t>(photoColour.g),
                                           static_cast<std::uint8_t>(photoColour.b)});
    EXPECT_TRUE(viewer::writePng(folder / "images" / "photo.png", photo));
    return folder / "sparse";
}

struct FillCase {
    const char* name;
    int imageWidth, imageHeight, windowWidth, windowHeight;
    int x, y, width, height;  // the photo's rectangle in the window
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class PhotoFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(PhotoFill, CoversItsRectangleExactly) {
    const FillCase& c = GetParam();
    const fs::path model = writePhotoModel(currentTestName(), c.imageWidth, c.imageHeight);
    RunningViewer viewer(
        ORBITVIEW_BINARY,
        {"orbitview-" + currentTestName(), model.string(), "--camera", "1", "-geometry",
         std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight)},
        {});
    ASSERT_TRUE(viewer.hasWindow());
    const Screenshot shown = viewer.waitFor(
        [](const Screenshot& s) {
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    if (s.at(x, y) == photoColour) return true;
            return false;
        },
        milliseconds(20000));
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(shown.width, c.windowWidth);
    ASSERT_EQ(shown.height, c.windowHeight);
    long wrong = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
            const Rgb expected = inside ? photoColour : Rgb{0, 0, 0};
            if (!(shown.at(x, y) == expected) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << " is " << shown.at(x, y).r << " "
                              << shown.at(x, y).g << " " << shown.at(x, y).b;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PhotoFill,
    ::testing::Values(FillCase{"down_to_the_width", 1062, 600, 1000, 700, 0, 68, 1000, 564},
                      FillCase{"down_to_the_height", 400, 537, 640, 480, 141, 0, 357, 480}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::test
