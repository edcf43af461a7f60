// Feeds arbitrary files to the viewer's loadScene as it meets them on its command line, and to
// the PLY and transforms.json file readers. The first byte picks what the rest is: a sparse
// model folder, binary or text, its files split at separator lines as in model_folder_fuzz; a
// transforms.json with, after a separator line, the points.ply beside it that its
// ply_file_path may name; a PLY file named cloud.ply; or one named cloud, known by its first
// bytes. Traps when readPly or readTransformsJson reads a file otherwise than parsePly or
// parseTransformsJson read its bytes, when a scene's colours are neither absent nor three a
// point, when framingBox is not a box of a low and a high corner, or when the sanitizers see
// undefined behaviour.
#include <orbitview/camera/formats/PlyPointCloud.h>
#include <orbitview/camera/formats/TransformsJson.h>
#include <orbitview/viewer/Scene.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzFiles.h"

namespace {

using namespace orbitview;
namespace fs = std::filesystem;
using fuzz::require;

constexpr std::array<std::string_view, 5> stems = {"cameras", "images", "points3D", "rigs",
                                                   "frames"};

fs::path modelFolder(std::string_view bytes, const char* extension) {
    const fs::path folder = fuzz::freshFolder("scene") / "sparse";
    fs::create_directory(folder);
    const auto parts = fuzz::splitFiles(bytes, stems.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        fuzz::writeFile(folder / (std::string(stems[i]) + extension), parts[i]);
    }
    return folder;
}

// The file reader gives what the in-memory parser gives for the file's bytes.
void plyFileAsBytes(const fs::path& file, std::string_view bytes) {
    const auto read = readPly(file);
    const auto parsed = parsePly(bytes, file.string());
    require(read.ok() == parsed.ok());
    if (read) require(read.value() == parsed.value());
}

void transformsFileAsBytes(const fs::path& file, std::string_view bytes) {
    const auto read = readTransformsJson(file);
    const auto parsed = parseTransformsJson(bytes, file.string());
    require(read.ok() == parsed.ok());
    if (!read) return;
    const auto a = transformsJson(read.value());
    const auto b = transformsJson(parsed.value());
    require(a.ok() && b.ok() && a.value() == b.value());
}

fs::path transformsFolder(std::string_view bytes) {
    const fs::path folder = fuzz::freshFolder("scene");
    const auto parts = fuzz::splitFiles(bytes, 2);
    const fs::path json = folder / "transforms.json";
    fuzz::writeFile(json, parts[0]);
    transformsFileAsBytes(json, parts[0]);
    if (parts.size() > 1) {
        fuzz::writeFile(folder / "points.ply", parts[1]);
        plyFileAsBytes(folder / "points.ply", parts[1]);
    }
    return json;
}

fs::path plyFile(std::string_view bytes, const char* name) {
    const fs::path file = fuzz::freshFolder("scene") / name;
    fuzz::writeFile(file, bytes);
    plyFileAsBytes(file, bytes);
    return file;
}

void checkScene(const viewer::Scene& scene) {
    require(scene.xyz.size() % 3 == 0);
    require(scene.rgb.empty() || scene.rgb.size() == scene.xyz.size());
    // Said the NaN-proof way: no axis runs backwards.
    const viewer::Box box = viewer::framingBox(scene);
    require(!(box.low.x > box.high.x) && !(box.low.y > box.high.y) && !(box.low.z > box.high.z));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    fs::path path;
    switch (data[0] % 5) {
        case 0:
            path = modelFolder(bytes, ".bin");
            break;
        case 1:
            path = modelFolder(bytes, ".txt");
            break;
        case 2:
            path = transformsFolder(bytes);
            break;
        case 3:
            path = plyFile(bytes, "cloud.ply");
            break;
        default:
            path = plyFile(bytes, "cloud");
            break;
    }
    const auto scene = viewer::loadScene(path, std::nullopt);
    if (scene) checkScene(scene.value());
    return 0;
}
