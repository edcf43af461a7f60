#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/undistort/Remap.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>

#include <cstddef>
#include <filesystem>

namespace orbitview {

struct ModelUndistortOptions {
    double alpha = allPixelsValid;  // see undistortedCamera
    // The rest of each new camera's choices (its alpha is the one above; its width and height
    // are each camera's own).
    UndistortedCameraOptions camera;
    Interpolation interpolation = Interpolation::bilinear;
    unsigned threads = 0;  // 0: processorCount(), the processors the process may run on
    int jpegQuality = 95;  // of the JPEG files written, 1 to 100; PNG files stay PNG
    // A photo of another size than its camera is an error, unless this is set: then it is
    // taken as the camera's image resampled, and the map's points are scaled to it per axis.
    bool scaleImages = false;
    // Without it, an output folder that holds anything is refused and no file is written over.
    bool overwrite = false;
    // The folder the model was read from, when known: the output must lie apart from it too,
    // and errors about the model's cameras and images name its files.
    std::filesystem::path modelDir;
};

// The sparse model as its undistorted images see it: every camera becomes a PINHOLE camera
// (undistortedCamera of its lens with `camera`'s choices, width and height its own, or at alpha
// the same size; a camera without a lens stays the camera it is, every pixel of it valid and
// kept, unless the choices centre its principal point), poses and 3-D points stay, and every
// keypoint moves through the same rays as the images' maps, from the source image to the
// undistorted one (transferPoints), also where it lands outside the new image. A keypoint that
// the lens cannot invert (beyond its valid region) keeps its place and leaves its 3-D point's
// track. An error for a camera model without a lens of ours.
Result<ColmapModel> undistortedModel(const ColmapModel& model,
                                     const UndistortedCameraOptions& camera);
Result<ColmapModel> undistortedModel(const ColmapModel& model, double alpha);

// What undistortModel checks before it writes anything, each an error of its own: the output
// folder is not, does not hold and does not lie inside the images folder or options.modelDir
// (once symbolic links are resolved); it is empty or missing unless options.overwrite; every
// camera can make an image (imagingFault); every image's name is a name under a folder
// (imageNameFault), and no two images share one; options.jpegQuality is 1 to 100.
Status checkModelUndistortion(const ColmapModel& model, const std::filesystem::path& imagesDir,
                              const std::filesystem::path& outDir,
                              const ModelUndistortOptions& options);

// Reads image imageIndex of `model` (imagesDir / its name), remaps it to the matching image
// of `undistorted` (as undistortedModel made it) and writes it under outImagesDir by the same
// name, creating folders on the way; a photo of the camera's size whose undistorted camera is
// its own (no lens, the same intrinsics bit for bit) is copied as its file's bytes instead. The
// same inputs give the same bytes, whichever process or thread runs it. Refused, before
// anything is written, for a JPEG quality outside 1 to 100, a name that is not a name under a
// folder, a camera that cannot make an image, an outImagesDir that is, holds or lies inside
// imagesDir, and (unless options.overwrite) an image file that exists already. The image is
// written under a temporary name beside its own and renamed into place, so that no
// half-written image is ever found under its name.
Status undistortImageFile(const ColmapModel& model, const ColmapModel& undistorted,
                          std::size_t imageIndex, const std::filesystem::path& imagesDir,
                          const std::filesystem::path& outImagesDir,
                          const ModelUndistortOptions& options);

// The whole model: outDir/sparse/ (binary) and outDir/images/, the images on options.threads
// threads, each with its camera's map built once, after checkModelUndistortion.
Status undistortModel(const ColmapModel& model, const std::filesystem::path& imagesDir,
                      const std::filesystem::path& outDir, const ModelUndistortOptions& options);

}  // namespace orbitview
