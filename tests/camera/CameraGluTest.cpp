// Compares the camera with GLU's own perspective, look-at and projection arithmetic, run in
// a real GL context. The test binary opens its own window and is meant to run inside a
// private X server; without a display it fails.
#include <GL/glu.h>
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "CameraTestSupport.h"
#include "GluCapture.h"

namespace orbitview::test {
namespace {

using Matrix = std::array<double, 16>;  // column-major, as GL keeps it

constexpr int cameras = 300;
constexpr int pointsPerCamera = 20;

struct RandomView {
    Vec3 eye, target, up;
    std::int32_t width, height;
    double fovDegrees, zNear, zFar;

    Camera camera() const {
        Camera camera(eye, target, up);
        camera.setFieldOfView(width, height, fovDegrees);
        return camera;
    }

    // setFieldOfView spans fovDegrees across the width; GLU takes the angle across the height.
    double verticalDegrees() const {
        const double halfWidthAngle = fovDegrees / 360.0 * std::numbers::pi;
        return 2.0 * std::atan(std::tan(halfWidthAngle) * height / width) * 180.0 /
               std::numbers::pi;
    }
    double aspect() const { return static_cast<double>(width) / height; }
};

class Glu : public ::testing::Test {
  protected:
    std::mt19937_64 rng{4242};

    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng); }
    Vec3 vector(double r) { return Vec3(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }

    RandomView randomView() {
        RandomView view;
        view.eye = vector(20.0);
        view.target = vector(5.0);
        const Vec3 axis = (view.eye - view.target).normalized();
        do {
            view.up = vector(1.0);
        } while (view.up.cross(axis).length() < 0.2 * view.up.length());
        view.width = std::uniform_int_distribution<>(16, 2000)(rng);
        view.height = std::uniform_int_distribution<>(16, 2000)(rng);
        view.fovDegrees = uniform(5.0, 150.0);
        view.zNear = uniform(0.01, 1.0);
        view.zFar = uniform(2.0, 1000.0);
        return view;
    }

    // A point at image (x, y) of the view, at a depth between zNear and zFar.
    Vec3 pointInFront(const Camera& camera, const RandomView& view) {
        const double x = uniform(-0.5, 1.5) * view.width, y = uniform(-0.5, 1.5) * view.height;
        const Vec3 onPlane = camera.origin + (camera.u * x + camera.v * y);
        const double scale = uniform(view.zNear, view.zFar) / camera.eye.distance(view.target);
        return camera.eye + (onPlane - camera.eye) * scale;
    }

    static Matrix read(GLenum which) {
        Matrix m;
        glGetDoublev(which, m.data());
        return m;
    }

    static Matrix gluMatrices(const RandomView& view, bool perspective, bool lookAt) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (perspective)
            gluPerspective(view.verticalDegrees(), view.aspect(), view.zNear, view.zFar);
        if (lookAt) {
            gluLookAt(view.eye.x, view.eye.y, view.eye.z, view.target.x, view.target.y,
                      view.target.z, view.up.x, view.up.y, view.up.z);
        }
        return read(GL_PROJECTION_MATRIX);
    }

    static double largestMagnitude(const Matrix& m) {
        double largest = 0.0;
        for (double e : m) largest = std::max(largest, std::fabs(e));
        return largest;
    }
};

// GL's matrix stack holds single-precision floats (a matrix loaded with 0.1 reads back as
// 0.10000000149011612), so the matrices GLU leaves there agree with the camera to float
// accuracy only: over 20000 random views the largest difference was 4.3e-6 of the largest
// element, in the translation column. A wrong convention is off by far more. (GLU's look-at
// itself works in single precision; the test after this one avoids both roundings.)
constexpr double glStackTolerance = 2e-5;

TEST_F(Glu, GLProjectionIsPerspectiveTimesLookAt) {
    double worst = 0.0;
    for (int i = 0; i < cameras; ++i) {
        const RandomView view = randomView();
        Matrix ours;
        view.camera().toGLProjection(ours.data(), view.zNear, view.zFar);
        const Matrix glu = gluMatrices(view, true, true);
        const double largest = largestMagnitude(glu);
        for (int k = 0; k < 16; ++k) {
            const double error = std::fabs(ours[k] - glu[k]) / largest;
            worst = std::max(worst, error);
            ASSERT_LE(error, glStackTolerance)
                << "camera " << i << " element " << k << ": " << ours[k] << " vs GLU " << glu[k];
        }
    }
    std::printf("largest difference from GLU: %.3g of the largest element\n", worst);
}

