#include <GL/glut.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>
#include <cstdlib>

namespace orbitview {

namespace {

constexpr double keyZoomIn = 0.94;
constexpr double keyZoomOut = 1.05;
constexpr double tiltPerPixel = 0.005;
constexpr double zoomPerPixel = 0.01;
// An upward step of 100 pixels or more would make the factor zero or negative
// and put the eye on or through the target for good; such a step zooms in as
// far as a 99-pixel step, so the view can always be zoomed back out.
constexpr int largestZoomInStep = -99;

}  // namespace

double zoomDragFactor(int dy) { return std::max(dy, largestZoomInStep) * zoomPerPixel + 1; }

void keyboard(unsigned char key, int, int) {
    switch (key) {
        case 27:
        case 'q':
        case 'x':
            std::exit(0);
        case '+':
        case '=':
            viewDistance = viewDistance * keyZoomIn;
            break;
        case '-':
        case '_':
            viewDistance = viewDistance * keyZoomOut;
            break;
        default:
            keyToggles[key] = keyToggles[key] == 0 ? 1 : 0;
            break;
    }
    updateView();
}

void mouse(int button, int state, int x, int y) {
    lastMouseX = x;
    lastMouseY = y;
    if (state == GLUT_DOWN) {
        dragMode = button == GLUT_LEFT_BUTTON ? 1 : 2;
    } else if (state == GLUT_UP) {
        dragMode = 0;
    }
}

void motion(int x, int y) {
    const int dx = x - lastMouseX;
    const int dy = y - lastMouseY;
    if (dragMode == 1) {
        viewFrame.rotate(tiltPerPixel * dx, tiltPerPixel * -dy);
        updateView();
    } else if (dragMode == 2) {
        viewDistance = zoomDragFactor(dy) * viewDistance;
        updateView();
    }
    lastMouseX = x;
    lastMouseY = y;
}

}  // namespace orbitview
