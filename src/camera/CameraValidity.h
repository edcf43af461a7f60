#pragma once

#include <orbitview/camera/Camera.h>

namespace orbitview {

// Why a camera cannot be used, as a sentence for a message, or nullptr when it can:
// its size is not positive, a field is not finite, u, v and w do not span space,
// or, under central projection, the eye lies in the image plane.
const char* unusableReason(const Camera& camera);

// unusableReason(camera) == nullptr.
bool isUsable(const Camera& camera);

}  // namespace orbitview
