/*
 * Calls the viewer's GLUT callbacks directly, with no main loop, and checks the GL state and
 * viewer globals they leave behind. Expected matrices come from GLU in the same context and
 * expected frames from OrbitFrame, so most comparisons can be made bit for bit instead of within a
 * tolerance. The ViewerGL fixture opens the window once, then resets the globals and calls reshape
 * before each test. Helpers that build reference matrices push and pop the GL stacks, so the
 * viewer's own matrices are still there to be read or compared afterwards.
 */
#include <GL/glut.h>
#include <gtest/gtest.h>
#include <orbitview/geometry/OrbitFrame.h>
#include <orbitview/geometry/Vec3.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>

#include "support/Bits.h"

namespace orbitview {
namespace {

using Matrix = std::array<GLdouble, 16>;
using Float4 = std::array<GLfloat, 4>;

using orbitview::testing::sameBits;

// Compares bytes, not values, so NaN entries with equal bits match, as a 0 by 0 window may need,
// while 0.0 and -0.0 differ.
bool sameBits(const Matrix& a, const Matrix& b) {
    return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

// Takes a query name such as GL_PROJECTION_MATRIX, not a matrix mode, and works whichever mode is
// current.
Matrix currentMatrix(GLenum which) {
    Matrix m;
    glGetDoublev(which, m.data());
    return m;
}

// GLU's own projection, computed in the same context and read back the same way.
Matrix gluProjection(double aspect) {
    // The push and pop keep the viewer's projection intact, so it does not matter which argument
    // of a sameBits call is evaluated first.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // gluPerspective multiplies onto the current matrix, so without the identity the result would
    // include the viewer's projection.
    glLoadIdentity();
    gluPerspective(70.0, aspect, 0.001, 100000.0);
    const Matrix m = currentMatrix(GL_PROJECTION_MATRIX);
    glPopMatrix();
    // gluView and the light helpers rely on modelview being the current mode again.
    glMatrixMode(GL_MODELVIEW);
    return m;
}

// Builds the look-at matrix towards the origin on whichever stack is current, so GL_MODELVIEW must
// be the matrix mode. The viewer's view is restored before returning.
Matrix gluView(const Vec3& eye, const Vec3& up) {
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, 0, 0, 0, up.x, up.y, up.z);
    const Matrix m = currentMatrix(GL_MODELVIEW_MATRIX);
    glPopMatrix();
    return m;
}

// GL returns the position in eye space, as transformed by the modelview matrix in force when the
// light was set, not the values originally passed in.
Float4 lightPosition(GLenum light) {
    Float4 p;
    glGetLightfv(light, GL_POSITION, p.data());
    return p;
}

// Where GL keeps a world-space direction given under the current modelview
// matrix: light 1, unused by the viewer, is loaded the same way as light 0.
Float4 worldLightInEyeSpace(const Float4& world) {
    // Must run while the view under test is still loaded, because GL transforms the vector at this
    // call.
    glLightfv(GL_LIGHT1, GL_POSITION, world.data());
    return lightPosition(GL_LIGHT1);
}

// Normalised in double and only then narrowed to float. The zero w makes the light directional, so
// the translation of a view has no effect on it.
Float4 expectedLightDirection() {
    const Vec3 l = Vec3(0.1, 1, -0.3).normalized();
    return {static_cast<GLfloat>(l.x), static_cast<GLfloat>(l.y), static_cast<GLfloat>(l.z), 0.0f};
}

// The face must be GL_FRONT or GL_BACK; GL does not accept GL_FRONT_AND_BACK in this query.
GLfloat shininess(GLenum face) {
    GLfloat s = 0;
    glGetMaterialfv(face, GL_SHININESS, &s);
    return s;
}

// One window for the whole process, as the program has; every test starts
// from the state the program starts with and a fresh first reshape.
class ViewerGL : public ::testing::Test {
  protected:
    // GoogleTest calls this once per suite, and the derived parameterised fixtures are suites of
    // their own. The static flag spans them all, so glutInit runs only once in a process.
    static void SetUpTestSuite() {
        static bool windowOpen = false;
        if (windowOpen) return;
        int argc = 1;
        char name[] = "viewer_gl_tests";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
        glutInitWindowSize(1000, 700);
        glutCreateWindow(argv[0]);
        windowOpen = true;
    }

    // The globals are reset before reshape because the tests expect reshape to load the initial
    // view from them, with the eye at distance 5.
    void SetUp() override {
        viewDistance = 5.0;
        dragMode = 0;
        lastMouseX = 0;
        lastMouseY = 0;
        std::memset(keyToggles, 0, sizeof keyToggles);
        viewFrame = OrbitFrame();
        reshape(1000, 700);
    }

