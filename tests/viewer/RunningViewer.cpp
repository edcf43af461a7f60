/*
 * Runs a viewer as a child process for the tests and watches it from outside, through the X
 * server, xdotool and /proc. Construction spawns the program and polls until a window titled with
 * its argv[0] is shown. Input then goes out through xdotool, and results come back as captures,
 * which waitFor takes until two in a row agree. Damage and destroy events are counted by
 * readEvents once watchDrawing has asked for them. The viewer process is reaped in running(),
 * which keeps the status that waitForExit reports. A free function runs a program without DISPLAY
 * and collects its stderr.
 */
#include "RunningViewer.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace orbitview::test {

namespace {

constexpr milliseconds pollInterval(40);

// A window that vanishes mid-request (the viewer ended) must not end the test.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The pointers lead into the given strings, which must outlive the result and stay unmodified; the
// closing null ends the list as exec expects.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Depth-first search below parent, because a window manager may put the window inside a frame of
// its own. Returns 0 when nothing matches.
Window findWindowNamed(Display* display, Window parent, const std::string& name) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title != nullptr) {
            XWindowAttributes attributes;
            // A window with the right title that is not yet viewable is passed over, so the
            // constructor keeps polling until its pixels can be read.
            if (name == title && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(title);
        }
        if (found == 0) found = findWindowNamed(display, children[i], name);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The position of the mask's lowest set bit: 0xff00 gives 8. A zero mask gives 0 instead of
// looping for ever.
int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

RunningViewer::RunningViewer(const std::string& argv0, const std::vector<std::string>& extraEnv)
    : RunningViewer(ORBITVIEW_BINARY, {argv0}, extraEnv) {}

RunningViewer::RunningViewer(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& extraEnv) {
    // Xlib's default handler ends the process. The handler belongs to the whole process, not to
    // this display.
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr || args.empty()) return;

    std::vector<std::string> argStrings = args;
    // The extra variables come before the inherited ones, so a lookup from the front, like glibc's
    // getenv, finds them first.
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> argv = cStrings(argStrings);
    std::vector<char*> envp = cStrings(env);
    // posix_spawn returns an error number and may leave the pid unspecified, so it is set back to
    // -1 for running() to report no process.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
        return;
    }
    const auto deadline = Clock::now() + milliseconds(30000);
    // Asking running() each time ends the wait early when the program quits without showing a
    // window.
    while (window_ == 0 && Clock::now() < deadline && running()) {
        window_ = findWindowNamed(display_, DefaultRootWindow(display_), args[0]);
        if (window_ == 0) std::this_thread::sleep_for(pollInterval);
    }
    if (window_ != 0) {
        // With no window manager the window is placed at (-1, -1), partly off
        // the screen, where its pixels cannot be read.
        xdotool({"windowmove", "--sync", std::to_string(window_), "0", "0"});
        // Keys go to the window under the pointer and to the focus.
        xdotool({"mousemove", "--window", std::to_string(window_), "500", "350"});
        xdotool({"windowfocus", std::to_string(window_)});
    }
}

RunningViewer::~RunningViewer() {
    // A process already reaped is not signalled, since its pid may have been reused. After the
    // kill, waitForExit collects the child so that no zombie stays.
    if (running()) {
        kill(pid_, SIGKILL);
        waitForExit(milliseconds(10000));
    }
    if (display_ != nullptr) XCloseDisplay(display_);
}

std::string RunningViewer::title() const {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display_, window_, &name) && name != nullptr) {
        out = name;
        XFree(name);
    }
    return out;
}

void RunningViewer::size(int& width, int& height) const {
    // Zeroed so that a failed request reads as 0 by 0, which capture() turns into an empty
    // screenshot.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    width = attributes.width;
    height = attributes.height;
}

Screenshot RunningViewer::capture() const {
    Screenshot shot;
    int width = 0, height = 0;
    size(width, height);
    if (width <= 0 || height <= 0) return shot;
    XImage* image = XGetImage(display_, window_, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    // The masks tell where each channel sits in a pixel value. With 0xff0000, 0xff00 and 0xff the
    // shifts are 16, 8 and 0, and 0x46a0ff becomes 70, 160, 255.
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
              bs = shiftOf(image->blue_mask);
    shot.width = width;
    shot.height = height;
    shot.rgb.resize(3 * static_cast<std::size_t>(width) * height);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.rgb[i++] = static_cast<std::uint8_t>((p & image->red_mask) >> rs);
            shot.rgb[i++] = static_cast<std::uint8_t>((p & image->green_mask) >> gs);
            shot.rgb[i++] = static_cast<std::uint8_t>((p & image->blue_mask) >> bs);
        }
    }
    XDestroyImage(image);
    return shot;
}

