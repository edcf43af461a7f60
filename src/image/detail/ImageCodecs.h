#pragma once

#include <orbitview/image/Image8.h>

#include <algorithm>
#include <cstddef>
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
// pixel buffer is made, and the buffer then grows with the rows the file really holds (see
// rowsToHold), never to the header's size at once: a small file that claims a large image
// fails having touched the memory of its own rows alone. An interlaced PNG, whose rows come
// in seven passes over the whole image, is held to what its file's size can hold instead.
std::string readPng(std::FILE* file, std::optional<ImageSize> expected, Image8& out);
std::string readJpeg(std::FILE* file, std::optional<ImageSize> expected, Image8& out);

// How many rows of `stride` bytes the pixel buffer holds next, once its `held` rows are read,
// of `height`: rows of 1 MiB at first, then twice as many each time.
inline std::size_t rowsToHold(std::size_t held, std::size_t height, std::size_t stride) {
    const std::size_t first = std::max<std::size_t>(1, (std::size_t{1} << 20) / stride);
    return std::min(height, std::max(first, held * 2));
}

// The image, whose size and pixels agree, to the open file.
std::string writePng(std::FILE* file, const Image8& image, bool srgb);
std::string writeJpeg(std::FILE* file, const Image8& image, int quality);

}  // namespace orbitview::detail