// GLU computes its perspective in double, and for a view along a world axis the rotation of its
// look-at is exactly 0 and +-1 even though it works in single precision. Taken before GL rounds
// them to float, GLU's own matrices then agree with the camera's to within rounding.
TEST_F(Glu, GLProjectionIsGluPerspectiveTimesLookAtInDoublePrecision) {
    struct AxisView {
        Vec3 direction, up;
    };
    const AxisView axisViews[] = {
        {{0, 0, 1}, {0, 1, 0}},   {{0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}},
        {{-1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {1, 0, 0}},  {{0, -1, 0}, {0, 0, -1}},
    };
    double worst = 0.0;
    for (int i = 0; i < cameras; ++i) {
        RandomView view = randomView();
        const AxisView& axis = axisViews[i % 6];
        view.eye = view.target + axis.direction * uniform(0.5, 50.0);
        view.up = axis.up * uniform(0.1, 10.0);
        Matrix ours;
        view.camera().toGLProjection(ours.data(), view.zNear, view.zFar);

        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        Matrix glu;
        {
            GluCapture capture;
            gluPerspective(view.verticalDegrees(), view.aspect(), view.zNear, view.zFar);
            gluLookAt(view.eye.x, view.eye.y, view.eye.z, view.target.x, view.target.y,
                      view.target.z, view.up.x, view.up.y, view.up.z);
            ASSERT_GE(capture.calls(), 3) << "GLU's matrix calls did not reach the capture";
            glu = capture.matrix();
        }
        const double largest = largestMagnitude(glu);
        for (int k = 0; k < 16; ++k) {
            const double error = std::fabs(ours[k] - glu[k]) / largest;
            worst = std::max(worst, error);
            ASSERT_LE(error, 1e-12)
                << "camera " << i << " element " << k << ": " << ours[k] << " vs GLU " << glu[k];
        }
    }
    std::printf("largest difference from GLU in double: %.3g of the largest element\n", worst);
}

// GL's window y runs up from the bottom row, and so does image y of a camera from the
// look-at constructor and setFieldOfView: both follow the up vector. The matrices come back
// from GL's single-precision stack, hence a tolerance of a ten-thousandth of the image.
TEST_F(Glu, ImageCoordinatesAreGluProjectWindowCoordinates) {
    for (int i = 0; i < cameras; ++i) {
        const RandomView view = randomView();
        const Camera camera = view.camera();
        const Matrix projection = gluMatrices(view, true, false);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(view.eye.x, view.eye.y, view.eye.z, view.target.x, view.target.y, view.target.z,
                  view.up.x, view.up.y, view.up.z);
        const Matrix modelView = read(GL_MODELVIEW_MATRIX);
        const GLint viewport[4] = {0, 0, view.width, view.height};
        for (int j = 0; j < pointsPerCamera; ++j) {
            const Vec3 p = pointInFront(camera, view);
            double winX, winY, winZ;
            ASSERT_EQ(gluProject(p.x, p.y, p.z, modelView.data(), projection.data(), viewport,
                                 &winX, &winY, &winZ),
                      GL_TRUE);
            const Row h = transform(camera.worldToImage, p);
            const double x = h[0] / h[3], y = h[1] / h[3];
            const double scale = std::max(view.width, view.height);
            EXPECT_NEAR(x, winX, 1e-4 * scale) << "camera " << i;
            EXPECT_NEAR(y, winY, 1e-4 * scale) << "camera " << i;
        }
    }
}

// With the camera's own matrix handed to gluProject, every step is double precision, and the
// window coordinates are the image coordinates to within rounding.
TEST_F(Glu, GLProjectionThroughGluProjectGivesTheImageCoordinates) {
    const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < cameras; ++i) {
        const RandomView view = randomView();
        const Camera camera = view.camera();
        Matrix ours;
        camera.toGLProjection(ours.data(), view.zNear, view.zFar);
        const GLint viewport[4] = {0, 0, view.width, view.height};
        for (int j = 0; j < pointsPerCamera; ++j) {
            const Vec3 p = pointInFront(camera, view);
            double winX, winY, winZ;
            ASSERT_EQ(gluProject(p.x, p.y, p.z, identity.data(), ours.data(), viewport, &winX,
                                 &winY, &winZ),
                      GL_TRUE);
            const Row h = transform(camera.worldToImage, p);
            const double x = h[0] / h[3], y = h[1] / h[3];
            const double scale = std::max(view.width, view.height);
            EXPECT_NEAR(x, winX, 1e-12 * scale) << "camera " << i;
            EXPECT_NEAR(y, winY, 1e-12 * scale) << "camera " << i;
            // The depth of the point, mapped like GL maps zNear..zFar to the window's 0..1.
            const double depth =
                (1.0 / h[3] - 1.0 / view.zNear) / (1.0 / view.zFar - 1.0 / view.zNear);
            EXPECT_NEAR(winZ, depth, 1e-9) << "camera " << i;
        }
    }
}

}  // namespace
}  // namespace orbitview::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(64, 64);
    glutCreateWindow("camera-glu-test");
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return RUN_ALL_TESTS();
}
