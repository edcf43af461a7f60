#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>

#include <string_view>
#include <vector>

#include "ColmapChecks.h"

namespace orbitview::detail {

// The parsers of the public readers, which also check references when given what they may
// refer to (nullptr: not checked).
Result<std::vector<ColmapImage>> parseImagesBinary(std::string_view bytes, std::string_view file,
                                                   const CameraIds* cameras);
Result<ColmapPoints3D> parsePoints3DBinary(std::string_view bytes, std::string_view file,
                                           const ImageKeypoints* images);
Result<std::vector<ColmapImage>> parseImagesText(std::string_view text, std::string_view file,
                                                 const CameraIds* cameras);
Result<ColmapPoints3D> parsePoints3DText(std::string_view text, std::string_view file,
                                         const ImageKeypoints* images);

// Where a track element of a point names no keypoint, or one of another 3-D point: its
// message, or nothing.
std::optional<std::string> trackFault(std::uint64_t pointId, std::uint32_t imageId,
                                      std::uint32_t point2D, const ImageKeypoints& images);

}  // namespace orbitview::detail
