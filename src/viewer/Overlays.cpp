/*
 * Keeps the filtered and coloured cloud that the viewer shows, and draws the keypoint and legend
 * overlays. overlayKey changes the choices and raises a version; prepareShown compares that with
 * the cached cloud's version and rebuilds on a difference, so it has to run before shownPoints,
 * shownColours or drawLegend read the cache. lookThroughPixels calls it itself, rasterises the
 * shown points through an image's camera and leaves its depth range where the legend reads it. The
 * macro stands before the GL header so that this declares later calls such as glWindowPos2i.
 */
#define GL_GLEXT_PROTOTYPES
#include <GL/glut.h>
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <orbitview/viewer/LensedCamera.h>
#include <orbitview/viewer/Overlays.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orbitview::viewer {

namespace {

constexpr std::uint8_t grey = 160;
constexpr GLubyte observedColour[3] = {0, 255, 120};
constexpr GLubyte unobservedColour[3] = {255, 60, 200};
constexpr GLubyte errorLineColour[3] = {255, 80, 40};
constexpr GLubyte textColour[3] = {235, 235, 235};
constexpr int barWidth = 128, barHeight = 8, margin = 4;

ColourBy nextColouring(ColourBy c) {
    switch (c) {
        case ColourBy::photo:
            return ColourBy::error;
        case ColourBy::error:
            return ColourBy::track;
        case ColourBy::track:
            return ColourBy::depth;
        case ColourBy::depth:
            break;
    }
    return ColourBy::photo;
}

bool hasTracks(const Scene& scene) { return scene.tracks.cover(scene.size()); }

// The eye of the orbit view, from which its depth colouring measures.
Vec3 orbitEye() { return viewTarget + viewDistance * viewFrame.back(); }

// The range has to come from the same quantity that colours the points, as in refreshShown. Photo
// colouring ignores it and reads three bytes from 3 * i, or gives grey if the scene has no
// colours.
Colour pointColour(const SceneViewer& v, std::size_t i, const ScaleRange& range) {
    const Scene& s = v.scene;
    switch (v.overlays.colourBy) {
        case ColourBy::error:
            return scaleColour(scalePosition(s.tracks.errors[i], range.low, range.high));
        case ColourBy::track:
            return scaleColour(scalePosition(s.tracks.length(i), range.low, range.high));
        case ColourBy::depth:
            return scaleColour(
                scalePosition((s.points()[i] - orbitEye()).length(), range.low, range.high));
        case ColourBy::photo:
            break;
    }
    if (s.rgb.empty()) return {grey, grey, grey};
    return {s.rgb[3 * i], s.rgb[3 * i + 1], s.rgb[3 * i + 2]};
}

// Works in three passes: the indices that pass the filter, the values that set the range, then
// positions and colours. The range has to be complete before the first colour is looked up in it.
void refreshShown(SceneViewer& v) {
    Overlays& o = v.overlays;
    Overlays::Shown& shown = o.shown;
    const Scene& s = v.scene;
    shown.version = o.version;
    shown.depthInputs = v.inputs;
    // With no filter and the file's colours, the scene's arrays serve as they are: nothing is
    // copied and index stays empty, so readers have to check own before using it.
    shown.own = !o.filter.any() && o.colourBy == ColourBy::photo;
    shown.xyz.clear();
    shown.rgb.clear();
    shown.index.clear();
    if (shown.own) {
        shown.count = s.size();
        return;
    }
    for (std::size_t i = 0; i < s.size(); ++i)
        if (passes(s, o.filter, i)) shown.index.push_back(static_cast<std::int64_t>(i));
    shown.count = shown.index.size();
    std::vector<double> values;
    values.reserve(shown.count);
    for (const std::int64_t i : shown.index) {
        const auto p = static_cast<std::size_t>(i);
        if (o.colourBy == ColourBy::error) values.push_back(s.tracks.errors[p]);
        if (o.colourBy == ColourBy::track) values.push_back(s.tracks.length(p));
        if (o.colourBy == ColourBy::depth) values.push_back((s.points()[p] - orbitEye()).length());
    }
    if (o.colourBy == ColourBy::error) shown.range = errorRange(values);
    if (o.colourBy == ColourBy::depth) shown.range = depthRange(values);
    if (o.colourBy == ColourBy::track) {
        std::vector<std::uint32_t> lengths(values.begin(), values.end());
        shown.range = trackRange(lengths);
    }
    shown.xyz.reserve(shown.count);
    shown.rgb.reserve(3 * shown.count);
    // Follows the order of index, so index[k], xyz[k] and the three bytes from rgb[3 * k] belong
    // to one point.
    for (const std::int64_t i : shown.index) {
        const auto p = static_cast<std::size_t>(i);
        shown.xyz.push_back(s.points()[p]);
        const Colour c = pointColour(v, p, shown.range);
        shown.rgb.insert(shown.rgb.end(), c.begin(), c.end());
    }
}

// Takes window pixels with y up from the bottom, past the current matrices. The raster position
// captures the current colour, so glColor has to come before this call.
void text(int x, int y, const std::string& line) {
    glWindowPos2i(x, y);
    for (const char c : line) glutBitmapCharacter(GLUT_BITMAP_8_BY_13, c);
}

std::string legendNumber(double value) {
    char out[32];
    std::snprintf(out, sizeof out, "%.3g", value);
    return out;
}

const char* colouringName(ColourBy c) {
    switch (c) {
        case ColourBy::error:
            return "error px";
        case ColourBy::track:
            return "track length";
        case ColourBy::depth:
            return "depth";
        case ColourBy::photo:
            break;
    }
    return "";
}

// The shown points' coordinates and their cloud indices, with a those that the image observes.
void lookThroughCloud(const SceneViewer& v, std::vector<Vec3>& xyz,
                      std::vector<std::int64_t>& index) {
    const Scene& s = v.scene;
    const Overlays::Shown& shown = v.overlays.shown;
    std::vector<bool> observed;
    if (v.overlays.onlyObserved) {
        // One flag per cloud point, so two keypoints of the same point do no harm. Negative
        // entries are keypoints without a point.
        observed.assign(s.size(), false);
        for (const std::int64_t p : s.images[v.selected].keypointPoints)
            if (p >= 0 && static_cast<std::size_t>(p) < s.size())
                observed[static_cast<std::size_t>(p)] = true;
    }
    for (std::size_t k = 0; k < shown.count; ++k) {
        const std::int64_t i = shown.own ? static_cast<std::int64_t>(k) : shown.index[k];
        // The flags are empty when onlyObserved is off, which lets each shown point through.
        if (!observed.empty() && !observed[static_cast<std::size_t>(i)]) continue;
        xyz.push_back(s.points()[static_cast<std::size_t>(i)]);
        index.push_back(i);
    }
}

}  // namespace

