#include <gtest/gtest.h>
#include <orbitview/camera/raster/ColourSampling.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace orbitview {
namespace {

// A 3 by 2 image of two channels: channel 0 is 10 * column + 100 * row, channel 1 is 7.
template <class Channel>
std::vector<Channel> rampValues() {
    std::vector<Channel> values;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            values.push_back(static_cast<Channel>(10 * column + 100 * row));
            values.push_back(static_cast<Channel>(7));
        }
    }
    return values;
}

struct SampleCase {
    double x, y;
    float nearest;   // channel 0
    float bilinear;  // channel 0; NaN: outside the image
};

constexpr float none = std::numeric_limits<float>::quiet_NaN();

// Pixel centres at integer + 0.5; within half a pixel of the border the edge repeats.
const SampleCase sampleCases[] = {
    {0.5, 0.5, 0, 0},        // a pixel centre: its value
    {2.5, 1.5, 120, 120},    // the last pixel's centre
    {1.0, 0.5, 10, 5},       // halfway between two centres
    {1.5, 1.0, 110, 60},     // halfway between two rows: nearest is the lower one
    {1.25, 0.75, 10, 32.5},  // a quarter of the way in both
    {0.0, 0.0, 0, 0},        // the image's corner: the corner pixel, repeated outward
    {2.99, 0.5, 20, 20},     // within half a pixel of the right border
    {0.25, 1.99, 100, 100},  // near the bottom-left corner
    {3.0, 0.5, none, none},  // the right border is outside
    {0.5, 2.0, none, none},  // and the bottom one
    {-1e-300, 0.5, none, none},
    {std::numeric_limits<double>::quiet_NaN(), 0.5, none, none},
    {std::numeric_limits<double>::infinity(), 0.5, none, none},
};

template <class Channel>
void checkTable() {
    const std::vector<Channel> values = rampValues<Channel>();
    const ColourImage<Channel> image{values, 3, 2, 2};
    std::vector<double> x, y;
    for (const SampleCase& c : sampleCases) {
        x.push_back(c.x);
        y.push_back(c.y);
    }
    for (const Sampling sampling : {Sampling::nearest, Sampling::bilinear}) {
        std::vector<float> out(2 * x.size(), -1.0f);
        ASSERT_TRUE(sampleColours(image, x, y, {}, sampling, out));
        for (std::size_t i = 0; i < x.size(); ++i) {
            const SampleCase& c = sampleCases[i];
            const float expected = sampling == Sampling::nearest ? c.nearest : c.bilinear;
            SCOPED_TRACE(::testing::Message() << "x " << c.x << " y " << c.y);
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(out[2 * i]) && std::isnan(out[2 * i + 1]));
            } else {
                EXPECT_EQ(out[2 * i], expected);
                EXPECT_EQ(out[2 * i + 1], 7.0f);
            }
        }
    }
}

TEST(SampleColours, Uint8Table) { checkTable<std::uint8_t>(); }
TEST(SampleColours, FloatTable) { checkTable<float>(); }

TEST(SampleColours, MaskedPointsGetNaN) {
    const std::vector<float> values = rampValues<float>();
    const std::vector<double> x = {0.5, 1.5}, y = {0.5, 0.5};
    const bool mask[] = {false, true};
    std::vector<float> out(4);
    ASSERT_TRUE(
        sampleColours(ColourImage<float>{values, 3, 2, 2}, x, y, mask, Sampling::bilinear, out));
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
    EXPECT_EQ(out[2], 10.0f);
}

TEST(SampleColours, RefusesShortSpans) {
    const std::vector<float> values = rampValues<float>();
    const std::vector<double> x = {0.5, 1.5}, y = {0.5, 0.5};
    std::vector<float> out(4, -1.0f);
    const bool shortMask[] = {true};
    EXPECT_FALSE(sampleColours(ColourImage<float>{values, 3, 2, 2}, x, y, shortMask,
                               Sampling::nearest, out));
    EXPECT_FALSE(sampleColours(ColourImage<float>{values, 3, 2, 2}, x, y, {}, Sampling::nearest,
                               std::span<float>(out).first(3)));
    EXPECT_FALSE(
        sampleColours(ColourImage<float>{std::span<const float>(values).first(11), 3, 2, 2}, x, y,
                      {}, Sampling::nearest, out));
    EXPECT_EQ(out, std::vector<float>(4, -1.0f));
}

}  // namespace
}  // namespace orbitview
