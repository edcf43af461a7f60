#pragma once

#include <orbitview/camera/Camera.h>

namespace orbitview::bench {

// The camera every camera benchmark measures: the viewer's window size, a
// 60 degree field of view, image y downward as most image libraries have it.
inline Camera benchCamera() {
    Camera camera(Vec3(0.3, 0.2, 8), Vec3(0, 0, 0), Vec3(0, 1, 0));
    camera.setFieldOfViewFlipped(1000, 700, 60.0);
    return camera;
}

}  // namespace orbitview::bench
