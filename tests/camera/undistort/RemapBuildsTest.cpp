#include <gtest/gtest.h>
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/undistort/Remap.h>
#include <orbitview/camera/undistort/detail/RemapRows.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// Every instruction set's rows against the baseline's, one pixel at a time through the same
// arithmetic: the same bytes for any image and map.
namespace orbitview {
namespace {

// A fixed sequence, the same on every run and standard library.
struct Lcg {
    std::uint64_t state;
    double unit() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    }
};

// Points that land anywhere on and around a w by h source: most inside, some on its edges
// and pixel centres exactly, some far outside, some NaN in x, y or both.
std::vector<double> mapPoints(std::size_t pixels, double w, double h, Lcg& random) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double xs[] = {-1.0, -0.5, 0.0, 0.5, 1.0, w - 1.0, w - 0.5, w, w + 0.5, 1e300};
    const double ys[] = {-1.0, -0.5, 0.0, 0.5, 1.0, h - 1.0, h - 0.5, h, h + 0.5, -1e300};
    std::vector<double> xy(2 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const double kind = random.unit();
        double x = -1.5 + (w + 3.0) * random.unit(), y = -1.5 + (h + 3.0) * random.unit();
        if (kind < 0.1) x = xs[static_cast<int>(10 * random.unit())];
        if (kind > 0.05 && kind < 0.15) y = ys[static_cast<int>(10 * random.unit())];
        if (kind > 0.97) x = nan;
        if (kind > 0.96 && kind < 0.98) y = nan;
        xy[2 * i] = x;
        xy[2 * i + 1] = y;
    }
    return xy;
}

std::vector<const detail::RemapBuild*> builds() {
    std::vector<const detail::RemapBuild*> all{&detail::remapBaseline};
    if (detail::processorHasAvx2()) all.push_back(&detail::remapAvx2);
    if (detail::processorHasAvx512()) all.push_back(&detail::remapAvx512);
    return all;
}

struct BuildCase {
    std::int32_t width, height, channels;
    std::size_t rowPadding;  // bytes past each source row's pixels; the last row has none
    PixelType type;
    std::int32_t mapWidth, mapHeight;
};

class RemapBuildsTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(RemapBuildsTest, EveryBuildGivesTheBaselinesBytes) {
    const BuildCase& c = GetParam();
    const std::size_t valueBytes = c.type == PixelType::uint8 ? 1 : 4;
    const std::size_t pixelBytes = valueBytes * c.channels;
    const std::size_t rowBytes = pixelBytes * c.width + c.rowPadding;
    // Exactly the bytes the source holds, so that a read past them is a sanitizer's fault.
    std::vector<unsigned char> source((c.height - 1) * rowBytes + pixelBytes * c.width);
    Lcg random{static_cast<std::uint64_t>(c.width * 7919 + c.height * 31 + c.channels)};
    for (std::size_t i = 0; i < source.size(); i += valueBytes) {
        if (c.type == PixelType::uint8) {
            source[i] = static_cast<unsigned char>(256 * random.unit());
        } else {
            const float v = static_cast<float>(300.0 * random.unit() - 20.0);
            std::memcpy(&source[i], &v, 4);
        }
    }
    const std::size_t pixels = static_cast<std::size_t>(c.mapWidth) * c.mapHeight;
    const std::vector<double> xy = mapPoints(pixels, c.width, c.height, random);
    const ImageView in{source.data(), c.width, c.height, c.channels, c.type, rowBytes};
    const ImageMapView map{c.mapWidth, c.mapHeight, xy};
    for (Interpolation mode : {Interpolation::nearest, Interpolation::bilinear}) {
        std::vector<std::vector<unsigned char>> outs;
        for (const detail::RemapBuild* build : builds()) {
            // Output rows exactly as long as their pixels, then 16 bytes that no build may write.
            std::vector<unsigned char> out(pixels * pixelBytes + 16, 0xA5);
            const MutableImageView o{out.data(), c.mapWidth, c.mapHeight,
                                     c.channels, c.type,     pixelBytes * c.mapWidth};
            build->rows({in, map, o, mode, {7.0, 99.0, 180.0, 250.0}}, 0, c.mapHeight);
            outs.push_back(std::move(out));
        }
        for (std::size_t b = 1; b < outs.size(); ++b)
            EXPECT_EQ(outs[0], outs[b])
                << "build " << b << ", interpolation "
                << (mode == Interpolation::nearest ? "nearest" : "bilinear");
    }
}

