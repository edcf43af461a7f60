/*
 * Checks remap, which fills an output image by sampling a source at the points of an ImageMap. The
 * helpers wrap vectors as maps and tightly packed byte views without copying pixels, so the
 * vectors must outlive the views. One-pixel cases pin down the sampling rules, a float image
 * checks channels, and the last test checks refusals.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/undistort/Remap.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orbitview {
namespace {

ImageMap mapOf(std::int32_t w, std::int32_t h, std::vector<double> xy) {
    return {w, h, std::move(xy)};
}

ImageView view(const std::vector<std::uint8_t>& data, std::int32_t w, std::int32_t h,
               std::int32_t c) {
    // The last field is the row stride in bytes, w * c for one byte per channel with no padding.
    return {data.data(), w, h, c, PixelType::uint8, static_cast<std::size_t>(w * c)};
}

MutableImageView outView(std::vector<std::uint8_t>& data, std::int32_t w, std::int32_t h,
                         std::int32_t c) {
    return {data.data(), w, h, c, PixelType::uint8, static_cast<std::size_t>(w * c)};
}

// A 3 by 2 image of one channel: 10 20 30 / 40 50 60.
const std::vector<std::uint8_t> small{10, 20, 30, 40, 50, 60};

struct SampleCase {
    const char* what;
    double x, y;
    Interpolation interpolation;
    std::uint8_t expected;
};

class RemapSampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(RemapSampleTest, Samples) {
    const SampleCase& c = GetParam();
    std::vector<std::uint8_t> out(1);
    // The border value 200 is larger than any pixel of the small image, so it stands out in a
    // result.
    ASSERT_TRUE(remap(view(small, 3, 2, 1), mapOf(1, 1, {c.x, c.y}), outView(out, 1, 1, 1),
                      c.interpolation, {200.0, 0, 0, 0}, 1));
    EXPECT_EQ(out[0], c.expected) << c.what;
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// Pixel centres lie at half-integers. Bilinear at (0, 0.5) is halfway between column -1, which is
// border, and 10: (200 + 10) / 2 = 105. Nearest takes the pixel whose square holds the point, with
// left and top edges belonging to it: x = 1.0 is column 1, 0.999 is column 0, and 3.0 is past the
// last column.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemapSampleTest,
    ::testing::Values(
        SampleCase{"centre of pixel (1, 1)", 1.5, 1.5, Interpolation::bilinear, 50},
        SampleCase{"halfway between 10 and 20", 1.0, 0.5, Interpolation::bilinear, 15},
        SampleCase{"middle of four", 1.0, 1.0, Interpolation::bilinear, 30},
        SampleCase{"edge blends the border", 0.0, 0.5, Interpolation::bilinear, 105},
        SampleCase{"all four outside", -0.5, 0.5, Interpolation::bilinear, 200},
        SampleCase{"NaN", nan, 0.5, Interpolation::bilinear, 200},
        SampleCase{"nearest holds the point", 1.0, 0.0, Interpolation::nearest, 20},
        SampleCase{"nearest just left", 0.999, 1.999, Interpolation::nearest, 40},
        SampleCase{"nearest right edge is outside", 3.0, 1.0, Interpolation::nearest, 200},
        SampleCase{"nearest NaN", 1.0, nan, Interpolation::nearest, 200}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Remap, ChannelsAndFloatsKeepTheirValues) {
    const std::vector<float> rgba{1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f};
    std::vector<float> out(8);
    const ImageView in{rgba.data(), 2, 1, 4, PixelType::float32, 2 * 4 * sizeof(float)};
    const MutableImageView o{out.data(), 2, 1, 4, PixelType::float32, 2 * 4 * sizeof(float)};
    // The first point is the centre of pixel 1 and copies it; the second lies halfway, so each
    // channel is a mean, such as (1 + 5) / 2 = 3.
    ASSERT_TRUE(remap(in, mapOf(2, 1, {1.5, 0.5, 1.0, 0.5}), o, Interpolation::bilinear, {}, 1));
    EXPECT_EQ(out, (std::vector<float>{5.f, 6.f, 7.f, 8.f, 3.f, 4.f, 5.f, 6.f}));
}

TEST(Remap, RefusesWhatDoesNotFit) {
    std::vector<std::uint8_t> out(4);
    const ImageMap map = mapOf(2, 1, {0.5, 0.5, 1.5, 0.5});
    // In turn: two output channels against one, an output smaller than the map, and a map with one
    // value where 2 by 1 pixels need four.
    EXPECT_FALSE(remap(view(small, 3, 2, 1), map, outView(out, 2, 1, 2), Interpolation::nearest));
    EXPECT_FALSE(remap(view(small, 3, 2, 1), map, outView(out, 1, 1, 1), Interpolation::nearest));
    EXPECT_FALSE(remap(view(small, 3, 2, 1), mapOf(2, 1, {0.5}), outView(out, 2, 1, 1),
                       Interpolation::nearest));
}

}  // namespace
}  // namespace orbitview
