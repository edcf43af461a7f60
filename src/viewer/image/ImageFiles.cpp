/*
 * Wraps the library's image reading and writing for the viewer, converting between files of
 * varying channel count and packed three-byte pixels.
 */
#include <orbitview/image/ImageFile.h>
#include <orbitview/viewer/image/ImageFiles.h>

#include <cstddef>

namespace orbitview::viewer {

Result<RgbImage> readImage(const std::filesystem::path& path, std::optional<ImageSize> expected) {
    Result<Image8> read = readImageFile(path, expected);
    // A failed read or size mismatch goes back to the caller unchanged.
    if (!read) return read.error();
    Image8& image = read.value();
    RgbImage out{image.width, image.height, {}};
    if (image.channels == 3) {
        out.rgb = std::move(image.pixels);
        return out;
    }
    // Widening the width first keeps the product out of 32-bit arithmetic, which 50000 by 50000
    // pixels would overflow.
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    out.rgb.resize(3 * count);
    const int colour = image.channels >= 3 ? 1 : 0;  // grey is its one value thrice
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            out.rgb[3 * i + c] = image.pixels[i * image.channels + c * colour];
    return out;
}

Status writePng(const std::filesystem::path& path, const RgbImage& image) {
    const Image8 rgb{image.width, image.height, 3, image.rgb};
    return writePngFile(path, rgb, ImageWriteOptions{.srgb = true});
}

}  // namespace orbitview::viewer