// Through the public call on this processor's widest build: every thread's rows are its own.
TEST_P(RemapBuildsTest, AnyThreadCountGivesTheSameBytes) {
    const BuildCase& c = GetParam();
    const std::size_t valueBytes = c.type == PixelType::uint8 ? 1 : 4;
    const std::size_t pixelBytes = valueBytes * c.channels;
    const std::size_t rowBytes = pixelBytes * c.width + c.rowPadding;
    std::vector<unsigned char> source((c.height - 1) * rowBytes + pixelBytes * c.width, 0);
    Lcg random{static_cast<std::uint64_t>(c.width * 31 + c.height)};
    for (std::size_t i = 0; i < source.size(); i += valueBytes)
        if (c.type == PixelType::uint8) source[i] = static_cast<unsigned char>(256 * random.unit());
    const std::size_t pixels = static_cast<std::size_t>(c.mapWidth) * c.mapHeight;
    const std::vector<double> xy = mapPoints(pixels, c.width, c.height, random);
    const ImageView in{source.data(), c.width, c.height, c.channels, c.type, rowBytes};
    for (Interpolation mode : {Interpolation::nearest, Interpolation::bilinear}) {
        std::vector<std::vector<unsigned char>> outs;
        for (unsigned threads : {1u, 2u, 3u, 7u}) {
            std::vector<unsigned char> out(pixels * pixelBytes, 0xA5);
            const MutableImageView o{out.data(), c.mapWidth, c.mapHeight,
                                     c.channels, c.type,     pixelBytes * c.mapWidth};
            ASSERT_TRUE(remap(in, ImageMapView{c.mapWidth, c.mapHeight, xy}, o, mode,
                              {1.0, 2.0, 3.0, 4.0}, threads));
            outs.push_back(std::move(out));
        }
        for (std::size_t t = 1; t < outs.size(); ++t) EXPECT_EQ(outs[0], outs[t]) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemapBuildsTest,
    ::testing::Values(
        // RGB and RGBA: the vector kernels; rows of every length around the lanes and tiles.
        BuildCase{37, 23, 3, 0, PixelType::uint8, 131, 17},
        BuildCase{37, 23, 4, 0, PixelType::uint8, 129, 9},
        BuildCase{19, 11, 3, 5, PixelType::uint8, 7, 31},
        BuildCase{64, 2, 3, 1, PixelType::uint8, 65, 5},
        BuildCase{2, 2, 3, 0, PixelType::uint8, 9, 9},
        BuildCase{1, 1, 4, 0, PixelType::uint8, 17, 3},
        BuildCase{2, 1, 3, 0, PixelType::uint8, 3, 40},
        // Rows that end on a whole vector: the last store must stop at the row's end.
        BuildCase{37, 23, 3, 0, PixelType::uint8, 136, 7},
        BuildCase{29, 31, 3, 2, PixelType::uint8, 8, 35},
        BuildCase{33, 9, 4, 0, PixelType::uint8, 64, 3},
        // Grey, two channels and float32: nearest in vectors, bilinear through the sampler.
        BuildCase{41, 13, 1, 3, PixelType::uint8, 67, 11},
        BuildCase{41, 13, 2, 0, PixelType::uint8, 33, 7},
        BuildCase{23, 17, 3, 0, PixelType::float32, 71, 5},
        BuildCase{23, 17, 4, 4, PixelType::float32, 15, 5}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace orbitview
