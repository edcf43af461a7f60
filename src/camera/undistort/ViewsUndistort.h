#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/undistort/ModelUndistort.h>
#include <orbitview/camera/undistort/PinholeViews.h>

#include <filesystem>

namespace orbitview {

// The sparse model as the pinhole views of its cameras see it (pinholeViews of each): every
// camera becomes one PINHOLE camera a view, every image one image a view, named
// VIEW/NAME (front/img1.png), posed as its view turned from the image's pose about its centre.
// The views of an image share their pose through a rig of the camera's views (its first view
// the reference sensor, the others at their rotation from it) and a frame an image: the
// model's own rigs and frames give way to these. Camera j of source camera i (in the model's
// order) gets id i k + j + 1, image j of source image i id i k + j + 1, for k views; the rig
// of camera i id i + 1, the frame of image i id i + 1. Every keypoint moves to the first view
// that holds it, and its 3-D point's track with it; one no view holds (beyond what the views
// see) leaves the track.
Result<ColmapModel> viewsModel(const ColmapModel& model, const PinholeViewsOptions& views);

// The whole model: outDir/sparse/ (binary, with rigs and frames) and outDir/images/VIEW/NAME
// for every image and view, after checkModelUndistortion's checks (options.alpha and
// options.camera unused), each image written under a temporary name and renamed into place.
Status undistortModelToViews(const ColmapModel& model, const std::filesystem::path& imagesDir,
                             const std::filesystem::path& outDir, const PinholeViewsOptions& views,
                             const ModelUndistortOptions& options);

}  // namespace orbitview