Screenshot RunningViewer::waitFor(const std::function<bool(const Screenshot&)>& done,
                                  milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    Screenshot previous;
    while (Clock::now() < deadline) {
        Screenshot shot = capture();
        // The empty check comes first because predicates index pixels. As previous starts empty,
        // at least two captures are needed, one poll interval apart.
        if (!shot.empty() && done(shot) && shot == previous) return shot;
        previous = std::move(shot);
        std::this_thread::sleep_for(pollInterval);
    }
    return {};
}

// An input that leaves the picture as it was runs into the timeout and gives an empty screenshot.
Screenshot RunningViewer::waitForChangeFrom(const Screenshot& before) const {
    return waitFor([&](const Screenshot& s) { return !(s == before); });
}

Screenshot RunningViewer::waitForSame(const Screenshot& expected) const {
    return waitFor([&](const Screenshot& s) { return s == expected; });
}

Screenshot RunningViewer::sync() const {
    key("b");
    // Red must be seen before the second press: the background is black before the first one too,
    // so waiting for black alone could accept an old picture.
    if (waitFor(isRedBackground).empty()) return {};
    key("b");
    return waitFor(isBlackBackground);
}

// Returns once xdotool has ended, which means the input was sent, not that the viewer has handled
// it.
bool RunningViewer::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = cStrings(all);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunningViewer::key(const std::string& keysym) const { return xdotool({"key", keysym}); }

// Builds one xdotool command for the whole gesture. Button 1 along (10, 20), (30, 40) gives:
// mousemove to 10 20, mousedown 1, mousemove to 30 40, mouseup 1.
bool RunningViewer::drag(int button, const std::vector<std::pair<int, int>>& path) const {
    const std::string w = std::to_string(window_);
    std::vector<std::string> args;
    for (std::size_t i = 0; i < path.size(); ++i) {
        for (const std::string& a : {std::string("mousemove"), std::string("--window"), w,
                                     std::to_string(path[i].first), std::to_string(path[i].second)})
            args.push_back(a);
        if (i == 0) args.insert(args.end(), {"mousedown", std::to_string(button)});
    }
    args.insert(args.end(), {"mouseup", std::to_string(button)});
    return xdotool(args);
}

bool RunningViewer::watchDrawing() {
    int errorBase = 0;
    if (!XDamageQueryExtension(display_, &damageEventBase_, &errorBase)) return false;
    // Selects the DestroyNotify event that waitForWindowDestroyed depends on; without this call it
    // can only time out.
    XSelectInput(display_, window_, StructureNotifyMask);
    // Raw rectangles report each drawing operation, with no need to clear the accumulated damage
    // in between.
    XDamageCreate(display_, window_, XDamageReportRawRectangles);
    XSync(display_, False);
    return true;
}

void RunningViewer::readEvents() {
    // The round trip brings in the events the server has already sent, and XPending then keeps
    // XNextEvent from blocking.
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == damageEventBase_ + XDamageNotify &&
            reinterpret_cast<XDamageNotifyEvent&>(event).drawable == window_)
            ++drawingReports_;
        if (event.type == DestroyNotify && event.xdestroywindow.window == window_)
            windowDestroyed_ = true;
    }
}

// The total is never reset, so a caller measures a span by subtracting an earlier value.
long RunningViewer::drawingReports() {
    readEvents();
    return drawingReports_;
}

bool RunningViewer::waitForWindowDestroyed(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Events are read before every check, so even a zero timeout notices a window that is already
    // gone.
    for (readEvents(); !windowDestroyed_ && Clock::now() < deadline; readEvents())
        std::this_thread::sleep_for(pollInterval);
    return windowDestroyed_;
}