// The keys k, h and o return at once, as they change neither the points nor their colours. The
// other known keys leave the switch and raise the version, so that the next prepareShown rebuilds
// the cloud.
bool overlayKey(SceneViewer& v, unsigned char key) {
    Overlays& o = v.overlays;
    const std::uint64_t before = o.version;
    const bool tracks = hasTracks(v.scene);
    switch (key) {
        case 'k':
            o.keypoints = !o.keypoints;
            return true;
        case 'h':
            // Goes 1, 10, 100 and back to 1.
            o.magnification = o.magnification >= 100 ? 1 : 10 * o.magnification;
            return true;
        case 'o':
            o.orthographic = !o.orthographic;
            return true;
        case 'a':
            o.onlyObserved = !o.onlyObserved;
            break;
        case 'g':
            // Without tracks the step from photo lands on error and is moved on to depth, so the
            // cycle there is photo and depth alone.
            o.colourBy = nextColouring(o.colourBy);
            // Without tracks there is no error or track length to colour by.
            if (!tracks && (o.colourBy == ColourBy::error || o.colourBy == ColourBy::track))
                o.colourBy = ColourBy::depth;
            break;
        case 't':
            if (tracks) o.filter = lowerMinTrack(o.filter);
            break;
        case 'T':
            if (tracks) o.filter = raiseMinTrack(o.filter);
            break;
        case 'r':
            if (tracks) o.filter = lowerMaxError(o.filter);
            break;
        case 'R':
            if (tracks) o.filter = raiseMaxError(o.filter);
            break;
        default:
            return false;
    }
    if (o.version == before) ++o.version;
    return true;
}

// The cached version starts at the largest 64-bit value and the overlays' at 0, so the first call
// builds. Look-through takes depth from the image's camera, so a changed view does not force a
// rebuild there.
void prepareShown(SceneViewer& v) {
    const Overlays::Shown& shown = v.overlays.shown;
    const bool depthMoved = v.overlays.colourBy == ColourBy::depth && !v.lookingThrough &&
                            shown.depthInputs != v.inputs;
    if (shown.version != v.overlays.version || depthMoved) refreshShown(v);
}

// The span borrows the scene's or the cache's storage. A rebuild can reallocate the cache, so
// fetch the span again after each prepareShown.
std::span<const Vec3> shownPoints(const SceneViewer& v) {
    if (v.overlays.shown.own) return v.scene.points();
    return v.overlays.shown.xyz;
}

std::span<const std::uint8_t> shownColours(const SceneViewer& v) {
    if (v.overlays.shown.own) return v.scene.rgb;
    return v.overlays.shown.rgb;
}

