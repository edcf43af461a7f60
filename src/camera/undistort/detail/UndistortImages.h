#pragma once

#include <orbitview/camera/undistort/ModelUndistort.h>

namespace orbitview::detail {

// Every image of `model` remapped (or copied) to its image of `undistorted` under outImagesDir,
// on options.threads threads, each camera's map built once: undistortModel's images, with no
// check of its own.
Status undistortImages(const ColmapModel& model, const ColmapModel& undistorted,
                       const std::filesystem::path& imagesDir,
                       const std::filesystem::path& outImagesDir,
                       const ModelUndistortOptions& options);

// checkModelUndistortion's rules for one folder: refused where out is, holds or lies in input
// (`what` names it, "images folder"), or (emptyOrMissing) holds anything.
Status outputApartFrom(const std::filesystem::path& out, const std::filesystem::path& input,
                       const char* what);
Status outputEmptyOrMissing(const std::filesystem::path& out);

}  // namespace orbitview::detail
