#pragma once

#include <orbitview/camera/formats/ColmapModel.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orbitview::detail {

// What the images of a model may refer to, and what the tracks of its points may.
using CameraIds = std::unordered_set<std::uint32_t>;

// The keypoints' point3D ids of each image id: in a table indexed by id where ids are dense
// enough, so that checking millions of track elements costs an array access each. The
// images must outlive it.
class ImageKeypoints {
  public:
    void add(std::uint32_t id, const std::vector<std::uint64_t>& point3DIds) {
        sparse_.emplace(id, &point3DIds);
    }
    // Call once every image is added.
    void index();
    // The point3D ids of the image's keypoints, or nullptr if there is no such image.
    const std::vector<std::uint64_t>* find(std::uint32_t id) const {
        if (!dense_.empty()) return id < dense_.size() ? dense_[id] : nullptr;
        const auto found = sparse_.find(id);
        return found == sparse_.end() ? nullptr : found->second;
    }

  private:
    std::unordered_map<std::uint32_t, const std::vector<std::uint64_t>*> sparse_;
    std::vector<const std::vector<std::uint64_t>*> dense_;
};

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
