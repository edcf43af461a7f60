// Cameras from GL matrices, against GLM's own matrices and its glm::project.
#include <gtest/gtest.h>
#include <orbitview/camera/FieldOfView.h>
#include <orbitview/camera/interop/GLCamera.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "PinholeTestSupport.h"

namespace orbitview::test {
namespace {

// Compares cameras built from or turned into GL matrices with GLM's own results. Random GLM views
// go through cameraFromGL, and points unprojected from the window must land where glm::project
// puts them. In the other direction, toGLProjection writes a matrix that is read back by
// cameraFromGL or compared element by element with perspective times look-at. The random tests
// draw everything from one generator each, so adding or moving a draw changes the cases that
// follow it.
enum class Kind { perspective, offCentreFrustum, ortho };

struct GlmView {
    // Double precision is needed for the 1e-9 pixel comparison: near 2000, neighbouring floats are
    // already about 1.2e-4 apart.
    glm::dmat4 projection, modelView;
    std::int32_t width, height;
    double zNear, zFar;
};

glm::dvec3 dvec3(const Vec3& v) { return glm::dvec3(v.x, v.y, v.z); }

GlmView randomView(Random& random, Kind kind) {
    GlmView view;
    view.width = static_cast<std::int32_t>(random.uniform(16.0, 2000.0));
    view.height = static_cast<std::int32_t>(random.uniform(16.0, 2000.0));
    view.zNear = random.uniform(0.01, 1.0);
    view.zFar = random.uniform(2.0, 1000.0);
    const double aspect = static_cast<double>(view.width) / view.height;
    const double half = random.uniform(0.05, 2.0);
    // The shift is at most one half extent, so the view axis stays inside the image or on its
    // border: at shiftX = half * aspect the frustum runs from 0 to 2 * half * aspect.
    const double shiftX = random.uniform(-1.0, 1.0) * half * aspect;
    const double shiftY = random.uniform(-1.0, 1.0) * half;
    switch (kind) {
        case Kind::perspective:
            view.projection =
                glm::perspective(random.uniform(0.1, 2.6), aspect, view.zNear, view.zFar);
            break;
        case Kind::offCentreFrustum:
            // glm::frustum takes its bounds on the near plane, while half and the shifts are
            // slopes at unit depth, hence the factor zNear. With half 0.5, shiftY 0.25 and zNear
            // 0.1, bottom is -0.025 and top 0.075.
            view.projection = glm::frustum(
                (shiftX - half * aspect) * view.zNear, (shiftX + half * aspect) * view.zNear,
                (shiftY - half) * view.zNear, (shiftY + half) * view.zNear, view.zNear, view.zFar);
            break;
        case Kind::ortho:
            // With the near plane at -zFar the volume extends equally far behind the eye, which a
            // parallel projection allows.
            view.projection =
                glm::ortho(shiftX * 10 - half * aspect * 10, shiftX * 10 + half * aspect * 10,
                           shiftY * 10 - half * 10, shiftY * 10 + half * 10, -view.zFar, view.zFar);
            break;
    }
    const Vec3 eye = random.vec3(-20.0, 20.0);
    const Vec3 target = random.vec3(-5.0, 5.0);
    Vec3 up;
    // The cross product's length is |up| |eye - target| sin(angle), so this redraws any up within
    // about 11.5 degrees of the line of sight, where lookAt would normalize a short, inaccurate
    // cross product.
    do {
        up = random.vec3(-1.0, 1.0);
    } while (up.cross(eye - target).length() < 0.2 * up.length() * (eye - target).length());
    view.modelView = glm::lookAt(dvec3(eye), dvec3(target), dvec3(up));
    return view;
}

// A world point in front of the eye whose window coordinates lie within (or a little beyond)
// the viewport, at a depth between zNear and zFar.
Vec3 pointInView(Random& random, const GlmView& view) {
    const glm::dvec4 viewport(0, 0, view.width, view.height);
    const double x = random.uniform(-0.2, 1.2) * view.width;
    const double y = random.uniform(-0.2, 1.2) * view.height;
    // Window depth 0 is the near plane and 1 the far one. In perspective it is not linear: with
    // zNear 0.1 and zFar 100, z = 0.5 is only about 0.2 from the eye, so the points crowd towards
    // the near plane.
    const double z = random.uniform(0.0, 1.0);
    const glm::dvec3 p =
        glm::unProject(glm::dvec3(x, y, z), view.modelView, view.projection, viewport);
    return Vec3(p.x, p.y, p.z);
}

TEST(GLCamera, ImageCoordinatesAreGlmProjectWindowCoordinates) {
    Random random(41);
    double worst = 0.0;
    for (const Kind kind : {Kind::perspective, Kind::offCentreFrustum, Kind::ortho}) {
        for (int i = 0; i < 300; ++i) {
            const GlmView view = randomView(random, kind);
            const Camera camera =
                cameraFromGL(glm::value_ptr(view.projection), glm::value_ptr(view.modelView),
                             view.width, view.height);
            EXPECT_EQ(camera.perspective, kind != Kind::ortho);
            const glm::dvec4 viewport(0, 0, view.width, view.height);
            for (int j = 0; j < 20; ++j) {
                const Vec3 p = pointInView(random, view);
                const glm::dvec3 window =
                    glm::project(dvec3(p), view.modelView, view.projection, viewport);
                const ImagePoint ip = camera.project(p);
                worst = std::max({worst, std::fabs(ip.x - window.x), std::fabs(ip.y - window.y)});
                // No half-pixel offset here, unlike the comparisons with OpenCV: GL window
                // coordinates also put pixel centres at halves.
                EXPECT_NEAR(ip.x, window.x, 1e-9) << "view " << i;
                EXPECT_NEAR(ip.y, window.y, 1e-9) << "view " << i;
                EXPECT_GT(ip.depth, 0.0) << "view " << i;
            }
        }
    }
    std::printf("largest difference from glm::project: %.3g pixels\n", worst);
}

// Camera to GL and back: the image plane moves to unit depth, every point keeps its image.
TEST(GLCamera, InvertsToGLProjection) {
    Random random(42);
    for (int i = 0; i < 600; ++i) {
        const RandomPinhole r = randomPinhole(random, true);
        Camera camera = cameraFromPinhole(r.pinhole, r.width, r.height);
        // Odd rounds replace the skewed pinhole camera by a look-at one, so both ways of making a
        // camera are covered.
        if (i % 2 == 1) {
            const Vec3 eye = random.vec3(-20.0, 20.0);
            const Vec3 target = random.vec3(-5.0, 5.0);
            camera = Camera(eye, target, random.vec3(-1.0, 1.0));
            camera.setFieldOfView(r.width, r.height, random.uniform(5.0, 150.0));
        }
        double projection[16];
        camera.toGLProjection(projection, random.uniform(0.01, 1.0), random.uniform(2.0, 1000.0));
        // toGLProjection puts the camera's position and orientation into its single matrix, so the
        // model-view matrix that goes with it is the identity.
        const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const Camera back = cameraFromGL(projection, identity, camera.width, camera.height);
        EXPECT_TRUE(back.perspective);
        const double tolerance = 1e-12 * std::max(camera.width, camera.height);
        for (int j = 0; j < 20; ++j) {
            const Vec3 onPlane =
                camera.origin + (camera.u * (random.uniform(-0.5, 1.5) * camera.width) +
                                 camera.v * (random.uniform(-0.5, 1.5) * camera.height));
            // Scaling by a positive factor about the eye moves the point along its own ray: its
            // depth changes, its image does not, and it stays on the same side of the eye.
            const Vec3 p = camera.eye + (onPlane - camera.eye) * random.uniform(0.01, 100.0);
            const ImagePoint expected = camera.project(p);
            const ImagePoint actual = back.project(p);
            EXPECT_NEAR(actual.x, expected.x, tolerance) << "camera " << i;
            EXPECT_NEAR(actual.y, expected.y, tolerance) << "camera " << i;
        }
    }
}

// The vertical angle of glm::perspective; with look-at, the two GL matrices are the camera's.
TEST(FieldOfView, VerticalAngleIsGlmPerspectives) {
    Random random(43);
    for (int i = 0; i < 300; ++i) {
        const Vec3 eye = random.vec3(-20.0, 20.0);
        const Vec3 target = random.vec3(-5.0, 5.0);
        const Vec3 up = random.vec3(-1.0, 1.0);
        const std::int32_t width = static_cast<std::int32_t>(random.uniform(16.0, 2000.0));
        const std::int32_t height = static_cast<std::int32_t>(random.uniform(16.0, 2000.0));
        const double fovDegrees = random.uniform(5.0, 150.0);
        const double zNear = random.uniform(0.01, 1.0), zFar = random.uniform(2.0, 1000.0);
        Camera camera(eye, target, up);
        setVerticalFieldOfView(camera, width, height, fovDegrees);
        double ours[16];
        camera.toGLProjection(ours, zNear, zFar);
        const glm::dmat4 theirs =
            glm::perspective(glm::radians(fovDegrees), static_cast<double>(width) / height, zNear,
                             zFar) *
            glm::lookAt(dvec3(eye), dvec3(target), dvec3(up));
        const double* expected = glm::value_ptr(theirs);
        // The tolerance is relative to the largest element, because small elements may be sums of
        // larger terms that cancel and so carry the rounding error of those terms.
        double largest = 0.0;
        for (int k = 0; k < 16; ++k) largest = std::max(largest, std::fabs(expected[k]));
        for (int k = 0; k < 16; ++k) {
            EXPECT_NEAR(ours[k], expected[k], 1e-12 * largest) << "view " << i << " element " << k;
        }
    }
}

// On a square image the vertical angle is the horizontal one, bit for bit.
TEST(FieldOfView, SquareImageMatchesSetFieldOfViewBits) {
    struct Case {
        std::int32_t size;
        double fovDegrees;
    };
    const Case cases[] = {{1, 90.0}, {640, 60.0}, {1001, 0.5}, {4096, 179.0}};
    for (const Case& c : cases) {
        Camera horizontal(Vec3(1, 2, 8), Vec3(-0.5, 0.25, 0), Vec3(0.1, 1, 0.2));
        Camera vertical = horizontal;
        horizontal.setFieldOfView(c.size, c.size, c.fovDegrees);
        setVerticalFieldOfView(vertical, c.size, c.size, c.fovDegrees);
        // Comparing bytes is stricter than == on doubles, which takes -0.0 for 0.0. Both cameras
        // start as copies, so a difference can only come from the two setters.
        EXPECT_EQ(0, std::memcmp(&horizontal, &vertical, sizeof(Camera))) << c.size;
    }
}

}  // namespace
}  // namespace orbitview::test
