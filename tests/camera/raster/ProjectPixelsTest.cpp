#include <gtest/gtest.h>
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/detail/ProjectionKernels.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/Bits.h"
#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using testing::inf;
using testing::nan;

// The rasteriser's pixel rule written plainly, on the single-point projection.
long plainPixel(const ImagePoint& p, int width, int height) {
    const bool inside = p.depth > 0 && std::isfinite(p.depth) && p.x >= 0 && p.x < width &&
                        p.y >= 0 && p.y < height;
    return inside ? static_cast<long>(std::floor(p.y)) * width + static_cast<long>(std::floor(p.x))
                  : -1;
}

std::vector<std::pair<std::string, detail::ProjectPixels>> builds() {
    std::vector<std::pair<std::string, detail::ProjectPixels>> all = {
        {"baseline", detail::projectPixelsBaseline}};
    if (detail::processorHasAvx2()) all.push_back({"avx2", detail::projectPixelsAvx2});
    if (detail::processorHasAvx512()) all.push_back({"avx512", detail::projectPixelsAvx512});
    return all;
}

void expectEveryBuildMatches(const Matrix4& rows, const std::vector<Vec3>& points, int width,
                             int height, const std::string& what) {
    for (const auto& [name, build] : builds()) {
        for (std::size_t count = 0; count <= points.size(); count += count < 20 ? 1 : 97) {
            std::vector<double> depth(count + 1, -7.0);
            std::vector<std::int32_t> pixel(count + 1, -7);
            build(rows, points.data(), depth.data(), pixel.data(), count, width, height);
            for (std::size_t i = 0; i < count; ++i) {
                const ImagePoint p = detail::projectWithRows(rows, points[i]);
                ASSERT_EQ(pixel[i], plainPixel(p, width, height))
                    << what << ", " << name << ", " << count << " points, point " << i << ": x "
                    << p.x << ", y " << p.y << ", depth " << p.depth;
                ASSERT_EQ(testing::bitsOf(depth[i]), testing::bitsOf(p.depth))
                    << what << ", " << name << ", point " << i;
            }
            EXPECT_EQ(pixel[count], -7) << what << ", " << name << ": wrote past the end";
            EXPECT_EQ(depth[count], -7.0) << what << ", " << name << ": wrote past the end";
        }
    }
}

// Rows that make x = X / W and y = Y / W of a point (X, Y, W): the image coordinates that
// the table asks for, exactly or a step of a double from them.
Matrix4 quotientRows() {
    Matrix4 rows{};
    rows.elements[0] = 1.0;   // X
    rows.elements[5] = 1.0;   // Y
    rows.elements[14] = 1.0;  // W
    return rows;
}

// On and a step either side of every pixel border, and of 0 and the image's width and
// height; with depths that make the quotients inexact; and the depths that draw nothing:
// zero, negative, infinite and NaN, a NaN or infinite coordinate, and a subnormal depth.
TEST(ProjectPixels, EveryBuildFindsThePixelOfTheSinglePointProjection) {
    constexpr int width = 7;
    constexpr int height = 5;
    std::vector<Vec3> points;
    for (const double w : {1.0, 3.0, 0.1, 1e-300, 7e250}) {
        for (int k = -1; k <= width + 1; ++k) {
            const double border = k * w;
            for (const double x : {border, std::nextafter(border, -inf),
                                   std::nextafter(border, inf), border + 0.5 * w}) {
                points.push_back(Vec3(x, (k % (height + 2)) * w, w));
                points.push_back(Vec3(0.5 * w, std::nextafter(x, k % 2 ? inf : -inf), w));
            }
        }
    }
    for (const double w : {0.0, -0.0, -1.0, inf, -inf, nan, 4.9e-324}) {
        points.push_back(Vec3(0.5, 0.5, w));
        points.push_back(Vec3(0.0, 0.0, w));
    }
    for (const double c : {nan, inf, -inf, -0.0, 1e308}) {
        points.push_back(Vec3(c, 1.0, 2.0));
        points.push_back(Vec3(1.0, c, 2.0));
    }
    expectEveryBuildMatches(quotientRows(), points, width, height, "table");
}

// A camera's own rows over a cloud around and beyond its image, in and behind its plane.
TEST(ProjectPixels, EveryBuildMatchesTheCameraOverACloud) {
    Camera camera(Vec3(0.3, 0.2, 8), Vec3(0, 0, 0), Vec3(0, 1, 0));
    camera.setFieldOfViewFlipped(64, 48, 60.0);
    testing::Random random(35);
    std::vector<Vec3> points;
    for (int i = 0; i < 4099; ++i) points.push_back(random.vec3(-6.0, 10.0));
    expectEveryBuildMatches(camera.worldToImage, points, camera.width, camera.height, "cloud");
}

}  // namespace
}  // namespace orbitview
