/*
 * Computes the Jacobians of projected pixels and exposes a camera's parameters as a flat list that
 * can be read, named and replaced. The list starts with fx, fy, cx, cy, skew, and a lens camera
 * appends its lens coefficients; names, reads and writes all rely on that one order. Plain cameras
 * go through the pinhole decomposition, lens cameras through the pinhole and lens they hold, and
 * AnyCamera forwards to the overload of the camera inside it. The lens overloads are stamped out
 * by a macro, once for each lens.
 */
#include <orbitview/camera/jacobian/PixelJacobians.h>
#include <orbitview/camera/jacobian/detail/JacobianBatch.h>
#include <orbitview/camera/jacobian/detail/JacobianKernel.h>
#include <orbitview/camera/jacobian/detail/LensParameters.h>

#include <algorithm>
#include <array>
#include <variant>

namespace orbitview {

namespace {

// The order must match pinholeParameters and withPinholeParameters, which pair values with these
// names by index alone.
constexpr std::array<std::string_view, pinholeParameterCount> pinholeNames{"fx", "fy", "cx", "cy",
                                                                           "skew"};

// Joins the pinhole names and the lens names at compile time. The result is kept in the variable
// template lensCameraNames, whose static storage lets parameterNames return a span that outlives
// the call.
template <class Lens>
constexpr auto cameraNames() {
    constexpr auto lens = detail::LensParameters<Lens>::names;
    std::array<std::string_view, pinholeParameterCount + lens.size()> names{};
    std::copy(pinholeNames.begin(), pinholeNames.end(), names.begin());
    std::copy(lens.begin(), lens.end(), names.begin() + pinholeParameterCount);
    return names;
}

// Stops the build when a lens brings more coefficients than maxCameraParameters leaves room for
// after the five of the pinhole.
#define ORBITVIEW_LENS_FITS(Lens, LensCameraType)                                \
    static_assert(pinholeParameterCount + detail::LensParameters<Lens>::count <= \
                  maxCameraParameters);
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_FITS)
#undef ORBITVIEW_LENS_FITS

template <class Lens>
constexpr auto lensCameraNames = cameraNames<Lens>();

std::array<double, pinholeParameterCount> pinholeParameters(const PinholeIntrinsics& k) {
    return {k.fx, k.fy, k.cx, k.cy, k.skew};
}

// The pinhole with the first of `parameters` in place of its own.
PinholeIntrinsics withPinholeParameters(const PinholeIntrinsics& k,
                                        std::span<const double> parameters) {
    // Starts from the camera's own values, so a short list changes only its leading entries: two
    // values replace fx and fy and keep cx, cy and skew. Entries after the fifth are ignored.
    std::array<double, pinholeParameterCount> p = pinholeParameters(k);
    std::copy_n(parameters.begin(), std::min(parameters.size(), p.size()), p.begin());
    return {p[0], p[1], p[2], p[3], p[4]};
}

// Copies as many values as the shorter span holds: a short destination gets the leading
// parameters, and the rest of a longer one is left untouched.
void copyParameters(std::span<const double> from, std::span<double> to) {
    std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
}

// The pinhole values fill indices 0 to 4 and the lens coefficients follow from index 5, the same
// layout as cameraNames.
template <class Lens>
std::array<double, pinholeParameterCount + detail::LensParameters<Lens>::count> parametersOf(
    const LensCamera<Lens>& camera) {
    std::array<double, pinholeParameterCount + detail::LensParameters<Lens>::count> all{};
    const auto pinhole = pinholeParameters(camera.pinhole().intrinsics);
    const auto lens = detail::LensParameters<Lens>::of(camera.lens());
    std::copy(pinhole.begin(), pinhole.end(), all.begin());
    std::copy(lens.begin(), lens.end(), all.begin() + pinholeParameterCount);
    return all;
}

// Overlays the given values on the full current list, then splits it again into pinhole and lens.
// For a lens with four coefficients the list has nine entries; six given values replace the
// pinhole's five and the first coefficient, and the last three stay. Rotation, translation and
// image size are carried over. Lens is deduced from the argument, while LensCameraType is named by
// the caller because it is the type to build.
template <class LensCameraType, class Lens>
LensCameraType withParameters(const LensCamera<Lens>& camera, std::span<const double> parameters) {
    auto all = parametersOf(camera);
    copyParameters(parameters, all);
    Pinhole pinhole = camera.pinhole();
    pinhole.intrinsics = withPinholeParameters(pinhole.intrinsics, all);
    std::array<double, detail::LensParameters<Lens>::count> lens{};
    std::copy(all.begin() + pinholeParameterCount, all.end(), lens.begin());
    return LensCameraType(pinhole, detail::LensParameters<Lens>::make(lens), camera.width(),
                          camera.height());
}

}  // namespace

