#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"

namespace orbitview::test {
namespace {

// The real program, started with an argv[0] of its own and showing its first
// frame: the red sphere in the middle of a black window.
class ViewerEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        argv0 = "orbitview-" + currentTestName();
        viewer = std::make_unique<RunningViewer>(argv0);
        ASSERT_TRUE(viewer->hasWindow()) << "no window titled " << argv0 << " appeared";
        first = viewer->waitFor(
            [](const Screenshot& s) { return isBlackBackground(s) && isRed(s.at(500, 350)); });
        ASSERT_FALSE(first.empty()) << "the first frame did not appear";
    }

    std::string argv0;
    std::unique_ptr<RunningViewer> viewer;
    Screenshot first;
};

TEST_F(ViewerEndToEnd, FirstFrameShowsBothSpheresLitFromAbove) {
    int width = 0, height = 0;
    viewer->size(width, height);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 700);
    EXPECT_EQ(viewer->title(), argv0);

    const Blob red = redBlob(first);
    const Blob green = greenBlob(first);
    EXPECT_NEAR(red.x, 499.5, 2.0);
    EXPECT_NEAR(red.y, 349.5, 2.0);
    // A sphere of radius 1 seen from 5 under a 70 degree field of view.
    const double radius = std::tan(std::asin(0.2)) / std::tan(35.0 * M_PI / 180.0) * 350.0;
    EXPECT_NEAR(std::sqrt(red.count / M_PI), radius, 0.03 * radius);
    ASSERT_GT(green.count, 0);
    EXPECT_GT(green.x, red.x + radius);
    EXPECT_NEAR(green.y, red.y, 2.0);
    EXPECT_GT(first.at(500, 350 - 80).r, first.at(500, 350 + 80).r + 40);
}

struct ToggleCase {
    const char* keysym;
    bool (*whileOn)(const Screenshot& on, const Screenshot& off);
};

void PrintTo(const ToggleCase& c, std::ostream* os) { *os << "key " << c.keysym; }

// Counts the colours that the red sphere shows along its vertical diameter.
std::size_t shadesAcrossRedSphere(const Screenshot& s) {
    std::set<int> shades;
    for (int y = 260; y < 440; ++y) shades.insert(s.at(500, y).r);
    return shades.size();
}

const ToggleCase toggleCases[] = {
    {"b", [](const Screenshot& on, const Screenshot&) { return isRedBackground(on); }},
    {"f",
     [](const Screenshot& on, const Screenshot& off) {
         return isBlackBackground(on) && shadesAcrossRedSphere(on) < shadesAcrossRedSphere(off);
     }},
    {"z",
     [](const Screenshot& on, const Screenshot& off) {
         return isBlackBackground(on) && std::abs(redBlob(on).x - redBlob(off).x) < 1.0 &&
                std::abs(greenBlob(on).x - greenBlob(off).x) < 1.0;
     }},
};

class ViewerToggleKey : public ViewerEndToEnd, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ViewerToggleKey, ChangesThePictureAndASecondPressRestoresIt) {
    ASSERT_TRUE(viewer->key(GetParam().keysym));
    const Screenshot on = viewer->waitForChangeFrom(first);
    ASSERT_FALSE(on.empty()) << "the picture did not change";
    EXPECT_TRUE(GetParam().whileOn(on, first));
    ASSERT_TRUE(viewer->key(GetParam().keysym));
    EXPECT_FALSE(viewer->waitForSame(first).empty()) << "the first picture did not come back";
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerToggleKey, ::testing::ValuesIn(toggleCases),
                         [](const auto& info) { return std::string(info.param.keysym); });

// While s is on, frames are drawn but never swapped to the screen. The viewer
// handles its input in order and destroys its window last, so every swap it
// made after s would have been reported by then, however slow it was.
TEST_F(ViewerEndToEnd, ToggleSDrawsNothingIntoTheWindow) {
    ASSERT_TRUE(viewer->watchDrawing());
    ASSERT_TRUE(viewer->key("b"));
    ASSERT_FALSE(viewer->waitFor(isRedBackground).empty());
    const long beforeS = viewer->drawingReports();
    ASSERT_GT(beforeS, 0) << "a swap was not reported as drawing";

    ASSERT_TRUE(viewer->xdotool({"key", "s", "b", "f", "z", "q"}));
    ASSERT_TRUE(viewer->waitForWindowDestroyed());
    EXPECT_EQ(viewer->drawingReports(), beforeS);
    EXPECT_EQ(viewer->waitForExit(), 0);
}

// Switching s off again shows what was drawn meanwhile.
TEST_F(ViewerEndToEnd, ToggleSOffShowsTheFramesDrawnWhileItWasOn) {
    ASSERT_TRUE(viewer->xdotool({"key", "s", "b", "s"}));
    EXPECT_FALSE(viewer->waitFor(isRedBackground).empty());
    ASSERT_TRUE(viewer->key("b"));
    EXPECT_FALSE(viewer->waitForSame(first).empty());
}