bool anyOverlay(const SceneViewer& v) {
    const Overlays& o = v.overlays;
    return o.keypoints || o.onlyObserved || o.colourBy != ColourBy::photo || o.filter.any();
}

// Appends without clearing: two floats, three bytes and one index for each pixel that a point won.
// If the rasteriser reports failure, the three outputs stay as they were.
void lookThroughPixels(SceneViewer& v, const ImageRectangle& r, std::vector<float>& xy,
                       std::vector<std::uint8_t>& rgb, std::vector<std::int64_t>& indices) {
    prepareShown(v);
    const Scene& s = v.scene;
    const Overlays& o = v.overlays;
    const SceneImage& image = lookedThrough(v);
    const LensedCamera camera =
        lensedCamera(image.pose, image.intrinsics, r.scale, r.width, r.height);
    // An unfiltered cloud in the file's colours goes to the rasteriser directly. Otherwise a
    // compact copy does, and cloudIndex leads from its places back to the cloud.
    const bool plain = o.shown.own && !o.onlyObserved;
    std::vector<Vec3> subset;
    std::vector<std::int64_t> cloudIndex;
    if (!plain) lookThroughCloud(v, subset, cloudIndex);
    const std::span<const Vec3> points = plain ? s.points() : std::span<const Vec3>(subset);
    const std::size_t pixels = static_cast<std::size_t>(r.width) * r.height;
    std::vector<std::int64_t> index(pixels);
    std::vector<double> depth(o.colourBy == ColourBy::depth ? pixels : 0);
    RasterOptions options;
    options.threads = 2;
    options.depth = lookThroughDepth(camera);
    const bool drawn = std::visit(
        [&](const auto& c) {
            return rasterise(c, points, RasterImages{depth, index, {}}, options);
        },
        camera);
    if (!drawn) return;
    // The look-through colours by its own depth, that of the image's camera.
    ScaleRange depths;
    if (!depth.empty()) depths = depthRange(depth);
    // Stored for drawLegend, whose numbers have to match the colours drawn here. The other
    // colourings keep the range from refreshShown.
    v.overlays.shown.range = o.colourBy == ColourBy::depth ? depths : o.shown.range;
    for (std::int32_t y = 0; y < r.height; ++y)
        for (std::int32_t x = 0; x < r.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * r.width + x;
            const std::int64_t winner = index[at];
            if (winner < 0) continue;
            xy.push_back(static_cast<float>(r.x + x) + 0.5f);
            xy.push_back(static_cast<float>(r.y + y) + 0.5f);
            // The winner counts within the points given to rasterise: place 2 of a subset is cloud
            // point cloudIndex[2], not cloud point 2.
            const auto i = static_cast<std::size_t>(plain ? winner : cloudIndex[winner]);
            indices.push_back(static_cast<std::int64_t>(i));
            Colour c;
            if (o.colourBy == ColourBy::depth)
                c = scaleColour(scalePosition(depth[at], depths.low, depths.high));
            else
                c = pointColour(v, i, o.shown.range);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
}

void drawKeypoints(const SceneViewer& v, const ImageRectangle& r) {
    // The keypoints are where the image's own camera saw them: none between two images.
    if (!v.overlays.keypoints || v.pathView) return;
    const Scene& s = v.scene;
    const SceneImage& image = s.images[v.selected];
    // Without a scale the projections come out in the image's own pixels, like the keypoints, and
    // k scales both when drawing.
    const LensedCamera camera = lensedCamera(image.pose, image.intrinsics);
    const double k = r.scale, h = v.overlays.magnification;
    const std::size_t n = std::min(image.keypoints.size() / 2, image.keypointPoints.size());
    glLineWidth(1);
    glColor3ubv(errorLineColour);
    glBegin(GL_LINES);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t p = image.keypointPoints[i];
        if (p < 0 || static_cast<std::size_t>(p) >= s.size()) continue;
        const double x = image.keypoints[2 * i], y = image.keypoints[2 * i + 1];
        const ImagePoint q = std::visit(
            [&](const auto& c) { return c.project(s.points()[static_cast<std::size_t>(p)]); },
            camera);
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
        // The projection error is stretched h times from the keypoint. With r.x = 0, k = 2, x =
        // 100, q.x = 100.5 and h = 10, the line runs from 200 to 210, where the true error would
        // end at 201.
        glVertex2d(r.x + k * x, r.y + k * y);
        glVertex2d(r.x + k * (x + h * (q.x - x)), r.y + k * (y + h * (q.y - y)));
    }
    glEnd();
    // Each keypoint in the window pixel of its scaled image pixel, as the look-through
    // rasterises: pixel (floor(k x), floor(k y)) of the image rectangle, a square of three
    // pixels around it.
    glPointSize(3);
    glBegin(GL_POINTS);
    for (std::size_t i = 0; i < n; ++i) {
        // With k = 0.5 and x = 7.3 the scaled place is 3.65, so the dot goes to pixel 3, centre
        // 3.5.
        const double x = image.keypoints[2 * i], y = image.keypoints[2 * i + 1];
        const double px = std::floor(k * x), py = std::floor(k * y);
        // Negated, so that a NaN coordinate is skipped as well.
        if (!(px >= 0 && px < r.width && py >= 0 && py < r.height)) continue;
        glColor3ubv(image.keypointPoints[i] >= 0 ? observedColour : unobservedColour);
        glVertex2d(r.x + px + 0.5, r.y + py + 0.5);
    }
    glEnd();
}

