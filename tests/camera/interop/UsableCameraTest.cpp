// Degenerate input runs through the conversions without a report; the usability query is
// where a caller finds out, with a reason to show.
#include <gtest/gtest.h>
#include <orbitview/camera/CameraValidity.h>
#include <orbitview/camera/interop/GLCamera.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <cmath>
#include <functional>
#include <limits>

#include "support/Numbers.h"

namespace orbitview::test {
namespace {

using orbitview::testing::nan;
// Row by row, the order in which the rotation entries are indexed below.
constexpr std::array<double, 9> identity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// The one usable base for the table: fx, fy, cx, cy and skew, then R and t. With R the identity
// the eye is at -t = (-0.1, 0.2, -3).
const Pinhole goodPinhole{{500, 520, 319.5, 239.5, 0}, identity3, {0.1, -0.2, 3}};

// Works on a copy, so goodPinhole stays intact and a row of the table differs from it only by its
// own edit.
Pinhole with(std::function<void(Pinhole&)> change) {
    Pinhole p = goodPinhole;
    change(p);
    return p;
}

// Looks at the vectors and the matrix but not at the image size, which is why a camera of zero
// width can still count as finite.
bool allFinite(const Camera& c) {
    for (const Vec3& v : {c.eye, c.origin, c.u, c.v, c.w}) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    }
    for (double e : c.worldToImage.elements) {
        if (!std::isfinite(e)) return false;
    }
    return true;
}

// The view matrix is the identity, so only the projection and the viewport decide what comes out.
Camera glCamera(const double (&projection)[16], std::int32_t width, std::int32_t height) {
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return cameraFromGL(projection, identity, width, height);
}

// glFrustum(-1, 1, -1, 1, 1, 10), glOrtho(-1, 1, -1, 1, -1, 1) and a matrix of zeros.
constexpr double frustum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -11.0 / 9, -1, 0, 0, -20.0 / 9, 0};
// Element 11 is 0 and element 15 is 1, so clip w is 1 at every depth and the rays are parallel;
// the frustum has -1 and 0 there, which makes w = -z.
constexpr double ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
constexpr double zeros[16] = {};

// worldToImage keeps the values of the unedited camera and stays finite, so the fault has to be
// found in the vectors themselves.
Camera staleAfter(std::function<void(Camera&)> change) {
    Camera c = cameraFromPinhole(goodPinhole, 640, 480);
    change(c);  // fields edited without recompute, as a camera read from a file may be
    return c;
}

TEST(UsableCamera, DegenerateInputGivesTheDocumentedCamera) {
    struct Case {
        const char* what;
        Camera camera;
        bool finite;
        const char* reason;  // nullptr: usable
    };
    // Compared by content further down, so these must match the library's wording exactly.
    const char* size = "the image size is not positive";
    const char* notFinite = "a field is infinite or NaN";
    const char* flat = "u, v and w do not span space";
    const char* eyeInPlane = "the eye lies in the image plane";
    // Some rows have two faults and so fix the order of the checks: the zero viewport is both
    // non-finite and without size, and the size must be the reason given. In the last row the eye,
    // the origin, u and v all have z = 0, so the eye lies in the plane they span although every
    // field is finite.
    const Case cases[] = {
        {"a calibrated camera", cameraFromPinhole(goodPinhole, 640, 480), true, nullptr},
        {"R scaled by 2: still K [R | t]",
         cameraFromPinhole(with([](Pinhole& p) {
                               // Doubling R leaves it invertible: the eye solves 2R e + t = 0, so
                               // it moves to -t / 2 = (-0.05, 0.1, -1.5) and the camera stays
                               // usable.
                               for (double& e : p.rotation) e *= 2.0;
                           }),
                           640, 480),
         true, nullptr},
        {"fx = 0", cameraFromPinhole(with([](Pinhole& p) { p.intrinsics.fx = 0.0; }), 640, 480),
         false, notFinite},
        {"fy = 0", cameraFromPinhole(with([](Pinhole& p) { p.intrinsics.fy = 0.0; }), 640, 480),
         false, notFinite},
        {"cx NaN", cameraFromPinhole(with([](Pinhole& p) { p.intrinsics.cx = nan; }), 640, 480),
         false, notFinite},
        {"R with a zero row",
         cameraFromPinhole(with([](Pinhole& p) { p.rotation[3] = p.rotation[4] = 0.0; }), 640, 480),
         false, notFinite},
        {"R zero", cameraFromPinhole(with([](Pinhole& p) { p.rotation = {}; }), 640, 480), false,
         notFinite},
        {"t infinite",
         cameraFromPinhole(with([](Pinhole& p) { p.translation.x = HUGE_VAL; }), 640, 480), false,
         notFinite},
        {"zero width", cameraFromPinhole(goodPinhole, 0, 480), true, size},
        {"negative height", cameraFromPinhole(goodPinhole, 640, -1), true, size},
        {"GL frustum", glCamera(frustum, 640, 480), true, nullptr},
        {"GL ortho", glCamera(ortho, 640, 480), true, nullptr},
        {"GL zero viewport", glCamera(frustum, 0, 0), false, size},
        {"GL zero-height viewport, ortho", glCamera(ortho, 640, 0), false, size},
        {"GL zero matrix", glCamera(zeros, 640, 480), false, notFinite},
        {"u = v, not recomputed", staleAfter([](Camera& c) { c.u = c.v; }), true, flat},
        {"w = 0, not recomputed", staleAfter([](Camera& c) { c.w = Vec3(0, 0, 0); }), true, flat},
        {"eye in the image plane",
         Camera(Vec3(1, 2, 0), Vec3(-4, -3, 0), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), 40, 40), true,
         eyeInPlane},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allFinite(c.camera), c.finite) << c.what;
        const char* reason = unusableReason(c.camera);
        if (c.reason == nullptr) {
            // The message is built only on failure, when reason is not null, so a null pointer is
            // never streamed.
            EXPECT_EQ(reason, nullptr) << c.what << ": " << reason;
        } else {
            // Ends the whole test, so the rows after a missing reason are not run.
            ASSERT_NE(reason, nullptr) << c.what;
            EXPECT_STREQ(reason, c.reason) << c.what;
        }
        // Both queries must agree: usable exactly when there is no reason.
        EXPECT_EQ(isUsable(c.camera), c.reason == nullptr) << c.what;
    }
}

}  // namespace
}  // namespace orbitview::test