    Matrix modelview() const { return currentMatrix(GL_MODELVIEW_MATRIX); }
};

TEST_F(ViewerGL, FirstReshapeLoadsGluPerspectiveAndTheInitialLookAt) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 1000);
    EXPECT_EQ(viewport[3], 700);

    // Read before gluProjection is called, since that helper sets GL_MODELVIEW itself and would
    // hide a wrong mode.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_TRUE(sameBits(currentMatrix(GL_PROJECTION_MATRIX), gluProjection(1000.0 / 700.0)));
    EXPECT_TRUE(sameBits(modelview(), gluView({0, 0, 5}, {0, 1, 0})));
}

struct WindowSize {
    int width, height;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter in failure
// messages.
void PrintTo(const WindowSize& s, std::ostream* os) { *os << s.width << " by " << s.height; }

class ViewerReshape : public ViewerGL, public ::testing::WithParamInterface<WindowSize> {};

// The aspect is a double division: a zero height gives an infinite or NaN
// aspect that is handed on as it is.
TEST_P(ViewerReshape, ProjectionIsGluPerspectiveOfTheDoubleAspect) {
    const auto [width, height] = GetParam();
    reshape(width, height);
    // Both operands are converted first, as an integer division by a zero height would be
    // undefined. Here 1000 by 0 gives infinity and 0 by 0 gives NaN.
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    EXPECT_TRUE(sameBits(currentMatrix(GL_PROJECTION_MATRIX), gluProjection(aspect)));
    EXPECT_TRUE(sameBits(modelview(), gluView({0, 0, 5}, {0, 1, 0})));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], width);
    EXPECT_EQ(viewport[3], height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewerReshape,
                         ::testing::Values(WindowSize{640, 480}, WindowSize{3, 7},
                                           WindowSize{1000, 0}, WindowSize{0, 0}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique within the suite, hence forms such as 640x480.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_F(ViewerGL, LightMaterialAndEnablesAfterUpdateView) {
    // Exact equality holds because the initial view only translates, so the eye-space direction
    // equals the world one. The vector's length is sqrt(1.1), about 1.0488, which gives 0.1 /
    // 1.0488 = 0.09535 for x.
    EXPECT_EQ(lightPosition(GL_LIGHT0), expectedLightDirection());
    EXPECT_NEAR(lightPosition(GL_LIGHT0)[0], 0.0953463f, 1e-7);
    EXPECT_NEAR(lightPosition(GL_LIGHT0)[1], 0.9534626f, 1e-7);
    EXPECT_NEAR(lightPosition(GL_LIGHT0)[2], -0.2860388f, 1e-7);

    for (GLenum face : {GL_FRONT, GL_BACK}) {
        EXPECT_EQ(shininess(face), 50.0f);
        Float4 specular;
        glGetMaterialfv(face, GL_SPECULAR, specular.data());
        EXPECT_EQ(specular, (Float4{1, 1, 1, 0}));
    }
    for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL, GL_NORMALIZE})
        EXPECT_TRUE(glIsEnabled(cap)) << cap;
    // Light 1 serves as scratch space for worldLightInEyeSpace, so it has to stay switched off to
    // leave the picture unaffected.
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    GLint face = 0, parameter = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &parameter);
    EXPECT_EQ(face, GL_FRONT_AND_BACK);
    EXPECT_EQ(parameter, GL_AMBIENT_AND_DIFFUSE);
}

// No display call comes between the key press and the query, so keyboard itself has to reload the
// material.
TEST_F(ViewerGL, ToggleSSwitchesShininessAtOnce) {
    keyboard('s', 0, 0);
    EXPECT_EQ(shininess(GL_FRONT), 100.0f);
    EXPECT_EQ(shininess(GL_BACK), 100.0f);
    keyboard('s', 0, 0);
    EXPECT_EQ(shininess(GL_FRONT), 50.0f);
}

// The part of the GL state that the toggle tests compare after a display call.
struct FrameState {
    bool depthTest;
    GLint shadeModel;
    Float4 clearColour;
};

FrameState frameState() {
    FrameState s{};
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_SHADE_MODEL, &s.shadeModel);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour.data());
    return s;
}

// Holds the whole expected state, not just the changed field, so a toggle that also disturbs
// another setting fails.
struct ToggleCase {
    unsigned char key;
    FrameState whileOn;
};

void PrintTo(const ToggleCase& c, std::ostream* os) { *os << "key '" << c.key << "'"; }

