#pragma once

#include <orbitview/camera/formats/FormatError.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orbitview::viewer {

// Eight-bit RGB, row by row from the top.
struct RgbImage {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// A PNG or JPEG file (told apart by its first bytes), through libpng and libjpeg; grey,
// palette and alpha are turned into RGB (alpha dropped).
Result<RgbImage> readImage(const std::filesystem::path& path);

// A PNG of the image, with no time or other chunk that would change from run to run.
Status writePng(const std::filesystem::path& path, const RgbImage& image);

}  // namespace orbitview::viewer
