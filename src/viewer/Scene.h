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
    // Its camera as the file names it: id, model name and parameters.
    std::uint32_t cameraId = 0;
    std::string cameraModel;
    std::vector<double> cameraParams;
    // The keypoints, keypoint i at (keypoints[2 i], keypoints[2 i + 1]) in image coordinates
    // as the file holds them (the top-left image corner at (0, 0): see PixelConvention.h), and
    // for each the index in the cloud of the 3-D point it observes, or -1 (none, or an id the
    // points file does not hold). Empty for a file without keypoints.
    std::vector<double> keypoints;
    std::vector<std::int64_t> keypointPoints;
};

// A sparse model's points beyond their positions and colours, one entry per point (none for
// a file without them, such as a PLY cloud): the ids, the file's mean reprojection errors and
// the tracks. The track of point i is the observations starts[i] <= j < starts[i + 1],
// keypoint point2D[j] of the image of id imageIds[j]; its length is their count.
struct SceneTracks {
    std::vector<std::uint64_t> ids;
    std::vector<double> errors;
    std::vector<std::uint64_t> starts{0};
    std::vector<std::uint32_t> imageIds;
    std::vector<std::uint32_t> point2D;

    // Whether there is an id, an error and a track for each of the n points, n > 0.
    bool cover(std::size_t n) const {
        return n > 0 && ids.size() == n && errors.size() == n && starts.size() == n + 1;
    }
    // The track length of point i; 0 for a point with no track entry.
    std::uint32_t length(std::size_t i) const {
        if (i + 1 >= starts.size()) return 0;
        return static_cast<std::uint32_t>(starts[i + 1] - starts[i]);
    }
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
