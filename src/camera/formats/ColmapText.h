#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbitview {

// The text files of a sparse model: cameras.txt, images.txt, points3D.txt. Lines starting
// with '#' and blank lines are skipped, except that the keypoint line of an image is always
// the line after its first line, even when empty. Fields are separated by any blanks, numbers
// are read in the C locale whatever the process locale. A reader accepts a file only whole:
// known model names with their parameter counts, every number finite and every id in range,
// non-zero quaternions, unique camera and image ids, no extra fields. Errors give the line.
// A file of zero bytes is an error; one of only comments holds no records.

Result<std::vector<ColmapCamera>> parseColmapCamerasText(std::string_view text,
                                                         std::string_view file);
Result<std::vector<ColmapImage>> parseColmapImagesText(std::string_view text,
                                                       std::string_view file);
Result<ColmapPoints3D> parseColmapPoints3DText(std::string_view text, std::string_view file);

Result<std::vector<ColmapCamera>> readColmapCamerasText(const std::filesystem::path& path);
Result<std::vector<ColmapImage>> readColmapImagesText(const std::filesystem::path& path);
Result<ColmapPoints3D> readColmapPoints3DText(const std::filesystem::path& path);

// The text of each file, numbers with 17 significant digits in the C locale, so that reading
// it back gives the same values. Refused for records a reader would reject, and for image
// names holding blanks, which the text form cannot carry.
Result<std::string> colmapCamerasText(std::span<const ColmapCamera> cameras);
Result<std::string> colmapImagesText(std::span<const ColmapImage> images);
Result<std::string> colmapPoints3DText(const ColmapPoints3D& points);

Status writeColmapCamerasText(const std::filesystem::path& path,
                              std::span<const ColmapCamera> cameras);
Status writeColmapImagesText(const std::filesystem::path& path,
                             std::span<const ColmapImage> images);
Status writeColmapPoints3DText(const std::filesystem::path& path, const ColmapPoints3D& points);

}  // namespace orbitview
