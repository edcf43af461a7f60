// Feeds arbitrary bytes to the readers of the sparse-model files, binary and text, and of
// transforms.json, and traps when an accepted file cannot be written back, when a binary file
// written back differs from the bytes read, when text written, read and written again
// changes, or when the sanitizers see undefined behaviour. The first byte picks the reader.
#include <orbitview/camera/formats/ColmapBinary.h>
#include <orbitview/camera/formats/ColmapText.h>
#include <orbitview/camera/formats/TransformsJson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace orbitview;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

template <typename Parse, typename Write>
void binaryRoundTrip(std::string_view bytes, Parse parse, Write write) {
    const auto read = parse(bytes, "fuzz.bin");
    if (!read) return;
    const auto written = write(read.value());
    require(written.ok());
    require(written.value() == bytes);
}

template <typename Parse, typename Write>
void textRoundTrip(std::string_view text, Parse parse, Write write) {
    const auto read = parse(text, "fuzz.txt");
    if (!read) return;
    const auto written = write(read.value());
    require(written.ok());
    const auto again = parse(written.value(), "written.txt");
    require(again.ok());
    const auto rewritten = write(again.value());
    require(rewritten.ok());
    require(rewritten.value() == written.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 7) {
        case 0:
            binaryRoundTrip(bytes, parseColmapCamerasBinary,
                            [](const auto& v) { return colmapCamerasBinary(v); });
            break;
        case 1:
            binaryRoundTrip(bytes, parseColmapImagesBinary,
                            [](const auto& v) { return colmapImagesBinary(v); });
            break;
        case 2:
            binaryRoundTrip(bytes, parseColmapPoints3DBinary,
                            [](const auto& v) { return colmapPoints3DBinary(v); });
            break;
        case 3:
            textRoundTrip(bytes, parseColmapCamerasText,
                          [](const auto& v) { return colmapCamerasText(v); });
            break;
        case 4:
            textRoundTrip(bytes, parseColmapImagesText,
                          [](const auto& v) { return colmapImagesText(v); });
            break;
        case 5:
            textRoundTrip(bytes, parseColmapPoints3DText,
                          [](const auto& v) { return colmapPoints3DText(v); });
            break;
        default:
            textRoundTrip(bytes, parseTransformsJson,
                          [](const auto& v) { return transformsJson(v); });
            break;
    }
    return 0;
}
