/*
 * Checks a camera's fields in a fixed order and returns the first failure as a string literal, so
 * the vector arithmetic of the later checks runs on finite fields.
 */
#include <orbitview/camera/CameraValidity.h>

#include <cmath>

namespace orbitview {

namespace {

bool isFinite(const Matrix4& m) {
    for (double e : m.elements) {
        if (!std::isfinite(e)) return false;
    }
    return true;
}

}  // namespace

const char* unusableReason(const Camera& camera) {
    if (camera.width <= 0 || camera.height <= 0) return "the image size is not positive";
    if (!isFinite(camera.eye) || !isFinite(camera.origin) || !isFinite(camera.u) ||
        !isFinite(camera.v) || !isFinite(camera.w) || !isFinite(camera.worldToImage)) {
        return "a field is infinite or NaN";
    }
    const double volume = camera.u.dot(camera.v.cross(camera.w));
    // The reciprocal catches a volume that is not zero but too small: 1 / 1e-310 overflows to
    // infinity.
    if (volume == 0.0 || !std::isfinite(1.0 / volume)) return "u, v and w do not span space";
    if (camera.perspective && camera.w.dot(camera.origin - camera.eye) == 0.0) {
        return "the eye lies in the image plane";
    }
    return nullptr;
}

bool isUsable(const Camera& camera) { return unusableReason(camera) == nullptr; }

}  // namespace orbitview
