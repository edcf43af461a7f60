#pragma once

#include <orbitview/camera/adjust/CameraAt.h>
#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/geometry/Vec3.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbitview {

// A keypoint with a 3-D point: image and point are indices into the model's images and points,
// the keypoint (x, y) is in the model's pixel convention, where the image's camera projects.
struct AdjustObservation {
    std::uint32_t image;
    std::uint32_t point;
    double x, y;
};

// What an adjustment changes: per camera of model.cameras a mask of its free parameters (bit k:
// parameter k of parameterNames; zero fixes its intrinsics), per image and per point whether
// it is fixed (non-zero) or free. An empty vector frees every pose, or every point; a camera
// mask list shorter than the cameras fixes the intrinsics of the rest.
struct AdjustChoices {
    std::vector<std::uint32_t> freeParameters;
    std::vector<std::uint8_t> fixedPoses;
    std::vector<std::uint8_t> fixedPoints;
};

// A model's observations and where each free quantity sits in the parameter vector: first every
// camera's free parameters (cameras in model order, each in the order of its names), then the
// pose (rvec, tvec) of every free image, then the xyz of every free point. A column of -1 is
// fixed: the quantity keeps the model's value.
struct AdjustLayout {
    std::vector<AnyCamera> startCameras;      // each image's camera as the model has it
    std::vector<std::uint32_t> imageCamera;   // each image's index into model.cameras
    std::vector<FreeParameters> cameraFree;   // per camera
    std::vector<std::int64_t> cameraColumns;  // per camera, the first of its free parameters
    std::vector<std::int64_t> poseColumns;    // per image
    std::vector<std::int64_t> pointColumns;   // per point
    std::vector<Vec3> startPoints;
    std::vector<AdjustObservation> observations;  // image by image, in keypoint order
    std::vector<std::size_t> imageStarts;         // image i's observations: imageStarts[i], [i + 1]
    std::int64_t columnCount = 0;
};

// An error where an image's camera is missing or has no lens camera, a mask names a parameter
// beyond its camera's, a choice list has the wrong length or a keypoint names a point the model
// lacks. A camera no image uses gets no columns.
Result<AdjustLayout> adjustLayoutOf(const ColmapModel& model, const AdjustChoices& choices);

}  // namespace orbitview