class ViewerToggle : public ViewerGL, public ::testing::WithParamInterface<ToggleCase> {};

// The toggle is checked only after display, once with the key on and once with it off again. The
// 'Q' case expects the defaults both times, showing that an upper-case letter does not act as a
// quit key.
TEST_P(ViewerToggle, DisplayAppliesTheToggleAndRestoresTheDefaultWhenOff) {
    const FrameState defaults{true, GL_SMOOTH, {0, 0, 0, 0}};
    const ToggleCase& c = GetParam();

    keyboard(c.key, 0, 0);
    display();
    const FrameState on = frameState();
    EXPECT_EQ(on.depthTest, c.whileOn.depthTest);
    EXPECT_EQ(on.shadeModel, c.whileOn.shadeModel);
    EXPECT_EQ(on.clearColour, c.whileOn.clearColour);

    keyboard(c.key, 0, 0);
    display();
    const FrameState off = frameState();
    EXPECT_EQ(off.depthTest, defaults.depthTest);
    EXPECT_EQ(off.shadeModel, defaults.shadeModel);
    EXPECT_EQ(off.clearColour, defaults.clearColour);

    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerToggle,
                         ::testing::Values(ToggleCase{'z', {false, GL_SMOOTH, {0, 0, 0, 0}}},
                                           ToggleCase{'f', {true, GL_FLAT, {0, 0, 0, 0}}},
                                           ToggleCase{'b', {true, GL_SMOOTH, {1, 0, 0, 0}}},
                                           ToggleCase{'Q', {true, GL_SMOOTH, {0, 0, 0, 0}}}),
                         [](const auto& info) {
                             return std::string("key_") + static_cast<char>(info.param.key);
                         });

