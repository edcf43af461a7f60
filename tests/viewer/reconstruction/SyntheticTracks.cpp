/*
 * Derives observations by projecting points through each image's own camera, then shifting them at
 * random. A first pass goes image by image, filling the keypoints and collecting a list for each
 * point; a second flattens those lists into the model's track arrays. The two sides must agree:
 * the keypoint index in a track is the place in that image's list where the point's id stands.
 */
#include "SyntheticTracks.h"

#include <orbitview/camera/formats/ColmapIntrinsics.h>

#include <cmath>
#include <unordered_map>
#include <variant>

#include "support/Random.h"

namespace orbitview::test {

// The stride must be at least 1, or the loop over points would not advance. Existing keypoints and
// tracks are replaced.
void addTracks(ColmapModel& model, std::size_t stride) {
    ColmapPoints3D& p = model.points;
    const std::size_t n = p.size();
    std::unordered_map<std::uint32_t, const ColmapCamera*> cameras;
    for (const ColmapCamera& c : model.cameras) cameras[c.id] = &c;
    testing::Random random(4711);
    // The observations of each point: image id and keypoint index.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> tracks(n);
    std::vector<double> sums(n, 0.0);
    for (ColmapImage& image : model.images) {
        const CameraIntrinsics k = intrinsicsFromColmap(*cameras.at(image.cameraId)).value();
        const AnyCamera camera = colmapImageCamera(image, k).value();
        image.points2D.clear();
        image.point3DIds.clear();
        for (std::size_t i = 0; i < n; i += stride) {
            const Vec3 x(p.xyz[3 * i], p.xyz[3 * i + 1], p.xyz[3 * i + 2]);
            const ImagePoint q = std::visit([&](const auto& c) { return c.project(x); }, camera);
            // The comparisons are negated as a whole so that a NaN projection is skipped too.
            if (!(q.depth > 0) || !(q.x >= 0 && q.x < k.width && q.y >= 0 && q.y < k.height))
                continue;
            const double kx = q.x + random.uniform(-1.5, 1.5);
            const double ky = q.y + random.uniform(-1.5, 1.5);
            // The size before the push below is the index the new keypoint will have, so this must
            // come first.
            tracks[i].emplace_back(image.id, static_cast<std::uint32_t>(image.point3DIds.size()));
            sums[i] += std::hypot(q.x - kx, q.y - ky);
            image.points2D.insert(image.points2D.end(), {kx, ky});
            image.point3DIds.push_back(p.ids[i]);
        }
        for (int extra = 0; extra < 3; ++extra) {
            image.points2D.insert(image.points2D.end(), {10.0 + extra, 20.0 + extra});
            image.point3DIds.push_back(colmapNoPoint3D);
        }
    }
    // Track i runs from entry i to entry i + 1, hence the leading 0: lengths 2, 0 and 3 give 0, 2,
    // 2, 5.
    p.trackStarts.assign(1, 0);
    p.trackImageIds.clear();
    p.trackPoint2D.clear();
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& [image, keypoint] : tracks[i]) {
            p.trackImageIds.push_back(image);
            p.trackPoint2D.push_back(keypoint);
        }
        p.trackStarts.push_back(p.trackImageIds.size());
        // A point seen by no image keeps its earlier error, which also avoids dividing by zero.
        if (!tracks[i].empty()) p.errors[i] = sums[i] / static_cast<double>(tracks[i].size());
    }
}

}  // namespace orbitview::test
