#pragma once

#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/image/Image8.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace orbitview::viewer {

// Eight-bit RGB, row by row from the top: what glDrawPixels is given.
struct RgbImage {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// A PNG or JPEG file as readImageFile reads it (the size checked against `expected`, its
// camera's, when given); grey becomes RGB and alpha is dropped.
Result<RgbImage> readImage(const std::filesystem::path& path,
                           std::optional<ImageSize> expected = std::nullopt);

// A PNG of the image marked sRGB (a screenshot), whatever the name, with no time or other chunk
// that would change from run to run.
Status writePng(const std::filesystem::path& path, const RgbImage& image);

}  // namespace orbitview::viewer
