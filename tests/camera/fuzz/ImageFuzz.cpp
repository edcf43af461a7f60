// Feeds arbitrary bytes, as a file, to the image reader, and traps when an accepted image breaks
// the limits or its own size, when its PNG does not read back to the same pixels, or when the
// sanitizers see undefined behaviour.
#include <orbitview/image/ImageFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "FuzzFiles.h"

namespace {

using orbitview::fuzz::require;

// The input as a file, and the image written back, in the process's scratch folder: paths of
// the same text on every run, so that a run's mutations are the same too.
const std::filesystem::path& scratch(const char* name) {
    static const std::filesystem::path folder = orbitview::fuzz::freshFolder("image");
    static const std::filesystem::path input = folder / "input", png = folder / "again.png";
    return name[0] == 'i' ? input : png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orbitview;
    const std::filesystem::path& input = scratch("input");
    orbitview::fuzz::writeFile(input, std::string_view(reinterpret_cast<const char*>(data), size));
    const Result<Image8> read = readImageFile(input);
    if (!read) {
        require(read.error().file == input.string() && !read.error().message.empty());
        return 0;
    }
    const Image8& image = read.value();
    require(image.width > 0 && image.width <= maxImageSide);
    require(image.height > 0 && image.height <= maxImageSide);
    require(std::int64_t{image.width} * image.height <= maxImagePixels);
    require(image.channels >= 1 && image.channels <= 4);
    require(image.pixels.size() ==
            static_cast<std::size_t>(image.width) * image.height * image.channels);
    const std::filesystem::path& png = scratch("png");
    require(writeImageFile(png, image).ok());
    const Result<Image8> again = readImageFile(png, ImageSize{image.width, image.height});
    require(again.ok() && again.value().channels == image.channels &&
            again.value().pixels == image.pixels);
    return 0;
}
