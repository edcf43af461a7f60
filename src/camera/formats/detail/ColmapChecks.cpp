/*
 * Tests the records of a sparse model and returns the first fault found as a message, or nothing.
 * Within a record the tests run in an order that lets later ones rely on earlier ones, and the
 * messages about cameras and images name the id. Duplicate ids are looked for separately, across a
 * whole list. The keypoint index is filled first, then index() decides whether later lookups use a
 * table or stay with the hash map.
 */
#include "ColmapChecks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orbitview::detail {

namespace {

// An empty span passes; a NaN or an infinity fails.
bool allFinite(std::span<const double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

void ImageKeypoints::index() {
    std::uint64_t largest = 0;
    for (const auto& [id, keypoints] : sparse_) largest = std::max<std::uint64_t>(largest, id);
    // The limit keeps a few large ids from forcing a huge table: 100 images allow ids up to 8 *
    // 100 + 1024 = 1824. Beyond it dense_ stays empty, which tells find() to use the map.
    if (sparse_.empty() || largest > 8 * sparse_.size() + 1024) return;
    // Ids without an image keep nullptr, which is also what find() returns for an id past the end.
    // Once the table exists find() no longer looks in the map, so an image added later would not
    // be found.
    dense_.assign(largest + 1, nullptr);
    for (const auto& [id, keypoints] : sparse_) dense_[id] = keypoints;
}

// -0.0 compares equal to 0.0 and counts as zero; a NaN does not, so finiteness needs its own test.
bool isZero(const Quaternion& q) { return q.w == 0.0 && q.x == 0.0 && q.y == 0.0 && q.z == 0.0; }

std::optional<std::string> cameraFault(const ColmapCamera& camera) {
    const std::string id = "camera " + std::to_string(camera.id);
    const int expected = colmapParamCount(camera.model);
    // A negative count marks an unknown model. It must be caught before the cast below, which
    // would turn it into a huge size and blame the parameters instead.
    if (expected < 0) {
        return id + ": unknown camera model id " +
               std::to_string(static_cast<std::int32_t>(camera.model));
    }
    if (camera.params.size() != static_cast<std::size_t>(expected)) {
        return id + ": model " + std::string(colmapModelName(camera.model)) + " takes " +
               std::to_string(expected) + " parameters, not " +
               std::to_string(camera.params.size());
    }
    if (!allFinite(camera.params)) return id + ": a parameter is not finite";
    return std::nullopt;
}

std::optional<std::string> imagePoseFault(const ColmapImage& image) {
    const std::string id = "image " + std::to_string(image.id);
    const Quaternion& q = image.rotation;
    const Vec3& t = image.translation;
    if (!allFinite(std::array{q.w, q.x, q.y, q.z})) return id + ": the quaternion is not finite";
    // Length is not tested beyond this, since rotationFromQuaternion() divides it out; zero is the
    // one finite quaternion it cannot scale.
    if (isZero(q)) return id + ": the quaternion is zero, which is no rotation";
    if (!allFinite(std::array{t.x, t.y, t.z})) return id + ": the translation is not finite";
    return std::nullopt;
}

std::optional<std::string> imageFault(const ColmapImage& image) {
    if (auto fault = imagePoseFault(image)) return fault;
    const std::string id = "image " + std::to_string(image.id);
    if (image.name.empty()) return id + ": the name is empty";
    // In a zero-terminated field such a name would be cut short, and its remainder read as the
    // fields that follow.
    if (image.name.find('\0') != std::string::npos) return id + ": the name holds a zero byte";
    // Coordinates lie flat, two to a keypoint, so 3 ids need 6 values.
    if (image.points2D.size() != 2 * image.point3DIds.size()) {
        return id + ": " + std::to_string(image.points2D.size()) + " keypoint coordinates for " +
               std::to_string(image.point3DIds.size()) + " point3D ids";
    }
    if (!allFinite(image.points2D)) return id + ": a keypoint is not finite";
    return std::nullopt;
}

std::optional<std::string> pointsFault(const ColmapPoints3D& points) {
    if (!points.isConsistent()) return "the arrays of the 3-D points do not agree in size";
    if (!allFinite(points.xyz)) return "a 3-D point is not finite";
    if (!allFinite(points.errors)) return "a reprojection error is not finite";
    return std::nullopt;
}

std::optional<std::string> duplicateCameraFault(std::span<const ColmapCamera> cameras) {
    CameraIds seen;
    for (const ColmapCamera& camera : cameras) {
        // insert() reports false when the id is already in the set, so the scan stops at the first
        // repeat.
        if (!seen.insert(camera.id).second) {
            return "camera id " + std::to_string(camera.id) + " appears twice";
        }
    }
    return std::nullopt;
}

std::optional<std::string> duplicateImageFault(std::span<const ColmapImage> images) {
    std::unordered_set<std::uint32_t> seen;
    for (const ColmapImage& image : images) {
        if (!seen.insert(image.id).second) {
            return "image id " + std::to_string(image.id) + " appears twice";
        }
    }
    return std::nullopt;
}

}  // namespace orbitview::detail
