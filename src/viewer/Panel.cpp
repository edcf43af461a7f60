/*
 * Describes the picked point or image in lines of text and marks it in the view. drawSelection
 * sets up a projection in window pixels with y down, which the drawing helpers rely on, then has
 * drawPanel print what panelLines returns and drawHighlight add the marks. Both orbit and
 * look-through end in the same coordinates, because onScreen converts from either view.
 * Observations and their errors are recomputed from the scene by trackOf on each call.
 */
#include <GL/glut.h>
#include <orbitview/viewer/LensedCamera.h>
#include <orbitview/viewer/SelectionPanel.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace orbitview::viewer {

namespace {

// Cuts the text to 511 characters instead of overrunning the buffer. The arguments go through C
// varargs, so each has to match its pattern exactly; strings need c_str().
std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// Each early return stops at the first thing the observation lacks: the image, then the keypoint,
// then a projection in front of the camera. The error is printed only when all three are there.
std::string observationLine(const Scene& scene, const Observation& o) {
    std::string line = format("  image %u", o.imageId);
    if (o.image < 0) return line + " (not loaded)";
    line += " " + scene.images[static_cast<std::size_t>(o.image)].name;
    if (!o.hasKeypoint) return line + format("  keypoint %u: not in the image", o.keypointIndex);
    line += format("  keypoint %u (%.3f, %.3f)", o.keypointIndex, o.keypointX, o.keypointY);
    if (!o.projected) return line + "  behind the camera";
    return line + format("  error %.4f px", o.error);
}

std::vector<std::string> pointLines(const SceneViewer& v, std::size_t point) {
    const Scene& s = v.scene;
    const Vec3 p = s.points()[point];
    std::vector<std::string> lines;
    lines.push_back(format("point %llu  at (%.6g, %.6g, %.6g)",
                           static_cast<unsigned long long>(pointId(s, point)), p.x, p.y, p.z));
    if (s.rgb.size() == 3 * s.size())
        lines.push_back(format("colour %d %d %d", s.rgb[3 * point], s.rgb[3 * point + 1],
                               s.rgb[3 * point + 2]));
    const std::vector<Observation> track = trackOf(s, point);
    // Errors are read only when there is one for each point.
    if (s.tracks.errors.size() == s.size()) {
        // Two errors stand side by side: the stored one, and the mean that trackOf's projections
        // give now. The mean is left out when no observation has both a keypoint and a projection.
        std::string line = format("error %.4f px (the file's), track length %zu",
                                  s.tracks.errors[point], track.size());
        if (const auto mean = meanError(track)) line += format(", mean here %.4f px", *mean);
        lines.push_back(line);
    }
    for (const Observation& o : track) lines.push_back(observationLine(s, o));
    return lines;
}

std::vector<std::string> imageLines(const SceneViewer& v, std::size_t index) {
    const SceneImage& image = v.scene.images[index];
    std::vector<std::string> lines;
    lines.push_back(format("image %u %s", image.id, image.name.c_str()));
    lines.push_back(format("camera %u %s %dx%d", image.cameraId, image.cameraModel.c_str(),
                           image.intrinsics.width, image.intrinsics.height));
    std::string params = "params";
    for (const double value : image.cameraParams) params += format(" %.6g", value);
    lines.push_back(params);
    // Negative entries are keypoints without a point, so they count as keypoints but not as
    // observations.
    const std::size_t observations = static_cast<std::size_t>(
        std::count_if(image.keypointPoints.begin(), image.keypointPoints.end(),
                      [](std::int64_t point) { return point >= 0; }));
    lines.push_back(format("%zu keypoints, %zu of them observations", image.keypointPoints.size(),
                           observations));
    return lines;
}

// The window pixel (from the top-left) of a world point in the view shown.
std::optional<std::array<double, 2>> onScreen(const SceneViewer& v, bool orbit, const Vec3& p) {
    if (orbit) {
        const auto w = toWindow(v.orbitView, p);
        if (!w) return std::nullopt;
        // toWindow counts y up from the bottom, the panel's projection down from the top: in a
        // window 480 high, 100 becomes 380.
        return std::array<double, 2>{w->x, v.windowHeight - w->y};
    }
    const SceneImage& image = lookedThrough(v);
    const ImageRectangle r = imageRectangle(image.intrinsics.width, image.intrinsics.height,
                                            v.windowWidth, v.windowHeight);
    // The camera is scaled to the rectangle, so its projections are already in window pixels and
    // need only the rectangle's offset.
    const LensedCamera camera =
        lensedCamera(image.pose, image.intrinsics, r.scale, r.width, r.height);
    const ImagePoint q = std::visit([&](const auto& c) { return c.project(p); }, camera);
    // Written with a negation, so that a NaN depth is rejected along with points behind the
    // camera. Places outside the image rectangle give nothing, even if they are inside the window.
    if (!(q.depth > 0) || q.x < 0 || q.y < 0 || q.x > r.width || q.y > r.height)
        return std::nullopt;
    return std::array<double, 2>{r.x + q.x, r.y + q.y};
}

void ring(const std::array<double, 2>& at, double half) {
    glBegin(GL_LINE_LOOP);
    glVertex2d(at[0] - half, at[1] - half);
    glVertex2d(at[0] + half, at[1] - half);
    glVertex2d(at[0] + half, at[1] + half);
    glVertex2d(at[0] - half, at[1] + half);
    glEnd();
}

void cross(const std::array<double, 2>& at, double half) {
    glBegin(GL_LINES);
    glVertex2d(at[0] - half, at[1]);
    glVertex2d(at[0] + half, at[1]);
    glVertex2d(at[0], at[1] - half);
    glVertex2d(at[0], at[1] + half);
    glEnd();
}

// In look-through of an image observing the picked point: its keypoints for the point in
// green, a line from each to the point's projection.
void drawTrackKeypoints(const SceneViewer& v, std::size_t point) {
    const SceneImage& image = v.scene.images[static_cast<std::size_t>(v.selected)];
    const ImageRectangle r = imageRectangle(image.intrinsics.width, image.intrinsics.height,
                                            v.windowWidth, v.windowHeight);
    const auto projection = onScreen(v, false, v.scene.points()[point]);
    for (const Observation& o : trackOf(v.scene, point)) {
        // One image can occur more than once in a track, so the loop goes on after a match and
        // marks each keypoint.
        if (o.image != v.selected || !o.hasKeypoint) continue;
        const std::array<double, 2> at{r.x + o.keypointX * r.scale, r.y + o.keypointY * r.scale};
        glColor3ub(0, 255, 0);
        cross(at, 6);
        // The cross is drawn even when the point projects outside the picture; only the line needs
        // both ends.
        if (projection) {
            glBegin(GL_LINES);
            glVertex2d(at[0], at[1]);
            glVertex2d((*projection)[0], (*projection)[1]);
            glEnd();
        }
    }
}

void drawHighlight(const SceneViewer& v, bool orbit) {
    const Scene& s = v.scene;
    glLineWidth(1);
    if (v.picked.kind == Selection::Kind::point) {
        const std::size_t point = v.picked.index;
        if (const auto at = onScreen(v, orbit, s.points()[point])) {
            glColor3ub(255, 0, 255);
            ring(*at, 5.5);
        }
        // Along a path the view is not the selected image's, so its keypoints would not fit the
        // picture.
        if (!orbit && !v.pathView) drawTrackKeypoints(v, point);
        // The earlier point gets its ring even when the new one is out of view; the line between
        // them needs both on screen.
        if (v.measuring && v.previousPoint) {
            const auto a = onScreen(v, orbit, s.points()[*v.previousPoint]);
            const auto b = onScreen(v, orbit, s.points()[point]);
            glColor3ub(0, 255, 255);
            if (a) ring(*a, 5.5);
            if (a && b) {
                glBegin(GL_LINES);
                glVertex2d((*a)[0], (*a)[1]);
                glVertex2d((*b)[0], (*b)[1]);
                glEnd();
            }
        }
    }
    if (v.picked.kind == Selection::Kind::image && !orbit &&
        static_cast<int>(v.picked.index) == v.selected) {
        const SceneImage& image = s.images[v.picked.index];
        const ImageRectangle r = imageRectangle(image.intrinsics.width, image.intrinsics.height,
                                                v.windowWidth, v.windowHeight);
        glColor3ub(255, 220, 0);
        glLineWidth(3);
        glBegin(GL_LINE_LOOP);
        // Half the line width of 3 inwards, so that the frame covers pixels 0 to 3 of the
        // rectangle and does not spill outside it.
        glVertex2d(r.x + 1.5, r.y + 1.5);
        glVertex2d(r.x + r.width - 1.5, r.y + 1.5);
        glVertex2d(r.x + r.width - 1.5, r.y + r.height - 1.5);
        glVertex2d(r.x + 1.5, r.y + r.height - 1.5);
        glEnd();
        glLineWidth(1);
    }
}

// charWidth matches the 8 by 13 bitmap font, and lineHeight leaves two pixels between rows.
constexpr int lineHeight = 15, charWidth = 8, margin = 6;

void drawPanel(const SceneViewer& v, bool orbit) {
    std::vector<std::string> lines = panelLines(v);
    if (lines.empty()) return;
    // Above the legend in the bottom-left corner, where there is one.
    const int below = legendShown(v, !orbit) ? legendHeight : 0;
    // At least one line, however low the window. With a height of 480 and the legend's 48 rows,
    // (480 - 48 - 12) / 15 gives 28. Of 40 lines, 27 then stay and the last row says 13 more.
    const std::size_t fits =
        static_cast<std::size_t>(std::max(1, (v.windowHeight - below - 2 * margin) / lineHeight));
    if (lines.size() > fits) {
        const std::size_t more = lines.size() - (fits - 1);
        lines.resize(fits - 1);
        lines.push_back(format("  ... %zu more", more));
    }
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const int width = static_cast<int>(longest) * charWidth + 2 * margin;
    const int height = static_cast<int>(lines.size()) * lineHeight + margin;
    glColor3ub(0, 0, 0);
    glRecti(0, 0, width, height);
    // Set before the raster positions below, which capture the current colour for the characters
    // that follow.
    glColor3ub(255, 255, 255);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // In the panel's projection, y down from the top: the baseline of line i.
        glRasterPos2i(margin, static_cast<int>(i + 1) * lineHeight - 2);
        for (const char c : lines[i]) glutBitmapCharacter(GLUT_BITMAP_8_BY_13, c);
    }
}

}  // namespace

