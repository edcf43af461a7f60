#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>

#include <filesystem>

namespace orbitview {

enum class ColmapForm { binary, text };

// Which form a sparse-model folder holds: binary when cameras.bin, images.bin and
// points3D.bin are all there (even if the text files are too), else text when the three .txt
// files are; an error naming what is missing otherwise.
Result<ColmapForm> colmapFolderForm(const std::filesystem::path& folder);

// The whole model of a folder, in the form colmapFolderForm picks. Beyond what each file's
// reader checks, every image's camera must exist and every track element must name an
// existing image and one of its keypoints that belongs to the point; the error points at the
// record that breaks this. (A keypoint naming a point whose track lacks it is not checked.)
// Other files (rigs, frames) are not read: the poses of images.* are the composed ones.
Result<ColmapModel> readColmapModel(const std::filesystem::path& folder);

// Writes cameras, images and points3D in the given form into an existing folder; refused,
// before any file is written, for a model that readColmapModel would reject.
Status writeColmapModel(const std::filesystem::path& folder, const ColmapModel& model,
                        ColmapForm form);

}  // namespace orbitview
