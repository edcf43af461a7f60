#pragma once

#include <orbitview/camera/formats/FormatError.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace orbitview::detail {

// The whole content of a file, or why it cannot be read.
Result<std::string> readWholeFile(const std::filesystem::path& path);

// Writes bytes to the file, replacing it.
Status writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

FormatError errorAtByte(std::string_view file, std::uint64_t offset, std::string message);
FormatError errorAtLine(std::string_view file, std::uint64_t line, std::string message);
FormatError errorInFile(std::string_view file, std::string message);
// An error of the file system rather than of the content.
FormatError fileSystemError(std::string_view file, std::string message);

}  // namespace orbitview::detail