// While e is on nothing is cleared: the old picture stays under the new one,
// and the background colour of b is not used.
TEST_F(ViewerEndToEnd, ToggleELeavesTheEarlierFramesInPlace) {
    ASSERT_TRUE(viewer->key("e"));
    ASSERT_TRUE(viewer->key("b"));
    const Blob before = greenBlob(first);
    ASSERT_TRUE(viewer->drag(1, {{500, 350}, {530, 350}, {560, 350}, {590, 350}, {620, 350}}));
    const Screenshot trail = viewer->waitForChangeFrom(first);
    ASSERT_FALSE(trail.empty());
    EXPECT_TRUE(isBlackBackground(trail));
    EXPECT_TRUE(isGreen(trail.at(static_cast<int>(before.x), static_cast<int>(before.y))));
    long newGreen = 0;
    for (int y = 0; y < trail.height; ++y)
        for (int x = 0; x < trail.width; ++x)
            if (isGreen(trail.at(x, y)) && !isGreen(first.at(x, y))) ++newGreen;
    EXPECT_GT(newGreen, 100);

    ASSERT_TRUE(viewer->key("e"));
    const Screenshot cleared = viewer->waitFor(isRedBackground);
    ASSERT_FALSE(cleared.empty());
    EXPECT_LT(greenBlob(cleared).count, greenBlob(trail).count);
}

// A quarter turn puts the green sphere right behind the red one: hidden by
// the depth test, drawn over the red sphere without it.
TEST_F(ViewerEndToEnd, ToggleZDrawsTheGreenSphereOverTheRedOneInFront) {
    std::vector<std::pair<int, int>> quarterTurn;
    for (int x = 100; x <= 420; x += 40) quarterTurn.emplace_back(x, 350);
    ASSERT_TRUE(viewer->drag(1, quarterTurn));
    const Screenshot hidden = viewer->sync();
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(greenBlob(hidden).count, 0);

    ASSERT_TRUE(viewer->key("z"));
    const Screenshot over = viewer->waitForChangeFrom(hidden);
    ASSERT_FALSE(over.empty());
    const Blob green = greenBlob(over);
    EXPECT_GT(green.count, 1000);
    EXPECT_NEAR(green.x, 499.5, 20.0);
    EXPECT_NEAR(green.y, 349.5, 20.0);
    ASSERT_TRUE(viewer->key("z"));
    EXPECT_FALSE(viewer->waitForSame(hidden).empty());
}

TEST_F(ViewerEndToEnd, LeftDragTurnsTheSceneWithThePointer) {
    const Blob red = redBlob(first);
    const Blob green = greenBlob(first);
    ASSERT_TRUE(viewer->drag(1, {{500, 350}, {520, 350}, {540, 350}, {560, 350}}));
    const Screenshot turned = viewer->sync();
    ASSERT_FALSE(turned.empty());
    const Blob redAfter = redBlob(turned);
    const Blob greenAfter = greenBlob(turned);
    EXPECT_NEAR(redAfter.x, red.x, 2.0);
    EXPECT_NEAR(redAfter.y, red.y, 2.0);
    // The near side of the scene follows the pointer: the green sphere on
    // the right goes behind and toward the middle.
    EXPECT_LT(greenAfter.x, green.x - 10);
    EXPECT_LT(greenAfter.count, green.count);
}

TEST_F(ViewerEndToEnd, RightDragAndZoomKeysChangeTheRedSphereSize) {
    const long initial = redBlob(first).count;
    ASSERT_TRUE(viewer->drag(3, {{500, 300}, {500, 350}}));
    const long fartherByDrag = redBlob(viewer->sync()).count;
    EXPECT_LT(fartherByDrag, initial * 3 / 4);

    ASSERT_TRUE(viewer->drag(2, {{500, 350}, {500, 330}}));
    const long nearerByDrag = redBlob(viewer->sync()).count;
    EXPECT_GT(nearerByDrag, fartherByDrag);

    ASSERT_TRUE(viewer->xdotool({"key", "plus", "equal"}));
    const long nearerByKey = redBlob(viewer->sync()).count;
    EXPECT_GT(nearerByKey, nearerByDrag);

    ASSERT_TRUE(viewer->xdotool({"key", "minus", "underscore"}));
    const long fartherByKey = redBlob(viewer->sync()).count;
    EXPECT_LT(fartherByKey, nearerByKey);
}

// One fast upward zoom step brings the eye close to the target but never onto
// it or past it: the view can be zoomed back out to the same scene.
TEST_F(ViewerEndToEnd, SteepUpwardDragStopsShortOfTheTarget) {
    const Blob initialRed = redBlob(first);
    ASSERT_TRUE(viewer->drag(3, {{500, 650}, {500, 300}}));
    const Screenshot inside = viewer->waitForChangeFrom(first);
    ASSERT_FALSE(inside.empty());
    EXPECT_TRUE(isRed(inside.at(500, 350)));
    EXPECT_TRUE(isRed(inside.at(2, 2)));

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(viewer->drag(3, {{500, 100}, {500, 500}}));
    const Screenshot back = viewer->sync();
    ASSERT_FALSE(back.empty());
    const Blob red = redBlob(back);
    const Blob green = greenBlob(back);
    EXPECT_NEAR(red.x, initialRed.x, 2.0);
    EXPECT_LT(red.count, initialRed.count);
    EXPECT_GT(red.count, initialRed.count / 2);
    EXPECT_GT(green.x, red.x + 50);
}

class ViewerQuitKey : public ViewerEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(ViewerQuitKey, EndsTheProcessWithStatusZero) {
    ASSERT_TRUE(viewer->key(GetParam()));
    EXPECT_EQ(viewer->waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerQuitKey, ::testing::Values("q", "Escape", "x"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(ViewerEndToEnd, CapitalQAndXOnlyFlipToggles) {
    ASSERT_TRUE(viewer->xdotool({"key", "Q", "X"}));
    EXPECT_EQ(viewer->sync(), first);
    EXPECT_TRUE(viewer->running());
    ASSERT_TRUE(viewer->key("q"));
    EXPECT_EQ(viewer->waitForExit(), 0);
}

}  // namespace
}  // namespace orbitview::test
