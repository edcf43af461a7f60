#include <GL/glut.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace orbitview::viewer {

namespace {

// The frame's camera as the view: look-through through its pose (the stretch's first image's
// intrinsics and lens; its photo only at the image itself), or the orbit view from its eye,
// looking along its axis with its up.
void showPathFrame(SceneViewer& v, const PathFrame& frame) {
    const SceneImage& image = v.scene.images[frame.image];
    v.selected = static_cast<int>(frame.image);
    ++v.pathViews;
    if (v.path.orbitStyle) {
        v.lookingThrough = false;
        v.pathView.reset();
        const Matrix3 rt = frame.pose.rotation.transposed();
        viewFrame.right() = rt * Vec3(1, 0, 0);
        viewFrame.up() = rt * Vec3(0, -1, 0);
        viewFrame.back() = rt * Vec3(0, 0, -1);
        viewDistance = std::max(v.box.diagonal() / 2, 1e-9);
        viewTarget = -1.0 * (rt * frame.pose.translation) - viewDistance * viewFrame.back();
        return;
    }
    v.lookingThrough = true;
    // At an image, the image itself (its pose is the frame's bit for bit), with its photo and
    // whatever the overlays draw of it.
    if (frame.atImage) {
        v.pathView.reset();
        return;
    }
    SceneImage view = image;
    view.pose = frame.pose;
    view.photo.clear();
    v.pathView = std::move(view);
}

void timerRedisplay(int) { glutPostRedisplay(); }

}  // namespace

RgbImage backBuffer(const SceneViewer& v) {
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
    return shot;
}

void writePathFrames(SceneViewer& v) {
    const std::filesystem::path& folder = *v.path.folder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "orbitview: %s: cannot make the frames' folder\n",
                     folder.string().c_str());
        std::exit(1);
    }
    for (std::size_t i = 0; i < v.path.frames.size(); ++i) {
        showPathFrame(v, v.path.frames[i]);
        drawSceneFrame(v);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05zu.png", i);
        const Status written = writePng(folder / name, backBuffer(v));
        if (!written) {
            std::fprintf(stderr, "orbitview: %s\n", written.error().describe().c_str());
            std::exit(1);
        }
    }
    std::exit(0);
}

void showNextPathFrame(SceneViewer& v) {
    SceneViewer::Path& path = v.path;
    showPathFrame(v, path.frames[path.next]);
    drawSceneFrame(v);
    glutSwapBuffers();
    if (++path.next < path.frames.size()) {
        glutTimerFunc(40, timerRedisplay, 0);
        return;
    }
    // The end: the last image itself, as selecting it shows it.
    path.playing = false;
    v.pathView.reset();
    ++v.pathViews;
    glutPostRedisplay();
}

void togglePath(SceneViewer& v) {
    if (v.path.frames.empty()) return;
    v.path.playing = !v.path.playing;
    v.path.next = 0;
    // Played in the view on screen: through the images when looking through, else the orbit's.
    if (v.path.playing) v.path.orbitStyle = !v.lookingThrough;
    if (!v.path.playing) {
        v.pathView.reset();
        ++v.pathViews;
    }
}

}  // namespace orbitview::viewer
