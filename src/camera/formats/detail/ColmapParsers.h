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
                                           const ImagePointCounts* images);
Result<std::vector<ColmapImage>> parseImagesText(std::string_view text, std::string_view file,
                                                 const CameraIds* cameras);
Result<ColmapPoints3D> parsePoints3DText(std::string_view text, std::string_view file,
                                         const ImagePointCounts* images);

// Where a track element points to nothing: its message, or nothing.
std::optional<std::string> trackFault(std::uint32_t imageId, std::uint32_t point2D,
                                      const ImagePointCounts& images);

}  // namespace orbitview::detail
