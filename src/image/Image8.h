#pragma once

#include <cstdint>
#include <vector>

namespace orbitview {

// An 8-bit image: height rows of width pixels of `channels` interleaved values (1 grey, 2 grey
// and alpha, 3 RGB, 4 RGBA), rows packed, from the top.
struct Image8 {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    std::vector<std::uint8_t> pixels;
};

// An image's width and height in pixels.
struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const ImageSize&) const = default;
};

}  // namespace orbitview
