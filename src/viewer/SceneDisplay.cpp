#define GL_GLEXT_PROTOTYPES
#include <GL/glut.h>
#include <orbitview/viewer/LensedCamera.h>
#include <orbitview/viewer/SceneCache.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/SelectionPanel.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orbitview::viewer {

namespace {

constexpr GLubyte grey = 160;

void clearFrame() {
    // updateView turns lighting on, which would change the points' plain colours, so it goes off
    // again for each frame. The defaults come before the toggles, so switching a toggle off brings
    // its default back.
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (toggleOn('z')) glDisable(GL_DEPTH_TEST);
    if (toggleOn('b')) glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    if (!toggleOn('e')) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Points [first, first + count) of the shown cloud, or those its thinned subset names, from the
// shown arrays (with nothing filtered and the file's colours, the scene's own: the doubles the
// look-through rasterises, and the colours; the viewer then keeps no other copy). In parts, each
// finished before the next is given: the software renderer otherwise queues the work of the whole
// cloud and keeps the memory it took. A part of 2^20 points bounds that memory to about 60 MiB,
// whatever the cloud's size, and draws a third faster than one of 2^18 and twice as fast as one of
// 2^14 (llvmpipe's threads wait less often for the next part).
constexpr std::size_t part = 1 << 20;

void pointArrays(const SceneViewer& v) {
    glPointSize(v.pointSize);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_DOUBLE, 0, shownPoints(v).data());
    if (!shownColours(v).empty()) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, shownColours(v).data());
    } else {
        glColor3ub(grey, grey, grey);
    }
}

