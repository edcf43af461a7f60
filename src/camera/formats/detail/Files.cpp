/*
 * Reads whole regular files as read-only memory mappings, writes files through a temporary
 * neighbour and a rename, and reports failed system calls as FormatError values naming the path. A
 * read opens the path, inspects the opened descriptor, maps it and hands the mapping to a
 * FileBytes, which unmaps it when destroyed. Error messages take errno's text before any cleanup
 * call can change it.
 */
#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace orbitview::detail {

namespace {

// unique_ptr calls this only for a non-null stream, so a failed fopen needs no check here.
struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

// The modes come from stat or fstat, which both follow symbolic links, so a link is described by
// its target. A regular file would get the last text, which is why folderFault names that case
// itself.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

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

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        // The old mapping moves into a local that unmaps it at the end of this block, after this
        // object has taken over the other's. Without this step the previous mapping would leak.
        FileBytes old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

FileBytes::~FileBytes() {
    // Size zero marks an object that owns no mapping: default-constructed, moved from, or made for
    // an empty file. The const_cast is only for munmap's signature.
    if (size_ > 0) ::munmap(const_cast<char*>(data_), size_);
}

Result<FileBytes> readWholeFile(const std::filesystem::path& path) {
    const std::string name = path.string();
    // Non-blocking, so that opening a FIFO does not wait for a writer before it is refused.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fileSystemError(name, std::string("cannot open: ") + std::strerror(errno));
    // Closes the descriptor on every return below, the successful one included: a mapping stays
    // valid after its descriptor is closed.
    const Descriptor closer{fd};
    struct stat status {};
    // Asking the descriptor rather than the path describes the very file that was opened, even if
    // the name has since been given to another.
    if (::fstat(fd, &status) != 0) {
        return fileSystemError(name, std::string("cannot read: ") + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fileSystemError(name, std::string("not a regular file: ") + kindOf(status.st_mode));
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file becomes an empty view instead of an error.
    if (size == 0) return FileBytes();
    // Matters where size_t is 32 bits wide: there a size of 4294967297 would be cut to 1 by the
    // cast below, and a single byte would be mapped without complaint.
    if (size > std::numeric_limits<std::size_t>::max()) {
        return fileSystemError(
            name, "too large to read: cannot map its " + std::to_string(size) + " bytes");
    }
    void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        return fileSystemError(name, "too large to read: cannot map its " + std::to_string(size) +
                                         " bytes into memory (" + std::strerror(errno) + ")");
    }
    return FileBytes(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<FormatError> folderFault(const std::filesystem::path& folder) {
    const std::string name = folder.string();
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) {
        if (errno == ENOENT) return fileSystemError(name, "the folder does not exist");
        return fileSystemError(name,
                               std::string("cannot open the folder: ") + std::strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        return fileSystemError(name,
                               std::string("not a folder: ") +
                                   (S_ISREG(status.st_mode) ? "a file" : kindOf(status.st_mode)));
    }
    // stat succeeds without permission to list the folder, so it is opened once, and closed again,
    // to find that out.
    DIR* listing = ::opendir(name.c_str());
    if (!listing) {
        return fileSystemError(name,
                               std::string("cannot open the folder: ") + std::strerror(errno));
    }
    ::closedir(listing);
    return std::nullopt;
}

bool entryExists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

Status writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    // Written under a name of this process and thread beside it, then renamed into place: an
    // interrupted write leaves no half-written file under the final name.
    const std::string name = path.string();
    std::ostringstream partial;
    // The process and thread ids keep two simultaneous writers of one path apart: process 4711
    // writes points.bin by way of points.bin.partial-4711- followed by its thread id.
    partial << name << ".partial-" << ::getpid() << "-" << std::this_thread::get_id();
    const std::string temporary = partial.str();
    // Removes the temporary file and reports the final name, the one the caller knows. An error of
    // the removal is dropped so that the first failure is the one reported.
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
    // release() gives up ownership first, so that CloseFile does not close the stream again.
    // Closing flushes what is still buffered, so a full disk may show only here, and the rename
    // must wait for this result.
    if (std::fclose(file.release()) != 0) {
        return failed(std::string("cannot write: ") + std::strerror(errno));
    }
    std::error_code code;
    // Both names are in the same folder, so the rename replaces an existing file in one step.
    std::filesystem::rename(temporary, path, code);
    if (code) return failed("cannot write: " + code.message());
    return {};
}

}  // namespace orbitview::detail
