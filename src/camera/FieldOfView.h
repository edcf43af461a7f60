#pragma once

#include <orbitview/camera/Camera.h>

#include <cstdint>

namespace orbitview {

// As Camera::setFieldOfView, except that fovDegrees spans the image height, as the
// vertical angle of a GL perspective does. y still follows v; flipVertical after it
// gives an image whose y grows downward.
void setVerticalFieldOfView(Camera& camera, std::int32_t newWidth, std::int32_t newHeight,
                            double fovDegrees);

}  // namespace orbitview
