/*
 * Prepares what the orbit view draws, the images' frusta and a subset of a large cloud. Both
 * results follow from the arguments alone, so they can be kept until those change.
 */
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/viewer/SceneCache.h>

#include <algorithm>
#include <limits>

namespace orbitview::viewer {

std::vector<Frustum> sceneFrusta(const Scene& scene, double depth) {
    std::vector<Frustum> out;
    out.reserve(scene.images.size());
    for (const SceneImage& image : scene.images)
        out.push_back(frustum(
            cameraFromPinhole(image.pose, image.intrinsics.width, image.intrinsics.height), depth));
    return out;
}

namespace {

// SplitMix64's finaliser: every bit of the run number moves the offset.
std::uint64_t mixed(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

std::vector<std::uint32_t> thinnedCloud(std::size_t points, std::size_t most) {
    if (most == 0 || points <= most || points > std::numeric_limits<std::uint32_t>::max())
        return {};
    // Division rounded up, so there are never more than most runs: 10 points with most = 4 give k
    // = 3 and runs starting at 0, 3, 6 and 9.
    const std::size_t k = (points + most - 1) / most;
    std::vector<std::uint32_t> out;
    out.reserve((points + k - 1) / k);
    for (std::size_t run = 0, first = 0; first < points; ++run, first += k) {
        // The last run may be shorter; its true length keeps the index inside the cloud.
        const std::size_t length = std::min(k, points - first);
        out.push_back(static_cast<std::uint32_t>(first + mixed(run) % length));
    }
    return out;
}

}  // namespace orbitview::viewer
