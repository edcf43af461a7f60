/*
 * Turns GLUT keys, clicks and drags into changes of the one shared viewer state and asks for a
 * redraw. A key goes to the overlays first, then to the switch here, and last to the base viewer's
 * keyboard(). The press position ties the mouse callbacks together: button down records it, motion
 * away from it clears it, and a release picks only where it still matches.
 */
#include <GL/glut.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/SelectionPanel.h>
#include <orbitview/viewer/Viewer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orbitview::viewer {

namespace {

constexpr float largestPointSize = 16;

void select(SceneViewer& v, int step) {
    const int n = static_cast<int>(v.scene.images.size());
    if (n == 0) return;
    // The second modulo brings a negative remainder back into range: with 5 images, stepping -1
    // from 0 gives -1 % 5 = -1, then (-1 + 5) % 5 = 4.
    v.selected = ((v.selected + step) % n + n) % n;
}

}  // namespace

void sceneKeyboard(unsigned char key, int x, int y) {
    SceneViewer& v = sceneViewer();
    ++v.inputs;
    if (overlayKey(v, key)) {
        glutPostRedisplay();
        return;
    }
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
        case '.':
            stepThroughTrack(v, 1);
            break;
        case ',':
            stepThroughTrack(v, -1);
            break;
        case 'm':
            // Turning on needs both an earlier point and a picked point to measure between;
            // turning off needs neither.
            v.measuring =
                !v.measuring && v.previousPoint && v.picked.kind == Selection::Kind::point;
            break;
        case 'j': {
            // The shown count as the keys pressed so far filter, whether drawn yet or not.
            prepareShown(v);
            const std::string path = reportPath(v);
            const std::string fault = writeReport(v, path);
            std::fprintf(stderr, "orbitview: %s\n",
                         fault.empty() ? ("report written to " + path).c_str() : fault.c_str());
            return;
        }
        case 'y':
            togglePath(v);
            break;
        default:
            keyboard(key, x, y);
            return;
    }
    glutPostRedisplay();
}

// A left click picks where the button went down and came up again with no drag between.
void sceneMouse(int button, int state, int x, int y) {
    SceneViewer& v = sceneViewer();
    ++v.inputs;
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        v.pressX = x;
        v.pressY = y;
    }
    if (button == GLUT_LEFT_BUTTON && state == GLUT_UP && v.pressX == x && v.pressY == y) {
        pickAt(v, x, y, (glutGetModifiers() & GLUT_ACTIVE_SHIFT) != 0);
        v.pressX = v.pressY = -1;
        // A pick returns before mouse() sees this release, so the drag mode is ended here.
        dragMode = 0;
        glutPostRedisplay();
        return;
    }
    mouse(button, state, x, y);
    // The whole cloud again once a thinned drag ends.
    if (state == GLUT_UP) glutPostRedisplay();
}

void sceneMotion(int x, int y) {
    SceneViewer& v = sceneViewer();
    ++v.inputs;
    // Once cleared, the position stays -1 until the next press, so dragging away and back to the
    // same pixel does not pick.
    if (x != v.pressX || y != v.pressY) v.pressX = v.pressY = -1;
    motion(x, y);
}

}  // namespace orbitview::viewer
