#include "Files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

namespace orbitview::detail {

namespace {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace

FormatError errorAtByte(std::string_view file, std::uint64_t offset, std::string message) {
    return FormatError{std::string(file), std::nullopt, offset, std::move(message)};
}

FormatError errorAtLine(std::string_view file, std::uint64_t line, std::string message) {
    return FormatError{std::string(file), line, std::nullopt, std::move(message)};
}

FormatError errorInFile(std::string_view file, std::string message) {
    return FormatError{std::string(file), std::nullopt, std::nullopt, std::move(message)};
}

FormatError fileSystemError(std::string_view file, std::string message) {
    FormatError error = errorInFile(file, std::move(message));
    error.fileSystem = true;
    return error;
}

Result<std::string> readWholeFile(const std::filesystem::path& path) {
    const std::string name = path.string();
    File file(std::fopen(name.c_str(), "rb"));
    if (!file) return fileSystemError(name, std::string("cannot open: ") + std::strerror(errno));
    // One read of the size the file system gives, then whatever else there is (a file that
    // grew, or one whose size is not known, such as a pipe).
    std::string bytes;
    std::error_code sizeUnknown;
    const auto size = std::filesystem::file_size(path, sizeUnknown);
    if (!sizeUnknown) {
        bytes.resize(size);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    }
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
    if (std::ferror(file.get())) return fileSystemError(name, "cannot read the file");
    return bytes;
}

Status writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    // Written under a name of this process and thread beside it, then renamed into place: an
    // interrupted write leaves no half-written file under the final name.
    const std::string name = path.string();
    std::ostringstream partial;
    partial << name << ".partial-" << ::getpid() << "-" << std::this_thread::get_id();
    const std::string temporary = partial.str();
    const auto failed = [&](std::string message) -> Status {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fileSystemError(name, std::move(message));
    };
    File file(std::fopen(temporary.c_str(), "wb"));
    if (!file) return fileSystemError(name, std::string("cannot create: ") + std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return failed(std::string("cannot write: ") + std::strerror(errno));
    }
    if (std::fclose(file.release()) != 0) {
        return failed(std::string("cannot write: ") + std::strerror(errno));
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) return failed("cannot write: " + code.message());
    return {};
}

}  // namespace orbitview::detail