// Reads one pixel near the lower left corner, where GL's window coordinates start. The tests
// expect the clear colour there, not a sphere.
std::array<GLubyte, 3> backBufferCorner() {
    std::array<GLubyte, 3> rgb{};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(2, 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// With s on the frame stays in the back buffer, where it can be read.
TEST_F(ViewerGL, ToggleEStopsClearingBetweenFrames) {
    keyboard('s', 0, 0);
    // Paints the back buffer blue by hand. With e on, blue must survive display although b asks
    // for a red background; once e is off, b is still on and the same pixel turns red.
    glClearColor(0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    keyboard('e', 0, 0);
    keyboard('b', 0, 0);
    display();
    EXPECT_EQ(backBufferCorner(), (std::array<GLubyte, 3>{0, 0, 255}));

    keyboard('e', 0, 0);
    display();
    EXPECT_EQ(backBufferCorner(), (std::array<GLubyte, 3>{255, 0, 0}));
}

struct ZoomKey {
    unsigned char key;
    double factor;
};

void PrintTo(const ZoomKey& k, std::ostream* os) {
    *os << "key '" << k.key << "', factor " << k.factor;
}

class ViewerZoomKey : public ViewerGL, public ::testing::WithParamInterface<ZoomKey> {};

TEST_P(ViewerZoomKey, ScalesTheDistanceAndReloadsTheView) {
    const auto [key, factor] = GetParam();
    keyboard(key, 0, 0);
    keyboard(key, 0, 0);
    // Multiplied in the same order as two key presses, since the comparison is bitwise. For '+'
    // the distance goes 5, 4.7, 4.418.
    const double expected = 5.0 * factor * factor;
    EXPECT_TRUE(sameBits(viewDistance, expected)) << viewDistance;
    EXPECT_TRUE(sameBits(modelview(), gluView({0, 0, expected}, {0, 1, 0})));
    // Zoom keys must not also leave a mark in the toggle table.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(keyToggles[k], 0) << k;
}

// The characters themselves are not allowed in test names, so the byte value is used: '+' becomes
// byte43.
INSTANTIATE_TEST_SUITE_P(Keys, ViewerZoomKey,
                         ::testing::Values(ZoomKey{'+', 0.94}, ZoomKey{'=', 0.94},
                                           ZoomKey{'-', 1.05}, ZoomKey{'_', 1.05}),
                         [](const auto& info) { return "byte" + std::to_string(info.param.key); });

// One press each way gives 0.94 * 1.05 = 0.987, so the distance ends at 4.935 rather than 5.
TEST_F(ViewerGL, ZoomKeysAreNotReciprocal) {
    keyboard('+', 0, 0);
    keyboard('-', 0, 0);
    EXPECT_TRUE(sameBits(viewDistance, 5.0 * 0.94 * 1.05));
    EXPECT_NEAR(viewDistance / 5.0, 0.987, 1e-15);
}

TEST_F(ViewerGL, EveryOtherByteFlipsItsOwnToggleOnly) {
    const std::array<int, 4> zoomKeys = {'+', '=', '-', '_'};
    for (int key = 0; key < 256; ++key) {
        // These keys end the process, which would stop the whole test run; they are covered by the
        // exit test.
        if (key == 27 || key == 'q' || key == 'x') continue;
        const bool bound = std::find(zoomKeys.begin(), zoomKeys.end(), key) != zoomKeys.end();
        keyboard(static_cast<unsigned char>(key), 0, 0);
        // Scans the whole table after each press, so a write to a neighbouring entry is caught as
        // well.
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(keyToggles[k], k == key && !bound ? 1 : 0) << "key " << key << " entry " << k;
        keyboard(static_cast<unsigned char>(key), 0, 0);
        ASSERT_EQ(keyToggles[key], 0) << key;
    }
    // Any nonzero entry counts as on and goes to 0. Flipping the lowest bit would turn 7 into 6,
    // and subtracting from 1 would give -6.
    keyToggles[200] = 7;
    keyboard(200, 0, 0);
    EXPECT_EQ(keyToggles[200], 0);
}

using ViewerQuit = ViewerGL;

// Each child process runs the program afresh with its own window, so the
// parent's X connection is never shared with a process that exits.
TEST_F(ViewerQuit, EscQAndXExitWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any error output, so only the exit status is tested.
    for (unsigned char key : {27, int{'q'}, int{'x'}})
        EXPECT_EXIT(keyboard(key, 0, 0), ::testing::ExitedWithCode(0), "") << int{key};
}

struct Motion {
    int x, y;
};

TEST_F(ViewerGL, LeftDragTurnsTheFrameExactlyAsTheSameRotateCalls) {
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 100);
    EXPECT_EQ(dragMode, 1);
    // Covers a repeated position, which is a zero step, and coordinates outside the window, which
    // occur when a drag leaves it.
    const Motion path[] = {{130, 90}, {130, 90}, {80, 150}, {-20, 400}, {600, -30}};
    OrbitFrame expected;
    int lastX = 100, lastY = 100;
    for (const Motion& m : path) {
        motion(m.x, m.y);
        // Rotations are applied step by step, since one combined turn would give a different
        // frame. The first step, 30 right and 10 up, becomes rotate(0.15, 0.05). Negating the
        // integer difference keeps a zero step at 0.0 instead of -0.0.
        expected.rotate(0.005 * (m.x - lastX), 0.005 * -(m.y - lastY));
        lastX = m.x;
        lastY = m.y;
    }
    mouse(GLUT_LEFT_BUTTON, GLUT_UP, 600, -30);
    EXPECT_EQ(dragMode, 0);

    EXPECT_TRUE(sameBits(viewFrame.right(), expected.right()));
    EXPECT_TRUE(sameBits(viewFrame.up(), expected.up()));
    EXPECT_TRUE(sameBits(viewFrame.back(), expected.back()));
    EXPECT_TRUE(sameBits(viewDistance, 5.0));

    const Vec3 eye = Vec3(0, 0, 0) + 5.0 * expected.back();
    EXPECT_TRUE(sameBits(modelview(), gluView(eye, expected.up())));
    // The light stays fixed in the world while the eye orbits.
    EXPECT_EQ(lightPosition(GL_LIGHT0), worldLightInEyeSpace(expectedLightDirection()));
}

// A press during a drag takes over with its own mode and position; any
// release ends the drag, even with another button still held.
TEST_F(ViewerGL, TheLastButtonEventDecidesWhatADragDoes) {
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 10, 20);
    EXPECT_EQ(dragMode, 2);
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 50, 60);
    EXPECT_EQ(dragMode, 1);
    motion(70, 60);
    OrbitFrame expected;
    // The 20 pixels run from the left press at x = 50. Measured from the earlier right press at x
    // = 10, the step would be 60.
    expected.rotate(0.005 * 20, 0.0);
    EXPECT_TRUE(sameBits(viewFrame.back(), expected.back()));
    EXPECT_TRUE(sameBits(viewDistance, 5.0));

    mouse(GLUT_RIGHT_BUTTON, GLUT_UP, 30, 40);
    EXPECT_EQ(dragMode, 0);
    // With no drag active, motion still records the position but leaves distance and frame alone.
    motion(300, 500);
    EXPECT_EQ(lastMouseX, 300);
    EXPECT_EQ(lastMouseY, 500);
    EXPECT_TRUE(sameBits(viewDistance, 5.0));
    EXPECT_TRUE(sameBits(viewFrame.back(), expected.back()));
}

