#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "RunningViewer.h"

namespace orbitview::test {
namespace {

constexpr int stormWindowWidth = 1000;
constexpr int stormWindowHeight = 700;

struct Key {
    std::string keysym;
    int byte;
};

// Every key byte that a keyboard can type, except the quit keys: control
// bytes, printable ASCII, Delete and the Latin-1 letters and signs.
std::vector<Key> typableKeys() {
    std::vector<Key> keys = {
        {"ctrl+space", 0}, {"ctrl+backslash", 28}, {"ctrl+bracketright", 29}, {"Delete", 127}};
    for (int c = 'a'; c <= 'z'; ++c)
        keys.push_back({"ctrl+" + std::string(1, char(c)), c - 'a' + 1});
    char hex[8];
    for (int byte = 0x20; byte <= 0xff; ++byte) {
        if (byte == 'q' || byte == 'x' || (byte > 0x7e && byte < 0xa1)) continue;
        std::snprintf(hex, sizeof hex, "0x%x", byte);
        keys.push_back({hex, byte});
    }
    return keys;
}

// A seeded sequence of keyboard and mouse events, cut into xdotool runs, that
// follows what the viewer does with them: the distance of the eye and the
// toggles that decide whether the background can be seen.
class Storm {
  public:
    Storm(unsigned seed, std::string window) : random_(seed), window_(std::move(window)) {}

    int events() const { return events_; }
    const std::vector<std::vector<std::string>>& runs() const { return runs_; }

    void generate(int atLeast, int perRun) {
        while (events_ < atLeast) {
            switch (pick(0, 9)) {
                case 0:
                case 1:
                case 2:
                case 3:
                    key();
                    break;
                case 4:
                    click();
                    break;
                case 5:
                    move();
                    break;
                case 6:
                case 7:
                    rotateDrag();
                    break;
                default:
                    zoomDrag();
                    break;
            }
            if (static_cast<int>(current_.size()) >= perRun) cut();
        }
        cut();
    }

    // Brings the eye back to a distance that shows the background, with the
    // toggles b, e and s off.
    void settle() {
        while (distance_ < 3) zoomStep(400);
        while (distance_ > 50) zoomStep(-50);
        for (int byte : {'b', 'e', 's'})
            if (toggles_[byte]) press({std::string(1, char(byte)), byte});
        cut();
    }

  private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    void add(std::initializer_list<std::string> command) {
        current_.insert(current_.end(), command);
        ++events_;
    }

    void cut() {
        if (current_.empty()) return;
        runs_.push_back(current_);
        current_.clear();
    }

    void press(const Key& k) {
        add({"key", "--delay", "0", k.keysym});
        if (k.byte == '+' || k.byte == '=')
            distance_ *= 0.94;
        else if (k.byte == '-' || k.byte == '_')
            distance_ *= 1.05;
        else
            toggles_[k.byte] ^= 1;
    }

    void key() {
        static const std::vector<Key> keys = typableKeys();
        const Key& k = keys[pick(0, static_cast<int>(keys.size()) - 1)];
        // The zoom keys are steered like the zoom drags.
        if ((k.byte == '+' || k.byte == '=') && distance_ < 3) return press({"minus", '-'});
        if ((k.byte == '-' || k.byte == '_') && distance_ > 50) return press({"plus", '+'});
        press(k);
    }

    void moveTo(int x, int y) {
        add({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
        x_ = x;
        y_ = y;
    }

    void click() {
        moveTo(pick(0, stormWindowWidth - 1), pick(0, stormWindowHeight - 1));
        add({"click", std::to_string(pick(1, 9))});
    }

    void move() { moveTo(pick(0, stormWindowWidth - 1), pick(0, stormWindowHeight - 1)); }

    void rotateDrag() {
        moveTo(pick(0, stormWindowWidth - 1), pick(0, stormWindowHeight - 1));
        add({"mousedown", "1"});
        for (int steps = pick(1, 6); steps > 0; --steps) {
            const int x = std::clamp(x_ + pick(-400, 400), 0, stormWindowWidth - 1);
            const int y = std::clamp(y_ + pick(-400, 400), 0, stormWindowHeight - 1);
            moveTo(x, y);
        }
        add({"mouseup", "1"});
    }

    // One zoom step of dy pixels from a press at a height that leaves room.
    void zoomStep(int dy) {
        const int top = std::max(0, -dy);
        moveTo(pick(0, stormWindowWidth - 1), pick(top, stormWindowHeight - 1 - std::max(0, dy)));
        const std::string button = std::to_string(pick(2, 3));
        add({"mousedown", button});
        moveTo(pick(0, stormWindowWidth - 1), y_ + dy);
        add({"mouseup", button});
        distance_ *= std::max(1 + 0.01 * dy, 0.01);
    }

    // Drags of up to 400 pixels a step; a far eye is brought back by fast
    // upward steps, each of which the viewer limits to a hundredth.
    void zoomDrag() {
        int dy = pick(-400, 400);
        if (distance_ < 3) dy = pick(10, 400);
        if (distance_ > 50) dy = pick(-400, -100);
        zoomStep(dy);
    }

    std::mt19937 random_;
    std::string window_;
    std::vector<std::vector<std::string>> runs_;
    std::vector<std::string> current_;
    int events_ = 0;
    int x_ = 0, y_ = 0;
    double distance_ = 5.0;
    int toggles_[256] = {};
};

TEST(ViewerInputStorm, StaysAliveAnsweringWithoutGrowingAndQuitsCleanly) {
    // A small quarantine keeps the resident size of a sanitized build meaningful.
    std::string asan = "ASAN_OPTIONS=quarantine_size_mb=8";
    if (const char* outer = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + outer;
    RunningViewer viewer("orbitview-input-storm", {asan});
    ASSERT_TRUE(viewer.hasWindow());
    ASSERT_FALSE(viewer.waitFor(isBlackBackground).empty());

    const unsigned seed = 20261215;
    Storm storm(seed, std::to_string(viewer.window()));
    storm.generate(2000, 200);
    storm.settle();
    std::printf("seed %u: %d events in %zu xdotool runs\n", seed, storm.events(),
                storm.runs().size());
    ASSERT_GE(storm.events(), 2000);

    std::vector<long> residentKiB;
    const auto measure = [&] {
        residentKiB.push_back(viewer.residentKiB());
        return residentKiB.back() > 0;
    };
    for (const auto& run : storm.runs()) {
        ASSERT_TRUE(viewer.xdotool(run));
        ASSERT_TRUE(viewer.running()) << "the viewer ended during the storm";
        ASSERT_TRUE(measure()) << "the viewer's resident size could not be read";
    }
    const Screenshot answered = viewer.sync();
    ASSERT_FALSE(answered.empty()) << "b no longer turns the background red and back";
    ASSERT_TRUE(measure()) << "the viewer's resident size could not be read";

    // Growth over the second half, after the caches have filled, stays small.
    const std::size_t half = residentKiB.size() / 2;
    const long firstHalfPeak = *std::max_element(residentKiB.begin(), residentKiB.begin() + half);
    std::printf("resident KiB:");
    for (long kib : residentKiB) std::printf(" %ld", kib);
    std::printf("\n");
    EXPECT_LE(residentKiB.back(), firstHalfPeak + 8 * 1024);

    ASSERT_TRUE(viewer.key("q"));
    EXPECT_EQ(viewer.waitForExit(), 0);
}

}  // namespace
}  // namespace orbitview::test
