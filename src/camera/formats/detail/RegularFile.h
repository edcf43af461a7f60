#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "Files.h"

namespace orbitview::detail {

// Why a path that exists is no file to read whole, asked before it is opened: a folder, a
// device (/dev/zero never ends) or a pipe (opening one waits for a writer). Nothing for a
// regular file, and nothing for a path that cannot be asked about, whose opening says why.
inline std::optional<FormatError> notRegularFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    switch (status.type()) {
        case fs::file_type::regular:
        case fs::file_type::none:
        case fs::file_type::not_found:
            return std::nullopt;
        case fs::file_type::directory:
            return fileSystemError(path.string(), "not a regular file but a folder");
        case fs::file_type::character:
        case fs::file_type::block:
            return fileSystemError(path.string(), "not a regular file but a device");
        case fs::file_type::fifo:
            return fileSystemError(path.string(), "not a regular file but a pipe");
        default:
            return fileSystemError(path.string(), "not a regular file");
    }
}

}  // namespace orbitview::detail
