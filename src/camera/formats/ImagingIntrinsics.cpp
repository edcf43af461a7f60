/*
 * Tests a camera's intrinsics in a fixed order, focal lengths, principal point and skew, size,
 * then lens values, and returns a message for the first fault met.
 */
#include <orbitview/camera/formats/ImagingIntrinsics.h>

#include <charconv>
#include <cmath>
#include <iterator>

namespace orbitview {

namespace {

// to_chars without a precision gives the fewest digits that read back to the same double, so 32
// characters are enough.
std::string shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

bool allFinite(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

}  // namespace

std::string imagingFault(const CameraIntrinsics& k) {
    const PinholeIntrinsics& p = k.pinhole;
    // Written as !(focal > 0.0) so that NaN, which fails each comparison, is refused along with
    // zero and negatives.
    for (const double focal : {p.fx, p.fy})
        if (!(focal > 0.0) || !std::isfinite(focal))
            return "focal length " + shortest(focal) + " cannot make an image";
    if (!std::isfinite(p.cx) || !std::isfinite(p.cy) || !std::isfinite(p.skew))
        return "a principal point or skew that is not finite cannot make an image";
    if (k.width < 1 || k.height < 1)
        return "size " + std::to_string(k.width) + "x" + std::to_string(k.height) +
               " cannot make an image";
    const DistortionCoefficients& d = k.distortion;
    const double distortion[] = {d.k1, d.k2, d.p1, d.p2, d.k3, d.k4,   d.k5,
                                 d.k6, d.s1, d.s2, d.s3, d.s4, d.tauX, d.tauY};
    // Of lensParameters only the entries that this lens counts are tested.
    const bool lensFinite = allFinite(distortion, std::size(distortion)) &&
                            allFinite(k.fisheye.data(), k.fisheye.size()) &&
                            allFinite(k.lensParameters.data(), lensParameterCount(k.lens));
    if (!lensFinite) return "a lens coefficient that is not finite cannot make an image";
    return {};
}

}  // namespace orbitview
