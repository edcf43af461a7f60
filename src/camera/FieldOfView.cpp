/*
 * Fits a vertical angle by passing the new height as the number of pixels that fovDegrees spans.
 */
#include <orbitview/camera/FieldOfView.h>
#include <orbitview/camera/FieldOfViewScale.h>

namespace orbitview {

void setVerticalFieldOfView(Camera& camera, std::int32_t newWidth, std::int32_t newHeight,
                            double fovDegrees) {
    detail::scaleToFieldOfView(camera, newWidth, newHeight, fovDegrees, newHeight);
}

}  // namespace orbitview
