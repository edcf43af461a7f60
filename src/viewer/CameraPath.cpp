/*
 * Builds the camera poses of a path through chosen images. pathOrder turns ids into indices into
 * scene.images; cameraPath takes these in pairs and puts blended poses after each image's own,
 * using slerp for the rotations. The indices given to cameraPath must be within scene.images.
 */
#include <orbitview/camera/interop/Quaternion.h>
#include <orbitview/viewer/CameraPath.h>

#include <algorithm>
#include <cmath>

namespace orbitview::viewer {

namespace {

// q must not be zero, as its length is the divisor.
Quaternion normalized(const Quaternion& q) {
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// The pose maps a point X to R X + t, so the centre solves R C + t = 0, and a rotation's inverse
// is its transpose.
Vec3 centre(const Pinhole& p) { return -1.0 * (p.rotation.transposed() * p.translation); }

}  // namespace

Quaternion slerp(Quaternion a, Quaternion b, double f) {
    a = normalized(a);
    b = normalized(b);
    double cosine = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // q and -q are the same rotation; turning b round takes the shorter arc, so a cosine of -0.8
    // becomes 0.8.
    if (cosine < 0) {
        b = {-b.w, -b.x, -b.y, -b.z};
        cosine = -cosine;
    }
    double wa = 1 - f, wb = f;
    // Nearly the same rotation: the sine below would be all rounding; the straight line is as
    // good there.
    if (cosine < 1 - 1e-12) {
        const double angle = std::acos(std::min(cosine, 1.0));
        const double sine = std::sin(angle);
        // For an angle of 90 degrees and f = 0.5, both weights are sin 45 / sin 90, about 0.707.
        wa = std::sin((1 - f) * angle) / sine;
        wb = std::sin(f * angle) / sine;
    }
    return normalized(
        {wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z});
}

std::vector<PathFrame> cameraPath(const Scene& scene, std::span<const std::size_t> order,
                                  int between) {
    std::vector<PathFrame> frames;
    if (order.empty()) return frames;
    // A negative between counts as 0. With between = 3 there are 4 steps, and f is 0.25, 0.5 and
    // 0.75.
    const int steps = std::max(between, 0) + 1;
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const Pinhole& a = scene.images[order[i]].pose;
        const Pinhole& b = scene.images[order[i + 1]].pose;
        const Quaternion qa = quaternionFromRotation(a.rotation);
        const Quaternion qb = quaternionFromRotation(b.rotation);
        const Vec3 ca = centre(a), cb = centre(b);
        frames.push_back({order[i], true, a});
        for (int k = 1; k < steps; ++k) {
            const double f = static_cast<double>(k) / steps;
            Pinhole p = a;
            p.rotation = rotationFromQuaternion(slerp(qa, qb, f));
            const Vec3 c = ca + f * (cb - ca);
            // The centre moves on a straight line, so the translation is worked out again from it
            // and the new rotation, the reverse of centre().
            p.translation = -1.0 * (p.rotation * c);
            frames.push_back({order[i], false, p});
        }
    }
    // The loop adds only the image each stretch starts at, so the last one, or a single one, is
    // added here.
    frames.push_back({order.back(), true, scene.images[order.back()].pose});
    return frames;
}

PathOrder pathOrder(const Scene& scene, std::span<const std::uint32_t> ids) {
    PathOrder out;
    if (ids.empty()) {
        for (std::size_t i = 0; i < scene.images.size(); ++i) out.indices.push_back(i);
        return out;
    }
    for (const std::uint32_t id : ids) {
        const auto found = std::find_if(scene.images.begin(), scene.images.end(),
                                        [&](const SceneImage& image) { return image.id == id; });
        if (found == scene.images.end()) {
            out.error = "no image with id " + std::to_string(id) + " for the path";
            // A failed lookup leaves no partial path behind.
            out.indices.clear();
            return out;
        }
        out.indices.push_back(static_cast<std::size_t>(found - scene.images.begin()));
    }
    return out;
}

}  // namespace orbitview::viewer
