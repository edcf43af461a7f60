// Feeds arbitrary files to the sparse-model folder reader. The input after its first byte is
// split at separator lines into cameras, images, points3D, rigs and frames (as many files as
// there are parts), written into a scratch folder, binary or text by the first byte's lowest
// bit, and read with readColmapModel. Traps when an accepted model cannot be written in either
// form (text only where no image name holds a blank), when what was written cannot be read
// again, when the binary files written after a trip through the text form differ from those
// written straight from the model, or when the sanitizers see undefined behaviour.
#include <orbitview/camera/formats/ColmapFolder.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzFiles.h"

namespace {

using namespace orbitview;
namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> stems = {"cameras", "images", "points3D", "rigs",
                                                   "frames"};

// The files of the folder of that form, one after another.
std::string bytesOf(const fs::path& folder, const char* extension) {
    std::string all;
    for (std::string_view stem : stems) {
        const fs::path file = folder / (std::string(stem) + extension);
        if (!fs::exists(file)) continue;
        all += std::string(stem) + "\n" + fuzz::readFile(file) + std::string(fuzz::fileSeparator);
    }
    return all;
}

// The text form's names end at a blank, so a binary model whose image names hold one is refused
// in text.
bool textCarries(const ColmapModel& model) {
    for (const ColmapImage& image : model.images) {
        if (image.name.find_first_of(" \t\r\n\v\f") != std::string::npos) return false;
    }
    return true;
}

// The model written in that form into a fresh folder, and read back.
ColmapModel throughFolder(const ColmapModel& model, const fs::path& folder, ColmapForm form) {
    fuzz::require(writeColmapModel(folder, model, form).ok());
    auto back = readColmapModel(folder);
    fuzz::require(back.ok());
    return std::move(back.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool text = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const fs::path folder = fuzz::freshFolder("model");
    const auto parts = fuzz::splitFiles(bytes, stems.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        fuzz::writeFile(folder / (std::string(stems[i]) + (text ? ".txt" : ".bin")), parts[i]);
    }
    const auto model = readColmapModel(folder);
    if (!model) return 0;

    const fs::path binary = fuzz::freshFolder("binary");
    throughFolder(model.value(), binary, ColmapForm::binary);
    if (!textCarries(model.value())) return 0;
    const ColmapModel fromText =
        throughFolder(model.value(), fuzz::freshFolder("text"), ColmapForm::text);
    const fs::path again = fuzz::freshFolder("again");
    throughFolder(fromText, again, ColmapForm::binary);
    fuzz::require(bytesOf(binary, ".bin") == bytesOf(again, ".bin"));
    return 0;
}
