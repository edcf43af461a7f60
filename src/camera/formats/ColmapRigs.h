#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbitview {

// The rigs and frames files of a sparse model, in both forms (rigs.txt, frames.txt, rigs.bin,
// frames.bin). The same rules as the other files: a reader accepts a file only whole (known
// sensor types, has_pose 0 or 1, finite numbers, non-zero quaternions, unique rig and frame
// ids, every count checked against the bytes left, no extra fields or bytes) and gives the line
// or byte offset of a fault; a writer refuses what a reader would reject. The binary writer
// gives back the bytes its reader read.

Result<std::vector<ColmapRig>> parseColmapRigsText(std::string_view text, std::string_view file);
Result<std::vector<ColmapFrame>> parseColmapFramesText(std::string_view text,
                                                       std::string_view file);
Result<std::vector<ColmapRig>> parseColmapRigsBinary(std::string_view bytes, std::string_view file);
Result<std::vector<ColmapFrame>> parseColmapFramesBinary(std::string_view bytes,
                                                         std::string_view file);

Result<std::string> colmapRigsText(std::span<const ColmapRig> rigs);
Result<std::string> colmapFramesText(std::span<const ColmapFrame> frames);
Result<std::string> colmapRigsBinary(std::span<const ColmapRig> rigs);
Result<std::string> colmapFramesBinary(std::span<const ColmapFrame> frames);

}  // namespace orbitview
