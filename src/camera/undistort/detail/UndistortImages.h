#pragma once

#include <orbitview/camera/undistort/ModelUndistort.h>
#include <orbitview/image/ImageFile.h>

#include <string>
#include <utility>

namespace orbitview::detail {

// An undistortion's error: the message, and whether the file system refused (OSError in Python).
inline FormatError undistortFailure(std::string message, bool fileSystem = false) {
    FormatError e;
    e.message = std::move(message);
    e.fileSystem = fileSystem;
    return e;
}

// Every image of `model` remapped (or copied) to its image of `undistorted` under outImagesDir,
// on options.threads threads, each camera's map built once: undistortModel's images, with no
// check of its own.
Status undistortImages(const ColmapModel& model, const ColmapModel& undistorted,
                       const std::filesystem::path& imagesDir,
                       const std::filesystem::path& outImagesDir,
                       const ModelUndistortOptions& options);

// Writes the image under a name of this process and thread beside out's own, then renames it
// into place; the temporary file goes on failure, and the error names out.
Status writeImageInPlace(const std::filesystem::path& out, const Image8& image, int jpegQuality);

// checkModelUndistortion's rules for one folder: refused where out is, holds or lies in input
// (`what` names it, "images folder"), or (emptyOrMissing) holds anything.
Status outputApartFrom(const std::filesystem::path& out, const std::filesystem::path& input,
                       const char* what);
Status outputEmptyOrMissing(const std::filesystem::path& out);

}  // namespace orbitview::detail
