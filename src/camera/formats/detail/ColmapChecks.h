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

// The keypoint count of each image id: in a table indexed by id where ids are dense enough,
// so that checking millions of track elements costs an array access each.
class ImagePointCounts {
  public:
    void add(std::uint32_t id, std::uint64_t count) { sparse_.emplace(id, count); }
    // Call once every image is added.
    void index();
    // The count of the image, or nothing if there is no such image.
    std::optional<std::uint64_t> find(std::uint32_t id) const {
        if (!dense_.empty()) {
            if (id >= dense_.size() || dense_[id] == absent) return std::nullopt;
            return dense_[id];
        }
        const auto found = sparse_.find(id);
        if (found == sparse_.end()) return std::nullopt;
        return found->second;
    }

  private:
    static constexpr std::uint64_t absent = ~std::uint64_t{0};
    std::unordered_map<std::uint32_t, std::uint64_t> sparse_;
    std::vector<std::uint64_t> dense_;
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