void endPointArrays() {
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void drawPoints(const SceneViewer& v, std::size_t first, std::size_t count) {
    if (count == 0) return;
    pointArrays(v);
    for (std::size_t begin = first; begin < first + count; begin += part) {
        glDrawArrays(GL_POINTS, static_cast<GLint>(begin),
                     static_cast<GLsizei>(std::min(part, first + count - begin)));
        glFinish();
    }
    endPointArrays();
}

// The thinned subset of the shown cloud: made again only when the number of points shown
// changes, the one thing it depends on.
const std::vector<std::uint32_t>& thinnedShown(SceneViewer& v) {
    const std::size_t n = v.overlays.shown.count;
    if (v.thinnedCount != n) {
        v.thinned = thinnedCloud(n, thinnedAbove);
        v.thinnedCount = n;
    }
    return v.thinned;
}

void drawThinnedPoints(SceneViewer& v) {
    const std::vector<std::uint32_t>& subset = thinnedShown(v);
    if (subset.empty()) return drawPoints(v, 0, v.overlays.shown.count);
    pointArrays(v);
    for (std::size_t begin = 0; begin < subset.size(); begin += part) {
        glDrawElements(GL_POINTS, static_cast<GLsizei>(std::min(part, subset.size() - begin)),
                       GL_UNSIGNED_INT, subset.data() + begin);
        glFinish();
    }
    endPointArrays();
}

void vertex(const Vec3& p) { glVertex3d(p.x, p.y, p.z); }

// A pyramid from the eye to the image rectangle, a roof over the top edge, and the corners.
void drawFrustum(const Frustum& f) {
    const auto& c = f.corners;
    glBegin(GL_LINES);
    for (int i = 0; i < 4; ++i) {
        vertex(f.eye);
        vertex(c[i]);
        vertex(c[i]);
        vertex(c[(i + 1) % 4]);
    }
    // Corners 0 and 1 are the top edge and corner 3 is below corner 0, so the roof's peak stands
    // half an image height above the edge.
    const Vec3 topMiddle = 0.5 * (c[0] + c[1]);
    const Vec3 roof = topMiddle + 0.5 * (c[0] - c[3]);
    vertex(c[0]);
    vertex(roof);
    vertex(roof);
    vertex(c[1]);
    glEnd();
    glBegin(GL_POINTS);
    for (const Vec3& corner : c) vertex(corner);
    glEnd();
}

// The vertices of every frustum's lines, frustumVertices a frustum in drawFrustum's order, and
// of its corners, four a frustum: made once, so that a thousand frusta are four calls a frame,
// not thousands.
constexpr std::size_t frustumVertices = 20;

void makeFrustumArrays(SceneViewer& v) {
    if (v.frustumLines.size() == frustumVertices * v.frusta.size()) return;
    v.frustumLines.clear();
    v.frustumCorners.clear();
    for (const Frustum& f : v.frusta) {
        const auto& c = f.corners;
        for (int i = 0; i < 4; ++i)
            v.frustumLines.insert(v.frustumLines.end(), {f.eye, c[i], c[i], c[(i + 1) % 4]});
        const Vec3 topMiddle = 0.5 * (c[0] + c[1]);
        const Vec3 roof = topMiddle + 0.5 * (c[0] - c[3]);
        v.frustumLines.insert(v.frustumLines.end(), {c[0], roof, roof, c[1]});
        v.frustumCorners.insert(v.frustumCorners.end(), c.begin(), c.end());
    }
}

// Frusta [first, first + count) from the arrays: their lines, then their corners.
void drawFrustumArrays(const SceneViewer& v, std::size_t first, std::size_t count) {
    if (count == 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_DOUBLE, 0, v.frustumLines.data());
    glDrawArrays(GL_LINES, static_cast<GLint>(frustumVertices * first),
                 static_cast<GLsizei>(frustumVertices * count));
    glVertexPointer(3, GL_DOUBLE, 0, v.frustumCorners.data());
    glDrawArrays(GL_POINTS, static_cast<GLint>(4 * first), static_cast<GLsizei>(4 * count));
    glDisableClientState(GL_VERTEX_ARRAY);
}

void drawFrusta(SceneViewer& v) {
    if (v.frusta.size() != v.scene.images.size()) return;
    makeFrustumArrays(v);
    glPointSize(3);
    glColor3ub(70, 160, 255);
    glLineWidth(1);
    const std::size_t n = v.frusta.size();
    const std::size_t selected =
        v.selected >= 0 ? std::min(static_cast<std::size_t>(v.selected), n) : n;
    drawFrustumArrays(v, 0, selected);
    if (selected < n) drawFrustumArrays(v, selected + 1, n - selected - 1);
    if (v.selected >= 0 && v.selected < static_cast<int>(v.frusta.size())) {
        glColor3ub(255, 220, 0);
        glLineWidth(3);
        drawFrustum(v.frusta[static_cast<std::size_t>(v.selected)]);
        glLineWidth(1);
    }
}

void orbitMatrices(const SceneViewer& v) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (v.overlays.orthographic) {
        double projection[16];
        orthographicProjection(v, projection);
        glLoadMatrixd(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    } else {
        const double extent = std::max(v.box.diagonal(), 1e-12);
        gluPerspective(orbitFieldOfViewDegrees,
                       static_cast<double>(v.windowWidth) / static_cast<double>(v.windowHeight),
                       viewDistance / 1000, viewDistance + 100 * extent);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const Vec3 eye = viewTarget + viewDistance * viewFrame.back();
        const Vec3& up = viewFrame.up();
        gluLookAt(eye.x, eye.y, eye.z, viewTarget.x, viewTarget.y, viewTarget.z, up.x, up.y, up.z);
    }
    // Clicks are matched against the view as drawn, perspective or parallel.
    rememberOrbitView(sceneViewer());
}

void drawCloud(SceneViewer& v) {
    if (orbitRasterised(v) && drawRasterisedCloud(shownPoints(v), shownColours(v), v.windowWidth,
                                                  v.windowHeight, v.raster))
        return;
    if (dragMode != 0)
        drawThinnedPoints(v);
    else
        drawPoints(v, 0, v.overlays.shown.count);
}

void drawOrbit(SceneViewer& v) {
    prepareShown(v);
    orbitMatrices(v);
    drawCloud(v);
    if (v.showFrusta) drawFrusta(v);
    drawLegend(v, false);
}

void swap() {
    if (!toggleOn('s')) glutSwapBuffers();
}

// A cloud too large for one frame, at rest: after an input, the thinned cloud at once; then
// the whole cloud into the back buffer, pointsPerFrame points a frame, shown when complete.
// Input is handled between the frames; any input starts again from the thinned cloud.
void drawLargeCloudAtRest(SceneViewer& v) {
    SceneViewer::FullDraw& full = v.full;
    prepareShown(v);
    const std::size_t n = v.overlays.shown.count;
    if (full.shown != v.inputs) {
        clearFrame();
        orbitMatrices(v);
        drawThinnedPoints(v);
        if (v.showFrusta) drawFrusta(v);
        drawLegend(v, false);
        drawSelection(v, true);
        swap();
        full.shown = v.inputs;
        full.next = 0;
        glutPostRedisplay();
        return;
    }
    if (full.next >= n) full.next = 0;  // the same view again: drawn whole again
    if (full.next == 0) clearFrame();
    orbitMatrices(v);
    const std::size_t count = std::min(pointsPerFrame, n - full.next);
    drawPoints(v, full.next, count);
    full.next += count;
    if (full.next < n) {
        glutPostRedisplay();
        return;
    }
    if (v.showFrusta) drawFrusta(v);
    drawLegend(v, false);
    drawSelection(v, true);
    swap();
}

// The winning point of every pixel of the image rectangle, at the pixel's centre.
void prepareLookThrough(SceneViewer& v) {
    SceneViewer::LookThrough& look = v.look;
    if (look.image == v.selected && look.view == v.pathViews && look.windowWidth == v.windowWidth &&
        look.windowHeight == v.windowHeight && look.overlays == v.overlays.version)
        return;
    look.overlays = v.overlays.version;
    const bool newImage = look.image != v.selected || look.view != v.pathViews;
    look.image = v.selected;
    look.view = v.pathViews;
    look.windowWidth = v.windowWidth;
    look.windowHeight = v.windowHeight;
    look.xy.clear();
    look.rgb.clear();
    look.indices.clear();
    const SceneImage& image = lookedThrough(v);
    const ImageRectangle r = imageRectangle(image.intrinsics.width, image.intrinsics.height,
                                            v.windowWidth, v.windowHeight);
    lookThroughPixels(v, r, look.xy, look.rgb, look.indices);
    if (newImage) {
        look.photo.reset();
        if (!image.photo.empty() && std::filesystem::exists(image.photo)) {
            auto photo =
                readImage(image.photo, ImageSize{image.intrinsics.width, image.intrinsics.height});
            if (photo) {
                look.photo = std::move(photo.value());
            } else {
                std::fprintf(stderr, "orbitview: %s\n", photo.error().describe().c_str());
                // A screenshot asked for cannot show the photo: the run fails rather than
                // writing another picture. In the window the image is shown without it.
                if (v.screenshot) std::exit(1);
            }
        }
    }
}

void drawLookThroughPoints(const SceneViewer& v);

void drawLookThrough(SceneViewer& v) {
    prepareLookThrough(v);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, v.windowWidth, v.windowHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    const SceneImage& image = lookedThrough(v);
    const ImageRectangle r = imageRectangle(image.intrinsics.width, image.intrinsics.height,
                                            v.windowWidth, v.windowHeight);
    if (v.look.photo && v.look.photo->width > 0 && v.look.photo->height > 0) {
        const RgbImage& photo = *v.look.photo;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glWindowPos2i(r.x, v.windowHeight - r.y);
        glPixelZoom(static_cast<float>(r.width) / static_cast<float>(photo.width),
                    -static_cast<float>(r.height) / static_cast<float>(photo.height));
        glDrawPixels(photo.width, photo.height, GL_RGB, GL_UNSIGNED_BYTE, photo.rgb.data());
        glPixelZoom(1, 1);
    }
    drawLookThroughPoints(v);
    drawKeypoints(v, r);
    drawLegend(v, true);
}

void drawLookThroughPoints(const SceneViewer& v) {
    if (v.look.xy.empty()) return;
    // Two pixels larger over a photo, where single pixels would not show.
    glPointSize(v.look.photo ? v.pointSize + 2 : v.pointSize);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, v.look.xy.data());
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, v.look.rgb.data());
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(v.look.xy.size() / 2));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void writeScreenshot(const SceneViewer& v) {
    const Status written = writePng(*v.screenshot, backBuffer(v));
    if (!written) {
        std::fprintf(stderr, "orbitview: %s\n", written.error().describe().c_str());
        std::exit(1);
    }
    if (v.report) {
        if (const std::string fault = writeReport(v, *v.report); !fault.empty()) {
            std::fprintf(stderr, "orbitview: %s\n", fault.c_str());
            std::exit(1);
        }
    }
    std::exit(0);
}

}  // namespace

