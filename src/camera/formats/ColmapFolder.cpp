#include <orbitview/camera/formats/ColmapBinary.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapText.h>

#include "detail/ColmapParsers.h"
#include "detail/Files.h"

namespace orbitview {

namespace {

bool hasAll(const std::filesystem::path& folder, const char* extension) {
    std::error_code ignored;
    for (const char* stem : {"cameras", "images", "points3D"}) {
        if (!std::filesystem::is_regular_file(folder / (std::string(stem) + extension), ignored)) {
            return false;
        }
    }
    return true;
}

struct Parsers {
    Result<std::vector<ColmapCamera>> (*cameras)(std::string_view, std::string_view);
    Result<std::vector<ColmapImage>> (*images)(std::string_view, std::string_view,
                                               const detail::CameraIds*);
    Result<ColmapPoints3D> (*points)(std::string_view, std::string_view,
                                     const detail::ImageKeypoints*);
    const char* extension;
};

constexpr Parsers binaryParsers{parseColmapCamerasBinary, detail::parseImagesBinary,
                                detail::parsePoints3DBinary, ".bin"};
constexpr Parsers textParsers{parseColmapCamerasText, detail::parseImagesText,
                              detail::parsePoints3DText, ".txt"};

Result<ColmapModel> readWith(const std::filesystem::path& folder, const Parsers& parse) {
    const auto path = [&](const char* stem) {
        return folder / (stem + std::string(parse.extension));
    };
    ColmapModel model;

    const auto camerasPath = path("cameras");
    auto camerasFile = detail::readWholeFile(camerasPath);
    if (!camerasFile) return camerasFile.error();
    auto cameras = parse.cameras(camerasFile.value(), camerasPath.string());
    if (!cameras) return cameras.error();
    model.cameras = std::move(cameras).value();

    detail::CameraIds cameraIds;
    for (const ColmapCamera& camera : model.cameras) cameraIds.insert(camera.id);
    const auto imagesPath = path("images");
    auto imagesFile = detail::readWholeFile(imagesPath);
    if (!imagesFile) return imagesFile.error();
    auto images = parse.images(imagesFile.value(), imagesPath.string(), &cameraIds);
    if (!images) return images.error();
    model.images = std::move(images).value();

    detail::ImageKeypoints keypoints;
    for (const ColmapImage& image : model.images) keypoints.add(image.id, image.point3DIds);
    keypoints.index();
    const auto pointsPath = path("points3D");
    auto pointsFile = detail::readWholeFile(pointsPath);
    if (!pointsFile) return pointsFile.error();
    auto points = parse.points(pointsFile.value(), pointsPath.string(), &keypoints);
    if (!points) return points.error();
    model.points = std::move(points).value();
    return model;
}

// What readColmapModel would reject across the files: images of cameras that do not exist,
// tracks naming keypoints that do not exist or belong to another point.
std::optional<std::string> referenceFault(const ColmapModel& model) {
    detail::CameraIds cameraIds;
    for (const ColmapCamera& camera : model.cameras) cameraIds.insert(camera.id);
    detail::ImageKeypoints keypoints;
    for (const ColmapImage& image : model.images) {
        if (!cameraIds.contains(image.cameraId)) {
            return "image " + std::to_string(image.id) + " names camera " +
                   std::to_string(image.cameraId) + ", which does not exist";
        }
        keypoints.add(image.id, image.point3DIds);
    }
    keypoints.index();
    const ColmapPoints3D& points = model.points;
    if (!points.isConsistent()) return "the arrays of the 3-D points do not agree in size";
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::uint64_t j = points.trackStarts[i]; j < points.trackStarts[i + 1]; ++j) {
            if (auto fault = detail::trackFault(points.ids[i], points.trackImageIds[j],
                                                points.trackPoint2D[j], keypoints)) {
                return "point " + std::to_string(points.ids[i]) + ": " + *fault;
            }
        }
    }
    return std::nullopt;
}

FormatError inFile(FormatError error, const std::filesystem::path& path) {
    error.file = path.string();
    return error;
}

}  // namespace

Result<ColmapForm> colmapFolderForm(const std::filesystem::path& folder) {
    if (hasAll(folder, ".bin")) return ColmapForm::binary;
    if (hasAll(folder, ".txt")) return ColmapForm::text;
    return detail::fileSystemError(folder.string(),
                                   "holds neither cameras, images and points3D .bin files nor the "
                                   "three .txt files");
}

Result<ColmapModel> readColmapModel(const std::filesystem::path& folder) {
    const auto form = colmapFolderForm(folder);
    if (!form) return form.error();
    return readWith(folder, form.value() == ColmapForm::binary ? binaryParsers : textParsers);
}

Status writeColmapModel(const std::filesystem::path& folder, const ColmapModel& model,
                        ColmapForm form) {
    const bool binary = form == ColmapForm::binary;
    const char* extension = binary ? ".bin" : ".txt";
    const auto path = [&](const char* stem) { return folder / (stem + std::string(extension)); };
    if (auto fault = referenceFault(model)) return detail::errorInFile(folder.string(), *fault);
    // Every file is made before any is written, so a refused model leaves no part behind.
    auto cameras = binary ? colmapCamerasBinary(model.cameras) : colmapCamerasText(model.cameras);
    if (!cameras) return inFile(cameras.error(), path("cameras"));
    auto images = binary ? colmapImagesBinary(model.images) : colmapImagesText(model.images);
    if (!images) return inFile(images.error(), path("images"));
    auto points = binary ? colmapPoints3DBinary(model.points) : colmapPoints3DText(model.points);
    if (!points) return inFile(points.error(), path("points3D"));
    if (auto s = detail::writeWholeFile(path("cameras"), cameras.value()); !s) return s;
    if (auto s = detail::writeWholeFile(path("images"), images.value()); !s) return s;
    return detail::writeWholeFile(path("points3D"), points.value());
}

}  // namespace orbitview
