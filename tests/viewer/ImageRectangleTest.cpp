// The rectangle that shows an image in look-through, against rectangles worked out by hand:
// the axis of the smaller ratio (window over image) filled exactly, the other the ratio times
// the image's size, rounded down, the whole centred. The sizes below are ones where the
// doubles' quotient times the image's size falls short of the window's (1062 * (1000 / 1062)
// is 999.99...).
#include <gtest/gtest.h>
#include <orbitview/viewer/SceneViewer.h>

#include <string>

namespace orbitview::viewer {
namespace {

struct RectangleCase {
    const char* name;
    std::int32_t imageWidth, imageHeight, windowWidth, windowHeight;
    std::int32_t x, y, width, height;
};

void PrintTo(const RectangleCase& c, std::ostream* os) { *os << c.name; }

class ImageRectangleOf : public ::testing::TestWithParam<RectangleCase> {};

TEST_P(ImageRectangleOf, FillsTheWidthOrTheHeight) {
    const RectangleCase& c = GetParam();
    const ImageRectangle r =
        imageRectangle(c.imageWidth, c.imageHeight, c.windowWidth, c.windowHeight);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    const bool across = c.width == c.windowWidth && c.windowWidth != c.imageWidth;
    const bool native = c.width == c.imageWidth && c.height == c.imageHeight;
    EXPECT_EQ(r.scale, native   ? 1.0
                       : across ? static_cast<double>(c.windowWidth) / c.imageWidth
                                : static_cast<double>(c.windowHeight) / c.imageHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageRectangleOf,
    ::testing::Values(
        // 600000 / 1062 = 564.97: 564 high, (700 - 564) / 2 = 68 down.
        RectangleCase{"down_to_the_width", 1062, 600, 1000, 700, 0, 68, 1000, 564},
        // 192000 / 537 = 357.54: 357 wide, (640 - 357) / 2 = 141 across.
        RectangleCase{"down_to_the_height", 400, 537, 640, 480, 141, 0, 357, 480},
        // 224000 / 240 = 933.33: 933 wide, 33 across.
        RectangleCase{"up_to_the_height", 320, 240, 1000, 700, 33, 0, 933, 700},
        RectangleCase{"twice_both", 320, 240, 640, 480, 0, 0, 640, 480},
        RectangleCase{"native", 320, 240, 320, 240, 0, 0, 320, 240},
        RectangleCase{"native_in_a_taller_window", 320, 240, 320, 500, 0, 130, 320, 240},
        RectangleCase{"one_pixel_window", 320, 240, 1, 1, 0, 0, 1, 1},
        RectangleCase{"a_line_at_least_one_high", 10000, 10, 1000, 700, 0, 349, 1000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::viewer