struct ZoomStep {
    int button;
    int dy;
};

void PrintTo(const ZoomStep& z, std::ostream* os) {
    *os << "button " << z.button << ", dy " << z.dy;
}

class ViewerZoomDrag : public ViewerGL, public ::testing::WithParamInterface<ZoomStep> {};

// Every button but the left one zooms by 1 percent per pixel, downward farther.
TEST_P(ViewerZoomDrag, FollowsTheLinearLawForStepsUpTo99PixelsUpward) {
    const auto [button, dy] = GetParam();
    mouse(button, GLUT_DOWN, 500, 300);
    EXPECT_EQ(dragMode, 2);
    // The 17 pixels sideways must not influence the zoom.
    motion(517, 300 + dy);
    // Written in this order to match the viewer's rounding. A step of 37 gives 1.37 * 5 = 6.85,
    // 400 gives 25, and -99 gives about 0.05.
    const double expected = (dy * 0.01 + 1) * 5.0;
    EXPECT_TRUE(sameBits(viewDistance, expected)) << viewDistance << " vs " << expected;
    EXPECT_TRUE(sameBits(modelview(), gluView({0, 0, expected}, {0, 1, 0})));
}

INSTANTIATE_TEST_SUITE_P(Steps, ViewerZoomDrag,
                         ::testing::Values(ZoomStep{GLUT_RIGHT_BUTTON, 0},
                                           ZoomStep{GLUT_RIGHT_BUTTON, 37},
                                           ZoomStep{GLUT_MIDDLE_BUTTON, 400}, ZoomStep{7, -50},
                                           ZoomStep{GLUT_RIGHT_BUTTON, -99}),
                         [](const auto& info) {
                             // A minus sign is not allowed in a test name, so the direction is
                             // spelled out; a zero step counts as down.
                             const int dy = info.param.dy;
                             return "button" + std::to_string(info.param.button) +
                                    (dy < 0 ? "_up" : "_down") + std::to_string(dy < 0 ? -dy : dy);
                         });

class ViewerSteepZoom : public ViewerGL, public ::testing::WithParamInterface<int> {};

// A fast upward step would otherwise put the eye on the target (100 pixels)
// or through it (more): it zooms in as far as a 99-pixel step instead.
TEST_P(ViewerSteepZoom, NeverShrinksTheDistanceByMoreThanA99PixelStep) {
    const int dy = GetParam();
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 500, 600);
    motion(500, 600 + dy);
    const double steepest = (-99 * 0.01 + 1) * 5.0;
    EXPECT_TRUE(sameBits(viewDistance, steepest)) << viewDistance;
    EXPECT_GT(viewDistance, 0.0);
    EXPECT_NEAR(viewDistance, 0.05, 1e-15);

    // The user can zoom back out, by drag and by key.
    motion(500, 600 + dy + 50);
    // The step is measured from the real last position, not from where a 99-pixel step would have
    // ended. After dy = -400 the mouse goes from y = 200 to 250, so the distance grows by half,
    // from 0.05 to 0.075.
    EXPECT_TRUE(sameBits(viewDistance, (50 * 0.01 + 1) * steepest));
    mouse(GLUT_RIGHT_BUTTON, GLUT_UP, 500, 600 + dy + 50);
    keyboard('-', 0, 0);
    EXPECT_TRUE(sameBits(viewDistance, (50 * 0.01 + 1) * steepest * 1.05));
    EXPECT_TRUE(sameBits(modelview(), gluView({0, 0, viewDistance}, {0, 1, 0})));
}

INSTANTIATE_TEST_SUITE_P(Steps, ViewerSteepZoom, ::testing::Values(-100, -101, -400, -100000),
                         [](const auto& info) { return "up" + std::to_string(-info.param); });

// Needs no window, so it does not use the fixture. The title is argv[0] with its path kept; the
// fallback covers a zero count, a null first entry and a null array.
TEST(ViewerTitle, IsTheProgramNameOrOrbitviewWhenThereIsNone) {
    char name[] = "/usr/bin/some-view";
    char* withName[] = {name, nullptr};
    char* empty[] = {nullptr};
    EXPECT_STREQ(windowTitle(1, withName), name);
    EXPECT_STREQ(windowTitle(0, empty), "orbitview");
    EXPECT_STREQ(windowTitle(1, empty), "orbitview");
    EXPECT_STREQ(windowTitle(0, nullptr), "orbitview");
}

}  // namespace
}  // namespace orbitview
