#pragma once

#include <orbitview/camera/Camera.h>

#include <cstdint>

namespace orbitview {

// The camera whose image coordinates are the window coordinates of a viewport
// of width by height pixels at (0, 0): projection and modelView are
// column-major, as glGetDoublev gives them. A perspective projection gives a
// central camera whose image plane lies where clip w is 1; an orthographic
// one (clip w independent of the point) gives a parallel camera.
Camera cameraFromGL(const double projection[16], const double modelView[16], std::int32_t width,
                    std::int32_t height);

}  // namespace orbitview
