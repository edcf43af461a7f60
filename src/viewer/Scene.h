#pragma once

#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/geometry/Vec3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace orbitview::viewer {

// A registered image: its camera and where its photo would be.
struct SceneImage {
    std::uint32_t id = 0;
    std::string name;
    CameraIntrinsics intrinsics;
    Pinhole pose{};
    std::filesystem::path photo;
    // Its camera as the file names it, and its keypoints: keypoint i at (keypoints[2 i],
    // keypoints[2 i + 1]) in image coordinates, observing the 3-D point of id
    // keypointPoints[i], or colmapNoPoint3D. Empty for a file without them.
    std::uint32_t cameraId = 0;
    std::string cameraModel;
    std::vector<double> cameraParams;
    std::vector<double> keypoints;
    std::vector<std::uint64_t> keypointPoints;
};

// The points' ids, the file's reprojection errors and the tracks, one entry per point (none
// for a file without them, such as a PLY cloud): the track of point i is the observations
// starts[i] <= j < starts[i + 1], keypoint point2D[j] of the image of id imageIds[j].
struct SceneTracks {
    std::vector<std::uint64_t> ids;
    std::vector<double> errors;
    std::vector<std::uint64_t> starts{0};
    std::vector<std::uint32_t> imageIds;
    std::vector<std::uint32_t> point2D;
};

// What the viewer shows: the cloud (colours three bytes a point, or none) and the images.
// The coordinates are the reader's own array, three doubles a point, kept as it is: the one
// copy of the cloud, which GL draws and the look-through rasterises.
struct Scene {
    std::vector<double> xyz;
    std::vector<std::uint8_t> rgb;
    std::vector<SceneImage> images;
    // Images left out because the library has no camera for their camera's model.
    std::vector<std::string> skipped;
    SceneTracks tracks;

    std::size_t size() const { return xyz.size() / 3; }
    // The coordinates as points: a Vec3 is three doubles, laid out as in xyz.
    std::span<const Vec3> points() const {
        static_assert(sizeof(Vec3) == 3 * sizeof(double) && std::is_standard_layout_v<Vec3>);
        return {reinterpret_cast<const Vec3*>(xyz.data()), size()};
    }
};

// A sparse model folder (binary or text), a transforms.json file with the cloud its
// ply_file_path names, or a PLY file. Photos are looked for in imagesFolder when given,
// else beside the model: the images/ folder next to the sparse/ folder a model sits in (or
// next to the model folder), and for transforms.json each frame's file_path.
Result<Scene> loadScene(const std::filesystem::path& path,
                        const std::optional<std::filesystem::path>& imagesFolder);

// The box from the 2nd to the 98th percentile of the coordinates along each axis, of at
// most about 100,000 points taken at an even stride; the cameras' eyes when there are no
// points; and a unit box around the origin when there is nothing at all. Never flat: an
// axis of zero length is given the box's largest length, or 1.
struct Box {
    Vec3 low, high;
    Vec3 centre() const { return 0.5 * (low + high); }
    double diagonal() const { return (high - low).length(); }
};
Box framingBox(const Scene& scene);

}  // namespace orbitview::viewer
