#pragma once

#include <orbitview/camera/formats/FormatError.h>

#include <cstddef>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orbitview::detail {

// The bytes of a regular file, mapped read-only: the memory they take is only the pages a
// parser touches, whatever size the file claims. Move-only; the mapping ends with it.
class FileBytes {
  public:
    FileBytes() = default;
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }

  private:
    friend Result<FileBytes> readWholeFile(const std::filesystem::path& path);
    FileBytes(const char* mapped, std::size_t size) : data_(mapped), size_(size) {}

    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The whole content of a regular file, or why it cannot be read: a folder, device or FIFO is
// refused before anything is read from it.
Result<FileBytes> readWholeFile(const std::filesystem::path& path);

// Why a folder cannot be read: it does not exist, is no folder or cannot be listed.
std::optional<FormatError> folderFault(const std::filesystem::path& folder);

// Whether there is anything by that name, even a dangling link or a device: reading it then
// says what is wrong with it.
bool entryExists(const std::filesystem::path& path);

// Writes bytes to the file, replacing it by a rename once they are all written.
Status writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

FormatError errorAtByte(std::string_view file, std::uint64_t offset, std::string message);
FormatError errorAtLine(std::string_view file, std::uint64_t line, std::string message);
FormatError errorInFile(std::string_view file, std::string message);
// An error of the file system rather than of the content.
FormatError fileSystemError(std::string_view file, std::string message);

// The reader's result, or an error naming the file when memory runs out: an allocation
// failure never leaves a reader.
template <typename Read>
auto withinMemory(const std::filesystem::path& path, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return fileSystemError(path.string(), "not enough memory to read the file");
}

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
