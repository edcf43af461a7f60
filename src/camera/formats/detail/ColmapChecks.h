#pragma once

#include <orbitview/camera/formats/ColmapModel.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace orbitview::detail {

// What the images of a model may refer to, and what the tracks of its points may.
using CameraIds = std::unordered_set<std::uint32_t>;
using ImagePointCounts = std::unordered_map<std::uint32_t, std::uint64_t>;

// Every fault of a record that a reader rejects and a writer refuses to write, as a message;
// nothing when there is none.
std::optional<std::string> cameraFault(const ColmapCamera& camera);
std::optional<std::string> imagePoseFault(const ColmapImage& image);
std::optional<std::string> imageFault(const ColmapImage& image);
std::optional<std::string> pointsFault(const ColmapPoints3D& points);

std::optional<std::string> duplicateCameraFault(std::span<const ColmapCamera> cameras);
std::optional<std::string> duplicateImageFault(std::span<const ColmapImage> images);

bool isZero(const Quaternion& q);

}  // namespace orbitview::detail
