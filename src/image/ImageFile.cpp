/*
 * Reads a path into an Image8 and writes one back, doing the file handling here and leaving the
 * pixels to the codecs. Reading opens the path, picks readPng or readJpeg from the first bytes,
 * and hands over the stream rewound to its start. Writing picks the format from the name, or takes
 * PNG outright, and both public writers end in writeFile. A codec answers with a string, empty for
 * success, which is wrapped here with the path into a FormatError.
 */
#include <fcntl.h>
#include <orbitview/image/ImageFile.h>
#include <orbitview/image/detail/ImageCodecs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace orbitview {

namespace {

struct FileCloser {
    // The result of fclose is dropped, so writeFile flushes beforehand to learn of a failed write.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

FormatError imageError(const std::filesystem::path& path, std::string message,
                       bool fileSystem = false) {
    return FormatError{path.string(), std::nullopt, std::nullopt, std::move(message), fileSystem};
}

// Opened without blocking (a pipe would wait for a writer), then held to be a regular file.
Result<File> openRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return imageError(path, std::string("cannot open: ") + std::strerror(errno), true);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // If fstat itself failed, st is still all zeros, so folder is false and the second message
        // is used.
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return imageError(path,
                          folder ? "a folder, not an image file"
                                 : "not a regular file (a device, pipe or socket)",
                          true);
    }
    // From here the FILE owns fd and fclose closes it; fd is closed by hand only if fdopen fails.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return imageError(path, std::string("cannot open: ") + std::strerror(errno), true);
    }
    return File(file);
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string e = path.extension().string();
    // The parameter is unsigned char because std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e;
}

// The signs are tested first, so the casts to size_t cannot wrap. A 4 by 2 RGB image must hold
// exactly 24 bytes. The PNG writer relies on this when it picks a colour type by channels - 1 and
// builds its row pointers.
bool pixelsAgree(const Image8& image) {
    return image.channels >= 1 && image.channels <= 4 && image.width > 0 && image.height > 0 &&
           image.pixels.size() ==
               static_cast<std::size_t>(image.width) * image.height * image.channels;
}

enum class Format { png, jpeg };

Status writeFile(const std::filesystem::path& path, const Image8& image, Format format,
                 const ImageWriteOptions& options) {
    // Checked before the file is opened, since "wb" would already have emptied an existing file.
    if (!pixelsAgree(image)) return imageError(path, "the image's size and pixels do not agree");
    File file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return imageError(path, std::string("cannot create the file: ") + std::strerror(errno),
                          true);
    const std::string error = format == Format::png
                                  ? detail::writePng(file.get(), image, options.srgb)
                                  : detail::writeJpeg(file.get(), image, options.jpegQuality);
    if (!error.empty()) return imageError(path, error, true);
    // Bytes may still sit in the stream's buffer after the codec is done, so a full disk may show
    // only at this flush.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        return imageError(path, std::string("cannot write the file: ") + std::strerror(errno),
                          true);
    return {};
}

}  // namespace

Result<Image8> readImageFile(const std::filesystem::path& path, std::optional<ImageSize> expected) {
    auto opened = openRegularFile(path);
    if (!opened) return opened.error();
    std::FILE* file = opened.value().get();
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    if (got == 0) return imageError(path, "an empty file, not an image");
    // The codecs read from the signature on, so the bytes taken above must be given back.
    std::rewind(file);
    Image8 image;
    std::string error;
    // The pixels grow with the rows read, outside libpng's and libjpeg's frames: running out of
    // memory for them is the file's error, never an exception that leaves the reader.
    try {
        // A file shorter than eight bytes cannot be a PNG; three bytes are enough to pass it to
        // the JPEG reader.
        if (got == 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
            error = detail::readPng(file, expected, image);
        else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
            error = detail::readJpeg(file, expected, image);
        else
            error = "neither a PNG nor a JPEG file";
    } catch (const std::bad_alloc&) {
        return imageError(path, "not enough memory to read the file", true);
    } catch (const std::length_error&) {
        // A vector asked for more than its max_size throws length_error, which is not a bad_alloc.
        return imageError(path, "not enough memory to read the file", true);
    }
    // Faults in the contents leave fileSystem false, unlike those of opening the file.
    if (!error.empty()) return imageError(path, error);
    return image;
}

Status writeImageFile(const std::filesystem::path& path, const Image8& image,
                      const ImageWriteOptions& options) {
    // Only the last extension counts: "a.jpg.PNG" is written as PNG.
    const std::string extension = lowerExtension(path);
    if (extension == ".png") return writeFile(path, image, Format::png, options);
    if (extension == ".jpg" || extension == ".jpeg")
        return writeFile(path, image, Format::jpeg, options);
    return imageError(path, "only .png, .jpg and .jpeg names are written");
}

Status writePngFile(const std::filesystem::path& path, const Image8& image,
                    const ImageWriteOptions& options) {
    return writeFile(path, image, Format::png, options);
}

}  // namespace orbitview
