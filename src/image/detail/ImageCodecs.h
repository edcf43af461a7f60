#pragma once

#include <orbitview/image/Image8.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace orbitview::detail {

// Why an image of this size is not read (beyond the limits, or not the expected size), or
// nothing.
std::string sizeFault(std::uint64_t width, std::uint64_t height, std::optional<ImageSize> expected);

// Each reads the whole file from its start into out; an empty string when it went well, what
// is wrong otherwise (and out is left empty). The header's size passes sizeFault before any
// pixel buffer is made.
std::string readPng(std::FILE* file, std::optional<ImageSize> expected, Image8& out);
std::string readJpeg(std::FILE* file, std::optional<ImageSize> expected, Image8& out);

// The image, whose size and pixels agree, to the open file.
std::string writePng(std::FILE* file, const Image8& image, bool srgb);
std::string writeJpeg(std::FILE* file, const Image8& image, int quality);

}  // namespace orbitview::detail
