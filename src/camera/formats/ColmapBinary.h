#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbitview {

// The little-endian binary files of a sparse model: cameras.bin, images.bin, points3D.bin.
// A reader accepts a file only whole: every count checked against the bytes left before
// anything is allocated from it, every number finite, known model ids with their parameter
// counts, non-zero quaternions, non-empty image names, unique camera and image ids, and no
// bytes after the last record. Errors give the byte offset of the offending field.
// The parse forms read bytes already in memory; `file` names them in errors.

Result<std::vector<ColmapCamera>> parseColmapCamerasBinary(std::string_view bytes,
                                                           std::string_view file);
Result<std::vector<ColmapImage>> parseColmapImagesBinary(std::string_view bytes,
                                                         std::string_view file);
Result<ColmapPoints3D> parseColmapPoints3DBinary(std::string_view bytes, std::string_view file);

Result<std::vector<ColmapCamera>> readColmapCamerasBinary(const std::filesystem::path& path);
Result<std::vector<ColmapImage>> readColmapImagesBinary(const std::filesystem::path& path);
Result<ColmapPoints3D> readColmapPoints3DBinary(const std::filesystem::path& path);

// The bytes of each file, in record order; refused (error without a position) for records
// that a reader would reject.
Result<std::string> colmapCamerasBinary(std::span<const ColmapCamera> cameras);
Result<std::string> colmapImagesBinary(std::span<const ColmapImage> images);
Result<std::string> colmapPoints3DBinary(const ColmapPoints3D& points);

Status writeColmapCamerasBinary(const std::filesystem::path& path,
                                std::span<const ColmapCamera> cameras);
Status writeColmapImagesBinary(const std::filesystem::path& path,
                               std::span<const ColmapImage> images);
Status writeColmapPoints3DBinary(const std::filesystem::path& path, const ColmapPoints3D& points);

}  // namespace orbitview
