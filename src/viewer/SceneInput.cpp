#include <GL/glut.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>

namespace orbitview::viewer {

namespace {

constexpr float largestPointSize = 16;

void select(SceneViewer& v, int step) {
    const int n = static_cast<int>(v.scene.images.size());
    if (n == 0) return;
    v.selected = ((v.selected + step) % n + n) % n;
}

}  // namespace

void sceneKeyboard(unsigned char key, int x, int y) {
    SceneViewer& v = sceneViewer();
    ++v.inputs;
    switch (key) {
        case 'n':
            select(v, 1);
            break;
        case 'p':
            select(v, -1);
            break;
        case 'c':
            v.lookingThrough = !v.lookingThrough && !v.scene.images.empty();
            break;
        case ']':
            v.pointSize = std::min(v.pointSize + 1, largestPointSize);
            break;
        case '[':
            v.pointSize = std::max(v.pointSize - 1, 1.0f);
            break;
        case 'v':
            v.showFrusta = !v.showFrusta;
            break;
        case 'y':
            togglePath(v);
            break;
        default:
            keyboard(key, x, y);
            return;
    }
    glutPostRedisplay();
}

void sceneMouse(int button, int state, int x, int y) {
    ++sceneViewer().inputs;
    mouse(button, state, x, y);
    // The whole cloud again once a thinned drag ends.
    if (state == GLUT_UP) glutPostRedisplay();
}

void sceneMotion(int x, int y) {
    ++sceneViewer().inputs;
    motion(x, y);
}

}  // namespace orbitview::viewer
