#pragma once

#include <orbitview/camera/formats/ColmapCameraModels.h>
#include <orbitview/camera/interop/Quaternion.h>
#include <orbitview/geometry/Vec3.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orbitview {

// The point3D id of an observation without a 3-D point: all bits set (-1 in the text form).
inline constexpr std::uint64_t colmapNoPoint3D = std::numeric_limits<std::uint64_t>::max();

struct ColmapCamera {
    std::uint32_t id = 0;
    ColmapCameraModel model = ColmapCameraModel::simplePinhole;
    std::uint64_t width = 0, height = 0;
    std::vector<double> params;  // colmapParamCount(model) values, in the model's order
};

// A registered image. Its pose is world-to-camera, x_cam = R(rotation) x_world + translation,
// rotation as stored (not normalised; rotationFromQuaternion normalises it).
struct ColmapImage {
    std::uint32_t id = 0;
    Quaternion rotation{1.0, 0.0, 0.0, 0.0};
    Vec3 translation{0.0, 0.0, 0.0};
    std::uint32_t cameraId = 0;
    std::string name;
    // Keypoint i is at (points2D[2 i], points2D[2 i + 1]) in COLMAP's pixel convention (the
    // top-left image corner at (0, 0)) and belongs to 3-D point point3DIds[i], or to none.
    std::vector<double> points2D;
    std::vector<std::uint64_t> point3DIds;

    std::size_t numPoints2D() const { return point3DIds.size(); }
};

// The 3-D points, one entry per point in each array (three in xyz and rgb). The track of
// point i is the observations trackStarts[i] <= j < trackStarts[i + 1]: keypoint
// trackPoint2D[j] of image trackImageIds[j].
struct ColmapPoints3D {
    std::vector<std::uint64_t> ids;
    std::vector<double> xyz;
    std::vector<std::uint8_t> rgb;
    std::vector<double> errors;
    std::vector<std::uint64_t> trackStarts{0};
    std::vector<std::uint32_t> trackImageIds;
    std::vector<std::uint32_t> trackPoint2D;

    std::size_t size() const { return ids.size(); }
    // The array sizes agree with each other and trackStarts rises from 0 to the track size.
    bool isConsistent() const;
};

// A sparse model: records in file order, which the writers keep.
struct ColmapModel {
    std::vector<ColmapCamera> cameras;
    std::vector<ColmapImage> images;
    ColmapPoints3D points;
};

}  // namespace orbitview