bool legendShown(const SceneViewer& v, bool lookingThrough) {
    if (!hasTracks(v.scene) && v.overlays.colourBy == ColourBy::photo) return false;
    return !lookingThrough || anyOverlay(v);
}

// Replaces both matrices without saving them, so whatever is drawn next has to load its own. The
// attribute stack restores the enable flags, among them the depth test, but not the colour.
void drawLegend(const SceneViewer& v, bool lookingThrough) {
    if (!legendShown(v, lookingThrough)) return;
    const Overlays& o = v.overlays;
    // The window's pixels, from the top-left corner, whatever the view's matrices are.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, v.windowWidth, v.windowHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glColor3ubv(textColour);
    std::size_t total = v.scene.size(), shown = o.shown.count;
    text(margin, margin, shownLine(shown, total, o.filter));
    std::string second;
    if (o.keypoints && lookingThrough)
        second = "error lines x" + std::to_string(o.magnification) + "  ";
    if (o.colourBy != ColourBy::photo) {
        const int y = margin + 16;
        const std::string low = legendNumber(o.shown.range.low),
                          high = legendNumber(o.shown.range.high);
        text(margin, y, low);
        // Right-aligned to the bar at 8 pixels a character: "12.5" starts at 4 + 128 - 32 = 100.
        text(margin + barWidth - 8 * static_cast<int>(high.size()), y, high);
        second += colouringName(o.colourBy);
        glBegin(GL_LINES);
        for (int i = 0; i < barWidth; ++i) {
            // Dividing by barWidth - 1 gives the first column 0 and the last exactly 1.
            const Colour c = scaleColour(static_cast<double>(i) / (barWidth - 1));
            glColor3ub(c[0], c[1], c[2]);
            // The projection counts y down while text counts it up, hence the subtraction. With y
            // = 20 and a window height of 480, the bar runs from 446.5 to 438.5, just above the
            // baseline of the text beside it.
            glVertex2d(margin + i + 0.5, v.windowHeight - (y + 14) + 0.5);
            glVertex2d(margin + i + 0.5, v.windowHeight - (y + 14 + barHeight) + 0.5);
        }
        glEnd();
        glColor3ubv(textColour);
        text(margin + barWidth + 8, y + 14, second);
    } else if (!second.empty()) {
        text(margin, margin + 16, second);
    }
    glPopAttrib();
}

void orthographicProjection(const SceneViewer& v, double out[16]) {
    const Vec3 eye = orbitEye();
    Camera camera(eye, viewTarget, viewFrame.up());
    const double aspect = static_cast<double>(v.windowWidth) / v.windowHeight;
    // Turns the vertical angle into the horizontal one through the image plane: 60 degrees at
    // aspect 2 gives 2 * atan(2 * tan 30), about 98.2 degrees, not 120.
    const double half = orbitFieldOfViewDegrees / 2 * M_PI / 180;
    camera.setFieldOfView(v.windowWidth, v.windowHeight,
                          2 * std::atan(aspect * std::tan(half)) * 180 / M_PI);
    camera.makeOrthographic();
    // The floor keeps a positive extent when the box has no size, as with a single point.
    const double extent = std::max(v.box.diagonal(), 1e-12);
    const double far = viewDistance + 100 * extent, near = -far;
    camera.toGLProjection(out, 1, 2);
    // The parallel projection's depth is the same everywhere: depth along the view instead.
    const Vec3 forward = -1.0 * viewFrame.back();
    // Maps near to -1 and far to 1. As near is -far, a comes to 1 / far and b to 0: with far = 10,
    // a point 5 ahead of the eye gets 0.5, and points behind the eye stay in range down to -10.
    const double a = 2 / (far - near), b = -2 * near / (far - near) - 1;
    // Entries 2, 6, 10 and 14 are the z row of a column-major matrix. Subtracting the eye's own
    // share in the last one measures depth from the eye.
    out[2] = a * forward.x;
    out[6] = a * forward.y;
    out[10] = a * forward.z;
    out[14] = b - a * forward.dot(eye);
}

}  // namespace orbitview::viewer
