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

// The kind of a sensor of a rig: its code in the binary form, its word (INVALID, CAMERA, IMU)
// in the text form.
enum class ColmapSensorType : std::int32_t { invalid = -1, camera = 0, imu = 1 };

// A sensor: for a camera, id is the camera id.
struct ColmapSensor {
    ColmapSensorType type = ColmapSensorType::camera;
    std::uint32_t id = 0;

    bool operator==(const ColmapSensor&) const = default;
};

// A sensor of a rig with its sensor_from_rig pose, x_sensor = R(rotation) x_rig + translation,
// where it is known (hasPose). The reference sensor's pose is the identity, never stored.
struct ColmapRigSensor {
    ColmapSensor sensor;
    bool hasPose = false;
    Quaternion rotation{1.0, 0.0, 0.0, 0.0};
    Vec3 translation{0.0, 0.0, 0.0};
};

// A rig: sensors[0], when there is one, is the reference sensor (its pose fields unused).
struct ColmapRig {
    std::uint32_t id = 0;
    std::vector<ColmapRigSensor> sensors;
};

// What a sensor of a frame recorded: for a camera, dataId is the image id.
struct ColmapFrameData {
    ColmapSensor sensor;
    std::uint64_t dataId = 0;
};

// A frame: the rig's pose rig_from_world, x_rig = R(rotation) x_world + translation, at the
// moment its sensors recorded the data. An image's camera-from-world pose is then its
// camera's sensor_from_rig after its frame's rig_from_world; images.* hold that composition.
struct ColmapFrame {
    std::uint32_t id = 0;
    std::uint32_t rigId = 0;
    Quaternion rotation{1.0, 0.0, 0.0, 0.0};
    Vec3 translation{0.0, 0.0, 0.0};
    std::vector<ColmapFrameData> data;
};

// A sparse model: records in file order, which the writers keep. rigs and frames are those of
// the rigs and frames files; a model without them (as written before rigs existed) has none:
// they are not made up, and every image is then its camera's own rig and frame.
struct ColmapModel {
    std::vector<ColmapCamera> cameras;
    std::vector<ColmapImage> images;
    ColmapPoints3D points;
    std::vector<ColmapRig> rigs;
    std::vector<ColmapFrame> frames;
};

}  // namespace orbitview
