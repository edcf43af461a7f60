// The overlay promise, in pixels that Mesa renders: a 1-pixel GL point drawn through
// toGLProjection of a camera made from K, R and t lights the pixel whose centre is nearest
// to the point's OpenCV pixel coordinates. Read back off-screen with glReadPixels, whose
// rows run bottom-up, the image camera's rows come out top-down as in an OpenCV image; on
// screen, where window y grows upward, the flipped camera shows the image upright.
// The binary opens its own window and is meant to run inside a private X server.
#include <GL/glut.h>
#include <gtest/gtest.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <opencv2/calib3d.hpp>
#include <set>
#include <utility>
#include <vector>

#include "PinholeTestSupport.h"

namespace orbitview::test {
namespace {

constexpr std::int32_t width = 320;
constexpr std::int32_t height = 240;
constexpr int cameras = 60;
constexpr int pointsPerCamera = 200;
// GL holds its matrices in single precision and snaps vertices to a sub-pixel grid.
constexpr double edgeMargin = 0.01;

using Pixel = std::pair<int, int>;  // column, row in the order glReadPixels returns them

struct Scene {
    Pinhole pinhole;
    std::vector<Vec3> points;
    std::set<Pixel> imagePixels;  // column, image row counted from the top
};

bool nearPixelEdge(double coordinate) {
    const double fraction = coordinate - std::floor(coordinate);
    return fraction < edgeMargin || fraction > 1.0 - edgeMargin;
}

// Points in front of the camera at depths 1 to 50, whose OpenCV pixel lies in the image;
// the expected pixel of each comes from cv::projectPoints alone.
Scene randomScene(Random& random) {
    Scene scene;
    const double fx = random.uniform(150.0, 600.0);
    const double fy = fx * random.uniform(0.8, 1.25);
    const double cx = random.uniform(0.3, 0.7) * width;
    const double cy = random.uniform(0.3, 0.7) * height;
    const Vec3 axis = random.vec3(-1.0, 1.0).normalized();
    const Vec3 rotationVector = axis * random.uniform(0.0, 3.14);
    scene.pinhole = {
        {fx, fy, cx, cy, 0.0}, rotationFromRodrigues(rotationVector), random.vec3(-10.0, 10.0)};
    const cv::Matx33d rotation = matrixOf(scene.pinhole.rotation);
    std::vector<cv::Point3d> candidates;
    for (int i = 0; i < pointsPerCamera; ++i) {
        const double px = random.uniform(-0.5, width - 0.5);
        const double py = random.uniform(-0.5, height - 0.5);
        const double z = random.uniform(1.0, 50.0);
        const cv::Vec3d inCamera(((px - cx) / fx) * z, ((py - cy) / fy) * z, z);
        const cv::Vec3d world = rotation.t() * (inCamera - cvVec(scene.pinhole.translation));
        candidates.emplace_back(world[0], world[1], world[2]);
    }
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(candidates, cvVec(rotationVector), cvVec(scene.pinhole.translation),
                      intrinsicMatrix(scene.pinhole.intrinsics), cv::noArray(), pixels);
    std::map<Pixel, std::vector<Vec3>> byPixel;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double x = pixels[i].x + 0.5, y = pixels[i].y + 0.5;
        if (nearPixelEdge(x) || nearPixelEdge(y) || x < 0 || y < 0 || x >= width || y >= height) {
            continue;
        }
        const Pixel pixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
        byPixel[pixel].push_back(Vec3(candidates[i].x, candidates[i].y, candidates[i].z));
    }
    for (const auto& [pixel, points] : byPixel) {
        if (points.size() != 1) continue;  // two points on one pixel: leave both out
        scene.imagePixels.insert(pixel);
        scene.points.push_back(points.front());
    }
    return scene;
}

// Draws the points as 1-pixel GL points and returns the lit pixels as glReadPixels gives them.
std::set<Pixel> drawAndReadBack(const Camera& camera, const std::vector<Vec3>& points) {
    double projection[16];
    camera.toGLProjection(projection, 0.5, 100.0);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_BLEND);
    glPointSize(1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_POINTS);
    for (const Vec3& p : points) glVertex3d(p.x, p.y, p.z);
    glEnd();
    glFinish();

    std::vector<unsigned char> red(static_cast<std::size_t>(width) * height);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, red.data());
    std::set<Pixel> lit;
    for (std::size_t i = 0; i < red.size(); ++i) {
        if (red[i] != 0)
            lit.insert(Pixel(static_cast<int>(i % width), static_cast<int>(i / width)));
    }
    return lit;
}

// The pixels lit but not expected, and expected but not lit.
::testing::AssertionResult samePixels(const std::set<Pixel>& lit, const std::set<Pixel>& expected) {
    std::vector<Pixel> extra, missing;
    std::set_difference(lit.begin(), lit.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), lit.begin(), lit.end(),
                        std::back_inserter(missing));
    if (extra.empty() && missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << extra.size() << " pixels lit that should not be, " << missing.size()
           << " not lit that should be, of " << expected.size() << ::testing::PrintToString(extra)
           << ::testing::PrintToString(missing);
}

class Overlay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), width);
        ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), height);
    }
};

TEST_F(Overlay, ReadBackRowsAreImageRowsFromTheTop) {
    Random random(51);
    std::size_t checked = 0;
    for (int i = 0; i < cameras; ++i) {
        const Scene scene = randomScene(random);
        const Camera camera = cameraFromPinhole(scene.pinhole, width, height);
        EXPECT_TRUE(samePixels(drawAndReadBack(camera, scene.points), scene.imagePixels))
            << "camera " << i;
        checked += scene.points.size();
    }
    EXPECT_GT(checked, cameras * pointsPerCamera / 2u);
    std::printf("%zu points, each on its pixel\n", checked);
}

TEST_F(Overlay, FlippedCameraShowsTheImageUprightOnScreen) {
    Random random(52);
    for (int i = 0; i < cameras; ++i) {
        const Scene scene = randomScene(random);
        Camera camera = cameraFromPinhole(scene.pinhole, width, height);
        camera.flipVertical();
        std::set<Pixel> bottomUp;
        for (const Pixel& p : scene.imagePixels)
            bottomUp.insert(Pixel(p.first, height - 1 - p.second));
        EXPECT_TRUE(samePixels(drawAndReadBack(camera, scene.points), bottomUp)) << "camera " << i;
    }
}

}  // namespace
}  // namespace orbitview::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(orbitview::test::width, orbitview::test::height);
    glutCreateWindow("pinhole-overlay-test");
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return RUN_ALL_TESTS();
}