PixelJacobians projectJacobians(const Camera& camera, const Vec3& world) {
    PixelJacobians out;
    detail::cameraJacobians(detail::jacobianViewOf(camera), world, out);
    return out;
}

void projectJacobians(const Camera& camera, std::span<const Vec3> world,
                      std::span<PixelJacobians> out) {
    // The batch receives bare pointers, so n is its only bound; taking the shorter span keeps it
    // inside both. Results past n are not written.
    const std::size_t n = std::min(world.size(), out.size());
    detail::selectedJacobianBatch().run(camera, world.data(), out.data(), n);
}

// The count depends on the camera's type alone, so the argument serves only to choose the
// overload.
int parameterCount(const Camera&) { return pinholeParameterCount; }

std::span<const std::string_view> parameterNames(const Camera&) { return pinholeNames; }

// A Camera stores no intrinsics, so they are recovered by decomposing its projection. A parallel
// camera has no pinhole model and yields NaN for each value.
void cameraParameters(const Camera& camera, std::span<double> out) {
    copyParameters(pinholeParameters(toPinhole(camera).intrinsics), out);
}

// Rebuilds the camera from its decomposed pinhole, even when the list is empty, so the fields may
// differ from the original by rounding. The pose is kept; a parallel camera comes back with
// non-finite fields, since its pinhole is all NaN.
Camera withCameraParameters(const Camera& camera, std::span<const double> parameters) {
    Pinhole pinhole = toPinhole(camera);
    pinhole.intrinsics = withPinholeParameters(pinhole.intrinsics, parameters);
    return cameraFromPinhole(pinhole, camera.width, camera.height);
}

// The same six functions as for Camera, for one lens type. Values come straight from the stored
// pinhole and lens, without a decomposition.
#define ORBITVIEW_JACOBIAN_DEFINITIONS(Lens, LensCameraType)                           \
    PixelJacobians projectJacobians(const LensCameraType& camera, const Vec3& world) { \
        PixelJacobians out;                                                            \
        detail::lensJacobians(detail::jacobianViewOf<Lens>(camera), world, out);       \
        return out;                                                                    \
    }                                                                                  \
    void projectJacobians(const LensCameraType& camera, std::span<const Vec3> world,   \
                          std::span<PixelJacobians> out) {                             \
        const std::size_t n = std::min(world.size(), out.size());                      \
        detail::selectedJacobianBatch().run(camera, world.data(), out.data(), n);      \
    }                                                                                  \
    int parameterCount(const LensCameraType&) {                                        \
        return pinholeParameterCount + detail::LensParameters<Lens>::count;            \
    }                                                                                  \
    std::span<const std::string_view> parameterNames(const LensCameraType&) {          \
        return lensCameraNames<Lens>;                                                  \
    }                                                                                  \
    void cameraParameters(const LensCameraType& camera, std::span<double> out) {       \
        copyParameters(parametersOf<Lens>(camera), out);                               \
    }                                                                                  \
    LensCameraType withCameraParameters(const LensCameraType& camera,                  \
                                        std::span<const double> parameters) {          \
        return withParameters<LensCameraType>(camera, parameters);                     \
    }
// Must come before the AnyCamera functions below, whose visitors call these overloads.
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_JACOBIAN_DEFINITIONS)
#undef ORBITVIEW_JACOBIAN_DEFINITIONS

PixelJacobians projectJacobians(const AnyCamera& camera, const Vec3& world) {
    // The generic lambda picks the overload for the camera type held. A type without its own
    // overload could convert back to AnyCamera and call this function again without end, so each
    // alternative needs one.
    return std::visit([&](const auto& c) { return projectJacobians(c, world); }, camera);
}

void projectJacobians(const AnyCamera& camera, std::span<const Vec3> world,
                      std::span<PixelJacobians> out) {
    // The camera type is resolved once for the whole batch, not for each point.
    std::visit([&](const auto& c) { projectJacobians(c, world, out); }, camera);
}

int parameterCount(const AnyCamera& camera) {
    return std::visit([](const auto& c) { return parameterCount(c); }, camera);
}

std::span<const std::string_view> parameterNames(const AnyCamera& camera) {
    return std::visit([](const auto& c) { return parameterNames(c); }, camera);
}

void cameraParameters(const AnyCamera& camera, std::span<double> out) {
    std::visit([&](const auto& c) { cameraParameters(c, out); }, camera);
}

AnyCamera withCameraParameters(const AnyCamera& camera, std::span<const double> parameters) {
    // Each alternative returns its own camera type, but std::visit needs one common return type,
    // hence the wrapping in AnyCamera. The kind of camera held stays the same.
    return std::visit([&](const auto& c) { return AnyCamera(withCameraParameters(c, parameters)); },
                      camera);
}

}  // namespace orbitview
