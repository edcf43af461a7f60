// The frames the viewer draws, checked against what we can work out without
// it: where the pixel camera puts each sphere, the colours the fixed-function
// lighting equation gives, and the frames of a separate minimal program that
// draws the same scene.
#include <gtest/gtest.h>
#include <orbitview/geometry/OrbitFrame.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CurrentTestName.h"
#include "ExpectedScene.h"
#include "RunningViewer.h"

namespace orbitview::test {
namespace {

using Path = std::vector<std::pair<int, int>>;

// Scripted input, one motion event per drag, and the view it must leave.
struct Script {
    const char* name;
    std::vector<std::pair<int, Path>> drags;  // button, pointer path
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

// The view after the drags, worked out as the viewer's state arithmetic is
// defined: a left drag tilts the frame by 0.005 per pixel, any other button
// scales the distance by 1 plus 0.01 per pixel downward.
SceneView viewAfter(const Script& script) {
    OrbitFrame frame;
    double distance = 5.0;
    for (const auto& [button, path] : script.drags) {
        for (std::size_t i = 1; i < path.size(); ++i) {
            const int dx = path[i].first - path[i - 1].first;
            const int dy = path[i].second - path[i - 1].second;
            if (button == 1)
                frame.rotate(0.005 * dx, 0.005 * -dy);
            else
                distance = (dy * 0.01 + 1) * distance;
        }
    }
    return {Vec3(0, 0, 0) + distance * frame.back(), frame.up()};
}

const Script scripts[] = {
    {"FirstFrame", {}},
    // The eye swings up and to the right, and comes nearer.
    {"AfterOrbitAndZoom", {{1, {{500, 350}, {440, 450}}}, {3, {{500, 400}, {500, 375}}}}},
};

// A drawn frame: until its first buffer swap a mapped window is only black,
// and a slow start can hold it so for several polls in a row.
bool showsBothSpheres(const Screenshot& s) {
    return isBlackBackground(s) && redBlob(s).count > 0 && greenBlob(s).count > 0;
}

// The viewer's window after the script, once every input has been handled.
Screenshot viewerFrame(const Script& script) {
    RunningViewer viewer("orbitview-" + currentTestName());
    if (!viewer.hasWindow() || viewer.waitFor(showsBothSpheres).empty()) return {};
    for (const auto& [button, path] : script.drags)
        if (!viewer.drag(button, path)) return {};
    return viewer.sync();
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The minimal program's window, showing the scene from the same view.
Screenshot minimalFrame(const SceneView& view) {
    const std::string argv0 = "minimal-" + currentTestName();
    RunningViewer minimal(ORBITVIEW_MINIMAL,
                          {argv0, number(view.eye.x), number(view.eye.y), number(view.eye.z),
                           number(view.up.x), number(view.up.y), number(view.up.z)},
                          {});
    if (!minimal.hasWindow()) return {};
    return minimal.waitFor(showsBothSpheres);
}

int channel(const Rgb& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; }

class ViewerDrawnScene : public ::testing::TestWithParam<Script> {};

TEST_P(ViewerDrawnScene, PutsEachSphereWhereTheCameraSees) {
    const SceneView view = viewAfter(GetParam());
    const Screenshot shot = viewerFrame(GetParam());
    ASSERT_FALSE(shot.empty()) << "the viewer did not show the scripted frame";
    const ExpectedImage expected = expectedImage(view);

    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s == 0 ? "red sphere" : "green sphere");
        const Blob seen = s == 0 ? redBlob(shot) : greenBlob(shot);
        Blob cast;
        for (int y = 0; y < windowHeight; ++y)
            for (int x = 0; x < windowWidth; ++x)
                if (expected.at(x, y).sphere == s) {
                    ++cast.count;
                    cast.x += x;
                    cast.y += y;
                }
        ASSERT_GT(cast.count, 0);
        cast.x /= static_cast<double>(cast.count);
        cast.y /= static_cast<double>(cast.count);
        // Off the axis, perspective moves the outline's middle a little away
        // from the image of the centre; the outline itself is where the rays
        // through the pixel centres meet the sphere.
        const ImagePoint centre = expected.camera.project(scene[s].centre);
        EXPECT_NEAR(seen.x + 0.5, centre.x, 2.0);
        EXPECT_NEAR(seen.y + 0.5, centre.y, 2.0);
        EXPECT_NEAR(seen.x, cast.x, 0.5);
        EXPECT_NEAR(seen.y, cast.y, 0.5);
        EXPECT_NEAR(std::sqrt(seen.count / M_PI), std::sqrt(cast.count / M_PI), 0.5);
    }
}

TEST_P(ViewerDrawnScene, ShowsTheColoursOfTheLightingEquation) {
    const SceneView view = viewAfter(GetParam());
    const Screenshot shot = viewerFrame(GetParam());
    ASSERT_FALSE(shot.empty()) << "the viewer did not show the scripted frame";
    const ExpectedImage expected = expectedImage(view);

    long checked = 0, wrong = 0;
    long ambientOnly[2] = {}, saturated[2] = {};
    std::string examples;
    double highlight[2][3] = {}, predicted[2][3] = {};
    for (int y = 0; y < windowHeight; ++y) {
        for (int x = 0; x < windowWidth; ++x) {
            const ExpectedPixel& e = expected.at(x, y);
            if (e.nearEdge) continue;
            const Rgb seen = shot.at(x, y);
            for (int c = 0; c < 3; ++c) {
                if (!e.pinned[c]) continue;
                ++checked;
                if (std::fabs(channel(seen, c) - e.level[c]) > 2.0) {
                    if (++wrong <= 5)
                        examples += " (" + std::to_string(x) + ", " + std::to_string(y) +
                                    ") channel " + std::to_string(c) + " is " +
                                    std::to_string(channel(seen, c)) + " not " +
                                    std::to_string(e.level[c]) + ";";
                }
            }
            if (e.sphere < 0) continue;
            // The sphere's own colour channel: red is 0, green 1.
            const int own = e.sphere;
            ambientOnly[e.sphere] += e.pinned[own] && e.level[own] == 0.2 * 255;
            saturated[e.sphere] += e.pinned[own] && e.level[own] == 255;
            // Blue is in neither sphere's colour: only the highlight adds it.
            const double weights[2] = {static_cast<double>(seen.b), e.level[2]};
            double* sums[2] = {highlight[e.sphere], predicted[e.sphere]};
            for (int k = 0; k < 2; ++k) {
                sums[k][0] += weights[k] * x;
                sums[k][1] += weights[k] * y;
                sums[k][2] += weights[k];
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << checked << " channels:" << examples;
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s == 0 ? "red sphere" : "green sphere");
        // The checks reach both the unlit side and the saturated lit side.
        EXPECT_GT(ambientOnly[s], 100);
        EXPECT_GT(saturated[s], 0);
        // The highlight sits where the light puts it.
        ASSERT_GT(highlight[s][2], 0);
        ASSERT_GT(predicted[s][2], 0);
        EXPECT_NEAR(highlight[s][0] / highlight[s][2], predicted[s][0] / predicted[s][2], 2.0);
        EXPECT_NEAR(highlight[s][1] / highlight[s][2], predicted[s][1] / predicted[s][2], 2.0);
    }
}

// How the spheres are cut into facets is no equation's business: the minimal
// program, which draws the same scene with its own code, is the reference.
TEST_P(ViewerDrawnScene, IsTheMinimalProgramsFramePixelForPixel) {
    const Screenshot reference = minimalFrame(viewAfter(GetParam()));
    ASSERT_FALSE(reference.empty()) << "the minimal program did not show its frame";
    const Screenshot shot = viewerFrame(GetParam());
    ASSERT_FALSE(shot.empty()) << "the viewer did not show the scripted frame";
    ASSERT_EQ(shot.width, reference.width);
    ASSERT_EQ(shot.height, reference.height);
    long differing = 0;
    std::string examples;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!(shot.at(x, y) == reference.at(x, y)) && ++differing <= 5)
                examples += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    EXPECT_EQ(differing, 0) << "pixels differ, for example at" << examples;
}

INSTANTIATE_TEST_SUITE_P(Views, ViewerDrawnScene, ::testing::ValuesIn(scripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::test