// The result is empty when nothing is picked or the index lies past the scene's end, and drawPanel
// then draws no box. The distance comes last, so in a low window it is among the first lines to be
// cut.
std::vector<std::string> panelLines(const SceneViewer& v) {
    std::vector<std::string> lines;
    if (v.picked.kind == Selection::Kind::point && v.picked.index < v.scene.size())
        lines = pointLines(v, v.picked.index);
    if (v.picked.kind == Selection::Kind::image && v.picked.index < v.scene.images.size())
        lines = imageLines(v, v.picked.index);
    if (v.measuring && v.previousPoint && v.picked.kind == Selection::Kind::point) {
        const Vec3 a = v.scene.points()[*v.previousPoint], b = v.scene.points()[v.picked.index];
        lines.push_back(format("distance to point %llu: %.6g (model units)",
                               static_cast<unsigned long long>(pointId(v.scene, *v.previousPoint)),
                               (b - a).length()));
    }
    return lines;
}

void drawSelection(const SceneViewer& v, bool orbit) {
    // Returns before any GL state is touched.
    if (v.picked.kind == Selection::Kind::none) return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, v.windowWidth, v.windowHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Only the matrices are put back at the end: the depth test stays off for whatever is drawn
    // next.
    glDisable(GL_DEPTH_TEST);
    // The marks over the panel, which must not hide what it describes.
    drawPanel(v, orbit);
    drawHighlight(v, orbit);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

}  // namespace orbitview::viewer
