#pragma once

#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/image/Image8.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orbitview {

// The largest image read: at most 65535 pixels a side and 2^28 pixels in all (1 GiB as RGBA).
// A file's header is held to it before any pixel buffer exists.
inline constexpr std::int64_t maxImageSide = 65535;
inline constexpr std::int64_t maxImagePixels = std::int64_t{1} << 28;

// A regular PNG (8-bit, or 16-bit reduced to its high byte; palettes and low-bit grey expanded,
// transparency to alpha) or JPEG (grey or RGB) file, by its contents. The size in its header
// is checked before the pixels are read: against the limits above and, given `expected` (the
// size of the camera that took it), against that. The pixels' memory then grows with the rows
// the file really holds, so a small file claiming a large image costs no more than its own
// rows (an interlaced PNG's claim is held to its file's size). Whatever libpng or libjpeg finds
// wrong, their warnings included (a file that ends early, a bad CRC, data after the end), is one
// error naming the file; neither library writes anything to stderr. fileSystem is set where the
// file cannot be opened or is not a regular file (a folder, a device, a pipe).
Result<Image8> readImageFile(const std::filesystem::path& path,
                             std::optional<ImageSize> expected = std::nullopt);

struct ImageWriteOptions {
    int jpegQuality = 95;
    // A PNG's sRGB chunk, for pixels meant as a screen shows them (a screenshot).
    bool srgb = false;
};

// PNG for a .png name and JPEG (grey or RGB only) for .jpg or .jpeg, in either case; other
// names are an error. The same image gives the same bytes every time.
Status writeImageFile(const std::filesystem::path& path, const Image8& image,
                      const ImageWriteOptions& options = {});

// PNG whatever the name.
Status writePngFile(const std::filesystem::path& path, const Image8& image,
                    const ImageWriteOptions& options = {});

}  // namespace orbitview