bool orbitRasterised(const SceneViewer& v) {
    return v.overlays.shown.count >= rasterisedFrom && !v.overlays.orthographic &&
           v.pointSize == 1.0f;
}

const SceneImage& lookedThrough(const SceneViewer& v) {
    return v.pathView ? *v.pathView : v.scene.images[static_cast<std::size_t>(v.selected)];
}

void drawSceneFrame(SceneViewer& v) {
    clearFrame();
    const bool orbit = !v.lookingThrough || v.scene.images.empty();
    if (orbit)
        drawOrbit(v);
    else
        drawLookThrough(v);
    drawSelection(v, orbit);
}

// Keeps both sizes at 1 or more, as later code divides by the height. No projection is set here,
// since each frame loads its own.
void sceneReshape(int width, int height) {
    SceneViewer& v = sceneViewer();
    v.windowWidth = std::max(width, 1);
    v.windowHeight = std::max(height, 1);
    ++v.inputs;
    glViewport(0, 0, v.windowWidth, v.windowHeight);
    glutPostRedisplay();
}

void sceneDisplay() {
    SceneViewer& v = sceneViewer();
    if (v.path.folder) return writePathFrames(v);
    if (v.path.playing) return showNextPathFrame(v);
    const bool orbit = !v.lookingThrough || v.scene.images.empty();
    // The points the filters show decide whether the cloud is drawn over several frames.
    if (orbit) prepareShown(v);
    if (orbit && !v.screenshot && dragMode == 0 && v.overlays.shown.count > thinnedAbove &&
        !orbitRasterised(v)) {
        drawLargeCloudAtRest(v);
        return;
    }
    drawSceneFrame(v);
    if (v.screenshot) writeScreenshot(v);
    swap();
}

}  // namespace orbitview::viewer
