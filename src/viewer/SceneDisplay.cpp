#define GL_GLEXT_PROTOTYPES
#include <GL/glut.h>
#include <orbitview/viewer/LensedCamera.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orbitview::viewer {

namespace {

constexpr GLubyte grey = 160;

void clearFrame() {
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (toggleOn('z')) glDisable(GL_DEPTH_TEST);
    if (toggleOn('b')) glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    if (!toggleOn('e')) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Uploads the cloud once: positions as floats, a chunk at a time, and the colours, which
// are then dropped from the scene.
void uploadCloud(SceneViewer& v) {
    if (v.positionBuffer != 0 || v.scene.points.empty()) return;
    const std::size_t n = v.scene.points.size();
    glGenBuffers(1, &v.positionBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, v.positionBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(12 * n), nullptr, GL_STATIC_DRAW);
    constexpr std::size_t chunk = 1 << 16;
    std::vector<float> xyz(3 * chunk);
    for (std::size_t begin = 0; begin < n; begin += chunk) {
        const std::size_t count = std::min(chunk, n - begin);
        for (std::size_t i = 0; i < count; ++i) {
            const Vec3& p = v.scene.points[begin + i];
            xyz[3 * i] = static_cast<float>(p.x);
            xyz[3 * i + 1] = static_cast<float>(p.y);
            xyz[3 * i + 2] = static_cast<float>(p.z);
        }
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(12 * begin),
                        static_cast<GLsizeiptr>(12 * count), xyz.data());
    }
    v.hasColours = !v.scene.rgb.empty();
    if (v.hasColours) {
        glGenBuffers(1, &v.colourBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, v.colourBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.scene.rgb.size()),
                     v.scene.rgb.data(), GL_STATIC_DRAW);
        std::vector<std::uint8_t>().swap(v.scene.rgb);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void drawPoints(SceneViewer& v) {
    const std::size_t n = v.scene.points.size();
    if (n == 0) return;
    uploadCloud(v);
    const std::size_t stride = orbitStride(n, dragMode != 0);
    glPointSize(v.pointSize);
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, v.positionBuffer);
    glVertexPointer(3, GL_FLOAT, static_cast<GLsizei>(12 * stride), nullptr);
    if (v.hasColours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, v.colourBuffer);
        glColorPointer(3, GL_UNSIGNED_BYTE, static_cast<GLsizei>(3 * stride), nullptr);
    } else {
        glColor3ub(grey, grey, grey);
    }
    // In parts: the software renderer's working memory grows with the vertices of one call.
    const std::size_t drawn = (n + stride - 1) / stride;
    constexpr std::size_t part = 1 << 16;
    for (std::size_t first = 0; first < drawn; first += part)
        glDrawArrays(GL_POINTS, static_cast<GLint>(first),
                     static_cast<GLsizei>(std::min(part, drawn - first)));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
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

void drawFrusta(const SceneViewer& v) {
    glPointSize(3);
    for (std::size_t i = 0; i < v.scene.images.size(); ++i) {
        if (static_cast<int>(i) == v.selected) continue;
        const SceneImage& image = v.scene.images[i];
        glColor3ub(70, 160, 255);
        glLineWidth(1);
        drawFrustum(frustum(lensedCamera(image.pose, image.intrinsics), v.frustumDepth));
    }
    if (v.selected >= 0 && v.selected < static_cast<int>(v.scene.images.size())) {
        const SceneImage& image = v.scene.images[v.selected];
        glColor3ub(255, 220, 0);
        glLineWidth(3);
        drawFrustum(frustum(lensedCamera(image.pose, image.intrinsics), v.frustumDepth));
        glLineWidth(1);
    }
}

void drawOrbit(SceneViewer& v) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double extent = std::max(v.box.diagonal(), 1e-12);
    gluPerspective(orbitFieldOfViewDegrees,
                   static_cast<double>(v.windowWidth) / static_cast<double>(v.windowHeight),
                   viewDistance / 1000, viewDistance + 100 * extent);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Vec3 eye = viewTarget + viewDistance * viewFrame.back();
    const Vec3& up = viewFrame.up();
    gluLookAt(eye.x, eye.y, eye.z, viewTarget.x, viewTarget.y, viewTarget.z, up.x, up.y, up.z);
    drawPoints(v);
    if (v.showFrusta) drawFrusta(v);
}

