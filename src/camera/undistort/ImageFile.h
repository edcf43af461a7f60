#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orbitview {

// An 8-bit image: height rows of width pixels of `channels` interleaved values (1 grey, 2 grey
// and alpha, 3 RGB, 4 RGBA), rows packed.
struct Image8 {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    std::vector<std::uint8_t> pixels;
};

// The outcome of reading or writing an image file: error empty when it went well.
struct ImageFileResult {
    Image8 image;
    std::string error;

    bool ok() const { return error.empty(); }
};

// PNG (8-bit, or 16-bit reduced to its high byte; palettes expanded) and JPEG (grey or RGB)
// files, by their contents. Everything else is an error naming the file.
ImageFileResult readImageFile(const std::filesystem::path& path);

// Writes PNG for a .png name and JPEG (at `jpegQuality`, grey or RGB only) for .jpg or .jpeg,
// in either case; other names are an error. The same image gives the same bytes every time.
std::string writeImageFile(const std::filesystem::path& path, const Image8& image,
                           int jpegQuality = 95);

}  // namespace orbitview
