#include <orbitview/viewer/Viewer.h>

namespace orbitview {

double viewDistance = 5.0;
int dragMode = 0;
int lastMouseX = 0;
int lastMouseY = 0;
int keyToggles[256] = {};
// Constructed in this order, before main runs; nothing is torn down at exit.
OrbitFrame viewFrame;
Vec3 viewTarget(0, 0, 0);

}  // namespace orbitview