// The winning point of every pixel of the image rectangle, at the pixel's centre.
void prepareLookThrough(SceneViewer& v) {
    SceneViewer::LookThrough& look = v.look;
    if (look.image == v.selected && look.windowWidth == v.windowWidth &&
        look.windowHeight == v.windowHeight)
        return;
    const bool newImage = look.image != v.selected;
    look.image = v.selected;
    look.windowWidth = v.windowWidth;
    look.windowHeight = v.windowHeight;
    look.xy.clear();
    look.rgb.clear();
    const SceneImage& image = v.scene.images[v.selected];
    const ImageRectangle r = imageRectangle(image.intrinsics.width, image.intrinsics.height,
                                            v.windowWidth, v.windowHeight);
    const LensedCamera camera = lensedCamera(image.pose, image.intrinsics, r.scale);
    std::vector<std::int64_t> index(static_cast<std::size_t>(r.width) * r.height);
    if (!indexImage(camera, v.scene.points, index, 2)) return;
    uploadCloud(v);
    const std::uint8_t* rgb = nullptr;
    if (v.hasColours) {
        glBindBuffer(GL_ARRAY_BUFFER, v.colourBuffer);
        rgb = static_cast<const std::uint8_t*>(glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY));
    }
    for (std::int32_t y = 0; y < r.height; ++y)
        for (std::int32_t x = 0; x < r.width; ++x) {
            const std::int64_t i = index[static_cast<std::size_t>(y) * r.width + x];
            if (i < 0) continue;
            look.xy.push_back(static_cast<float>(r.x + x) + 0.5f);
            look.xy.push_back(static_cast<float>(r.y + y) + 0.5f);
            for (int c = 0; c < 3; ++c)
                look.rgb.push_back(rgb == nullptr ? grey : rgb[3 * i + c]);
        }
    if (v.hasColours) {
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (newImage) {
        look.photo.reset();
        if (!image.photo.empty() && std::filesystem::exists(image.photo)) {
            auto photo = readImage(image.photo);
            if (photo)
                look.photo = std::move(photo.value());
            else
                std::fprintf(stderr, "orbitview: %s\n", photo.error().describe().c_str());
        }
    }
}

void drawLookThrough(SceneViewer& v) {
    prepareLookThrough(v);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, v.windowWidth, v.windowHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    const SceneImage& image = v.scene.images[v.selected];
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
    if (v.look.xy.empty()) return;
    glPointSize(v.pointSize);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, v.look.xy.data());
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, v.look.rgb.data());
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(v.look.xy.size() / 2));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void writeScreenshot(const SceneViewer& v) {
    RgbImage shot;
    shot.width = v.windowWidth;
    shot.height = v.windowHeight;
    const std::size_t row = 3 * static_cast<std::size_t>(shot.width);
    std::vector<std::uint8_t> bottomUp(row * shot.height);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, shot.width, shot.height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    shot.rgb.resize(bottomUp.size());
    for (std::int32_t y = 0; y < shot.height; ++y)
        std::copy_n(bottomUp.data() + (shot.height - 1 - y) * row, row, shot.rgb.data() + y * row);
    const Status written = writePng(*v.screenshot, shot);
    if (!written) {
        std::fprintf(stderr, "orbitview: %s\n", written.error().describe().c_str());
        std::exit(1);
    }
    std::exit(0);
}

}  // namespace

void sceneReshape(int width, int height) {
    SceneViewer& v = sceneViewer();
    v.windowWidth = std::max(width, 1);
    v.windowHeight = std::max(height, 1);
    glViewport(0, 0, v.windowWidth, v.windowHeight);
    glutPostRedisplay();
}

void sceneDisplay() {
    SceneViewer& v = sceneViewer();
    clearFrame();
    if (v.lookingThrough && !v.scene.images.empty())
        drawLookThrough(v);
    else
        drawOrbit(v);
    if (v.screenshot) writeScreenshot(v);
    if (!toggleOn('s')) glutSwapBuffers();
}

}  // namespace orbitview::viewer
