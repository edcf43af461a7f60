#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>

#include <filesystem>

namespace orbitview {

enum class ColmapForm { binary, text };

// Which form a sparse-model folder holds: binary when cameras.bin, images.bin and
// points3D.bin are all there (even if the text files are too), else text when the three .txt
// files are; an entry counts whatever it is, so that reading it says what is wrong with a
// device, FIFO or folder by that name. An error when the folder does not exist, is not a
// folder or cannot be listed, or holds neither set.
Result<ColmapForm> colmapFolderForm(const std::filesystem::path& folder);

// The whole model of a folder, in the form colmapFolderForm picks. Beyond what each file's
// reader checks, every image's camera must exist and every track element must name an
// existing image and one of its keypoints that belongs to the point; the error points at the
// record that breaks this. (A keypoint naming a point whose track lacks it is not checked.)
// The rigs and frames files are read where they are (frames only beside rigs; every rig's
// camera, frame's rig and frame's image must exist); without them the model has no rigs and
// frames (nothing is made up for them). The poses of images.* are taken as they are, the
// composed ones.
Result<ColmapModel> readColmapModel(const std::filesystem::path& folder);

// Writes cameras, images and points3D, and rigs and frames when the model has any, in the
// given form into an existing folder (keep the images' poses equal to their camera's
// sensor_from_rig after their frame's rig_from_world: they are written as given); refused,
// before any file is written, for a model that readColmapModel would reject.
Status writeColmapModel(const std::filesystem::path& folder, const ColmapModel& model,
                        ColmapForm form);

}  // namespace orbitview
