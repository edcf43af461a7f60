#pragma once

// Tracks for a made-up reconstruction: point i gets trackLength(i) observations, one in each
// of the first images in turn, as new keypoints of those images, and the mean error error(i).
#include <orbitview/camera/formats/ColmapModel.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orbitview::test {

void addTracks(ColmapModel& model, const std::function<std::uint32_t(std::size_t)>& trackLength,
               const std::function<double(std::size_t)>& error);

}  // namespace orbitview::test
