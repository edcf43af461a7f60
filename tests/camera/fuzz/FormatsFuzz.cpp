// Feeds arbitrary bytes to the readers of the sparse-model files (cameras, images, points3D,
// rigs, frames), binary and text, and of transforms.json, and traps when an accepted file
// cannot be written back, when a binary file written back differs from the bytes read, when
// text written, read and written again changes, when a camera read cannot be written back as
// its own model through CameraIntrinsics, when a transforms.json frame's camera_model or
// coefficients change on the way, or when the sanitizers see undefined behaviour. The first
// byte picks the reader.
#include <orbitview/camera/formats/ColmapBinary.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/formats/ColmapRigs.h>
#include <orbitview/camera/formats/ColmapText.h>
#include <orbitview/camera/formats/TransformsJson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// How many parameters of a model follow its pinhole's (f, cx, cy or fx, fy, cx, cy).
std::size_t colmapLensParamCount(ColmapCameraModel model) {
    using M = ColmapCameraModel;
    const bool simple = model == M::simplePinhole || model == M::simpleRadial ||
                        model == M::radial || model == M::simpleRadialFisheye ||
                        model == M::radialFisheye || model == M::simpleFisheye ||
                        model == M::simpleDivision;
    return static_cast<std::size_t>(colmapParamCount(model)) - (simple ? 3 : 4);
}

// Every camera has intrinsics, and its own model holds them with the same lens parameters.
void camerasThroughIntrinsics(const std::vector<ColmapCamera>& cameras) {
    for (const ColmapCamera& camera : cameras) {
        const auto k = intrinsicsFromColmap(camera);
        if (!k) {
            // Only a size beyond 32 bits is refused.
            require(camera.width > 0x7fffffffu || camera.height > 0x7fffffffu);
            continue;
        }
        const auto back = colmapFromIntrinsics(camera.id, k.value(), camera.model);
        require(back.ok());
        // The focal length and the parameters after the pinhole's come back bit for bit (the
        // principal point moves by half a pixel and back, which may round).
        const std::vector<double>& p = camera.params;
        const std::vector<double>& q = back.value().params;
        require(p.size() == q.size());
        const bool panorama = camera.model == ColmapCameraModel::equirectangular;
        const std::size_t lens = panorama ? 0 : p.size() - colmapLensParamCount(camera.model);
        require(std::memcmp(&p[0], &q[0], sizeof(double)) == 0);
        for (std::size_t i = lens; i < p.size(); ++i) {
            require(std::memcmp(&p[i], &q[i], sizeof(double)) == 0);
        }
        require(smallestColmapModel(k.value()).has_value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 11) {
        case 0:
            binaryRoundTrip(bytes, parseColmapCamerasBinary,
                            [](const auto& v) { return colmapCamerasBinary(v); });
            if (const auto cameras = parseColmapCamerasBinary(bytes, "fuzz.bin")) {
                camerasThroughIntrinsics(cameras.value());
            }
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
        case 7:
            binaryRoundTrip(bytes, parseColmapRigsBinary,
                            [](const auto& v) { return colmapRigsBinary(v); });
            break;
        case 8:
            binaryRoundTrip(bytes, parseColmapFramesBinary,
                            [](const auto& v) { return colmapFramesBinary(v); });
            break;
        case 9:
            textRoundTrip(bytes, parseColmapRigsText,
                          [](const auto& v) { return colmapRigsText(v); });
            break;
        case 10:
            textRoundTrip(bytes, parseColmapFramesText,
                          [](const auto& v) { return colmapFramesText(v); });
            break;
        default:
            textRoundTrip(bytes, parseTransformsJson,
                          [](const auto& v) { return transformsJson(v); });
            break;
    }
    return 0;
}
