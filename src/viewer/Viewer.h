#pragma once

#include <orbitview/geometry/OrbitFrame.h>
#include <orbitview/geometry/Vec3.h>

namespace orbitview {

// The viewer's process-wide state, written by the input callbacks and turned
// into GL state by updateView() and display().
extern double viewDistance;  // from viewTarget along viewFrame.back()
extern int dragMode;         // 0 none, 1 rotate, 2 zoom
extern int lastMouseX;       // pointer position of the last mouse or motion event
extern int lastMouseY;
extern int keyToggles[256];  // one on/off flag per key byte
extern OrbitFrame viewFrame;
extern Vec3 viewTarget;

// Whether the toggle of this key byte is on.
inline bool toggleOn(unsigned char key) { return keyToggles[key] != 0; }

// The window title: the program name as invoked, or "orbitview" when the
// argument vector carries none.
const char* windowTitle(int argc, char** argv);

// Sets the viewport and the projection for a new window size, then the view.
void reshape(int width, int height);

// Reloads the view transform, the light and the material from the state and
// asks for a redraw. Expects the modelview matrix to be the current one.
void updateView();

// Sets the per-frame drawing state from the key toggles and draws the scene.
void display();

void keyboard(unsigned char key, int x, int y);
void mouse(int button, int state, int x, int y);
void motion(int x, int y);

// The factor by which one zoom-drag step of dy pixels (downward positive)
// scales the view distance.
double zoomDragFactor(int dy);

}  // namespace orbitview
