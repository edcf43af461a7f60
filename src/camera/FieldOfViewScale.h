#pragma once

#include <orbitview/camera/Camera.h>

#include <cstdint>

namespace orbitview::detail {

// Sets the image size and scales u and v so that fovDegrees spans spannedPixels
// of the image as seen from eye, centring the image on the current origin: the
// arithmetic of both the horizontal and the vertical field of view.
void scaleToFieldOfView(Camera& camera, std::int32_t newWidth, std::int32_t newHeight,
                        double fovDegrees, std::int32_t spannedPixels);

}  // namespace orbitview::detail
