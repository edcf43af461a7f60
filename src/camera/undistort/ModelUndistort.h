#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/undistort/Remap.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>

#include <cstddef>
#include <filesystem>

namespace orbitview {

struct ModelUndistortOptions {
    double alpha = allPixelsValid;  // see undistortedPinhole
    Interpolation interpolation = Interpolation::bilinear;
    unsigned threads = 0;  // 0: all
    int jpegQuality = 95;
    // A photo of another size than its camera is an error, unless this is set: then it is
    // taken as the camera's image resampled, and the map's points are scaled to it per axis.
    bool scaleImages = false;
};

// The sparse model as its undistorted images see it: every camera becomes a PINHOLE camera of
// the same size (undistortedPinhole of its lens at alpha), poses and 3-D points stay, and every
// keypoint moves through the same rays as the images' maps, from the source image to the
// undistorted one (transferPoints), also where it lands outside the new image. A keypoint that
// the lens cannot invert (beyond its valid region) keeps its place and leaves its 3-D point's
// track. An error for a camera model without a lens of ours.
Result<ColmapModel> undistortedModel(const ColmapModel& model, double alpha);

// Reads image imageIndex of `model` (imagesDir / its name), remaps it to the matching image
// of `undistorted` (as undistortedModel made it) and writes it under outImagesDir by the same
// name, creating folders on the way. The same inputs give the same bytes, whichever process or
// thread runs it.
Status undistortImageFile(const ColmapModel& model, const ColmapModel& undistorted,
                          std::size_t imageIndex, const std::filesystem::path& imagesDir,
                          const std::filesystem::path& outImagesDir,
                          const ModelUndistortOptions& options);

// The whole model: outDir/sparse/ (binary) and outDir/images/, the images on options.threads
// threads, each with its camera's map built once.
Status undistortModel(const ColmapModel& model, const std::filesystem::path& imagesDir,
                      const std::filesystem::path& outDir, const ModelUndistortOptions& options);

}  // namespace orbitview
