/*
 * Judges the width and height from an image's header and gives the reason for refusing them, or an
 * empty string; the first rule broken is the one reported.
 */
#include <orbitview/image/ImageFile.h>
#include <orbitview/image/detail/ImageCodecs.h>

namespace orbitview::detail {

std::string sizeFault(std::uint64_t width, std::uint64_t height,
                      std::optional<ImageSize> expected) {
    const std::string size = std::to_string(width) + " by " + std::to_string(height) + " pixels";
    if (width == 0 || height == 0) return "the image is " + size;
    // The sides are tested first, so the product is at most 65535 * 65535 and cannot overflow.
    // 16384 by 16384 is exactly 2^28 and passes.
    if (width > maxImageSide || height > maxImageSide ||
        width * height > static_cast<std::uint64_t>(maxImagePixels))
        return "the image is " + size + ", more than the " + std::to_string(maxImageSide) +
               " a side and " + std::to_string(maxImagePixels) + " in all that are read";
    if (expected && (width != static_cast<std::uint64_t>(expected->width) ||
                     height != static_cast<std::uint64_t>(expected->height)))
        return "the image is " + size + ", its camera " + std::to_string(expected->width) + " by " +
               std::to_string(expected->height);
    return {};
}

}  // namespace orbitview::detail
