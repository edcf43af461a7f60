#pragma once

#include <orbitview/camera/formats/FormatError.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace orbitview::detail {

// The whole content of a file, or why it cannot be read.
Result<std::string> readWholeFile(const std::filesystem::path& path);

// Writes bytes to the file, replacing it by a rename once they are all written.
Status writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

FormatError errorAtByte(std::string_view file, std::uint64_t offset, std::string message);
FormatError errorAtLine(std::string_view file, std::uint64_t line, std::string message);
FormatError errorInFile(std::string_view file, std::string message);
// An error of the file system rather than of the content.
FormatError fileSystemError(std::string_view file, std::string message);

// The error of a serialiser, with the file it was for.
inline FormatError inFile(FormatError error, const std::filesystem::path& path) {
    error.file = path.string();
    return error;
}

// The file written from what a serialiser made of it, or the serialiser's error for it.
template <typename T>
Status writeResult(const std::filesystem::path& path, const Result<T>& contents) {
    if (!contents) return inFile(contents.error(), path);
    return writeWholeFile(path, contents.value());
}

}  // namespace orbitview::detail