bool RunningViewer::running() {
    if (pid_ <= 0 || reaped_) return false;
    // A child can be waited for only once, so the status is stored here and reaped_ stops later
    // calls from waiting on the pid again.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

int RunningViewer::waitForExit(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(pollInterval);
    // reaped_ is tested first because status_ starts at 0, which would otherwise read as a normal
    // exit with status 0.
    if (!reaped_ || !WIFEXITED(status_)) return -1;
    return WEXITSTATUS(status_);
}

// For a line "VmRSS:    5120 kB", skipping the 6 characters of the label lets strtol pass the
// blanks and stop at the unit, giving 5120.
long RunningViewer::residentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The light and the specular colour are white, so the highlight adds the same
// amount to every channel: a lit red surface has equal green and blue.
bool isRed(const Rgb& c) { return c.r >= 16 && c.r > c.g && c.g == c.b; }
// The strict comparison leaves out greys: (40, 120, 40) is green, (200, 200, 200) is not.
bool isGreen(const Rgb& c) { return c.g >= 16 && c.g > c.r && c.r == c.b; }

// The four corners show the background unless the eye is inside a sphere.
static bool cornersAre(const Screenshot& s, const Rgb& colour) {
    // Samples lie 2 pixels in from the edges: in a 1000 by 700 picture at x 2 and 997, y 2 and
    // 697.
    return s.at(2, 2) == colour && s.at(s.width - 3, 2) == colour &&
           s.at(2, s.height - 3) == colour && s.at(s.width - 3, s.height - 3) == colour;
}
bool isBlackBackground(const Screenshot& s) { return cornersAre(s, {0, 0, 0}); }
bool isRedBackground(const Screenshot& s) { return cornersAre(s, {255, 0, 0}); }

// x and y hold sums until the division: members at (10, 4), (12, 4) and (14, 7) give 36 / 3 = 12
// and 15 / 3 = 5. With no member the centroid stays (0, 0), so check count first.
static Blob blob(const Screenshot& s, bool (*member)(const Rgb&)) {
    Blob b;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (member(s.at(x, y))) {
                ++b.count;
                b.x += x;
                b.y += y;
            }
    if (b.count > 0) {
        b.x /= static_cast<double>(b.count);
        b.y /= static_cast<double>(b.count);
    }
    return b;
}
Blob redBlob(const Screenshot& s) { return blob(s, isRed); }
Blob greenBlob(const Screenshot& s) { return blob(s, isGreen); }

// The most address space the viewer is given to load a bad file in: a load that allocates
// what a file claims, or reads a file that never ends, runs out of it. The sanitizers' shadow
// memory needs far more, so there the viewer has no limit and its allocator returns null
// (std::bad_alloc) where it would have ended the process.
#if defined(__SANITIZE_ADDRESS__)
const std::vector<std::string> limited = {};
#else
// The first argument after the script becomes $0, here the binary, and the rest become $@. exec
// replaces the shell, so the status collected is the program's own.
const std::vector<std::string> limited = {"/bin/sh", "-c",
                                          "ulimit -v 3000000 && exec \"$0\" \"$@\""};
#endif

Outcome runWithoutDisplay(const std::string& binary, const std::vector<std::string>& args) {
    // The prefix decides what is spawned: all[0] is the shell under the limit, or the binary
    // itself when the prefix is empty.
    std::vector<std::string> all = limited;
    all.push_back(binary);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    std::string asan = "ASAN_OPTIONS=allocator_may_return_null=1";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view variable = *e;
        // Inherited options are joined to the one set above, after a colon, so that the child gets
        // a single ASAN_OPTIONS; 13 is the length of the prefix.
        if (variable.rfind("ASAN_OPTIONS=", 0) == 0)
            asan.append(":").append(variable.substr(13));
        else if (variable.rfind("DISPLAY=", 0) != 0)
            envp.push_back(*e);
    }
    // Taken only after the loop, because appending may move the string's buffer.
    envp.push_back(asan.data());
    envp.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never report the end.
    // After a failed spawn no writer is left and the loop ends at once.
    close(pipeEnds[1]);
    Outcome out;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) out.stderrText.append(buffer, got);
    close(pipeEnds[0]);
    if (spawned != 0) return out;
    int status = 0;
    // Waiting comes after reading: a child that fills the pipe would block on its write and never
    // exit.
    waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace orbitview::test
