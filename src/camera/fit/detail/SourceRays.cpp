/*
 * Gives the two kinds of camera inside AnyCamera, the plain Camera and the lens cameras, one
 * interface for poses, rays and projection. The visitors pick their branch at compile time, since
 * Camera unprojects one pixel at a time and is judged by its depth, while lens cameras take whole
 * spans and answer through valid and inView. A pixel without a usable ray, or a point without a
 * usable pixel, comes out as an empty optional.
 */
#include "SourceRays.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>
#include <vector>

namespace orbitview::detail {

namespace {

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool isCentral(const AnyCamera& camera) {
    const Camera* plain = std::get_if<Camera>(&camera);
    return plain == nullptr || plain->perspective;
}

Pinhole poseOf(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) -> Pinhole {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>) {
                return toPinhole(c);
            } else {
                return c.pinhole();
            }
        },
        camera);
}

void rayPoints(const AnyCamera& camera, std::span<const double> x, std::span<const double> y,
               std::span<std::optional<Vec3>> out) {
    // The shortest span sets the count; later entries of out are not written.
    const std::size_t n = std::min({x.size(), y.size(), out.size()});
    std::visit(
        [&](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>) {
                for (std::size_t i = 0; i < n; ++i) {
                    const Ray ray = c.unproject(x[i], y[i]);
                    const Vec3 point = ray.origin + ray.direction;
                    // A parallel camera has no centre, so it yields no point for any pixel.
                    out[i] = c.perspective && finite(point) ? std::optional(point) : std::nullopt;
                }
            } else {
                std::vector<PixelRay> rays(n);
                c.unproject(x.first(n), y.first(n), rays);
                for (std::size_t i = 0; i < n; ++i) {
                    const Vec3 point = rays[i].ray.origin + rays[i].ray.direction;
                    out[i] = rays[i].valid && finite(point) ? std::optional(point) : std::nullopt;
                }
            }
        },
        camera);
}

bool withinAngle(const Pinhole& pose, const Vec3& point, double cosLimit) {
    // Returning here keeps rounding in the comparison below from dropping a point straight behind.
    if (cosLimit <= -1.0) return true;
    const Vec3 c = pose.rotation * point + pose.translation;
    // Compares z / length with the cosine without dividing, so a point at the centre gives 0 >= 0
    // and passes.
    return c.z >= cosLimit * c.length();
}

double cosineLimit(double maxFieldAngle) {
    // Past pi the cosine rises again: 3 pi / 2 would give 0 and cut at 90 degrees.
    return maxFieldAngle < std::numbers::pi ? std::cos(maxFieldAngle) : -1.0;
}

std::optional<ImagePoint> seenPixel(const AnyCamera& camera, const Vec3& point) {
    return std::visit(
        [&](const auto& c) -> std::optional<ImagePoint> {
            const ImagePoint pixel = c.project(point);
            bool sees = std::isfinite(pixel.x) && std::isfinite(pixel.y);
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>) {
                sees = sees && c.perspective && pixel.depth > 0.0;
            } else {
                sees = sees && c.inView(point);
            }
            return sees ? std::optional(pixel) : std::nullopt;
        },
        camera);
}

}  // namespace orbitview::detail
