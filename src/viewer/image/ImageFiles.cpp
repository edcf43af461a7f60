/*
 * Reads PNG and JPEG files into tightly packed RGB rows and writes such rows as PNG. readImage
 * looks at the first eight bytes, closes the file and hands the path to the matching reader, which
 * opens it again. Failures come back as a FormatError carrying the library's own message where
 * there is one; libjpeg's fatal errors get there by a long jump out of the decoder.
 */
#include <orbitview/viewer/image/ImageFiles.h>
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h uses size_t and FILE without including what declares them.
#include <jpeglib.h>

namespace orbitview::viewer {

namespace {

FormatError imageError(const std::filesystem::path& path, std::string message) {
    return FormatError{path.string(), std::nullopt, std::nullopt, std::move(message), false};
}

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

Result<RgbImage> readPng(const std::filesystem::path& path) {
    png_image png;
    // libpng's simplified interface expects a zeroed structure with the version set before the
    // first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return imageError(path, std::string("not a readable PNG: ") + png.message);
    // Set after the header is read and before the size is taken, as PNG_IMAGE_SIZE depends on the
    // format: 7 by 5 pixels in RGB need 105 bytes.
    png.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.width = static_cast<std::int32_t>(png.width);
    image.height = static_cast<std::int32_t>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return imageError(path, std::string("not a readable PNG: ") + png.message);
    }
    return image;
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps
// back to the reader, which then gives up.
struct JpegErrors {
    // Has to stay the first member: libjpeg knows only the address of manager, and jpegFailed
    // casts that back to the whole JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFailed(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Drops libjpeg's warnings and traces, so damage that it only warns about still gives an image.
void jpegQuiet(j_common_ptr, int) {}

// Reads into image, which the caller owns; no object with a destructor lives between the
// jump's two ends. False with the message in errors on failure.
bool decodeJpeg(std::FILE* file, RgbImage& image, JpegErrors& errors) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegQuiet;
    // Returns 0 when set and 1 when jpegFailed jumps back. It has to come before the libjpeg calls
    // below, since any of them may report a fatal error.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Chosen between the header, whose reading sets the default, and the start of decompression,
    // which uses it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = static_cast<std::int32_t>(info.output_width);
    image.height = static_cast<std::int32_t>(info.output_height);
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both moves the row and ends the
        // loop: at width 100, scanline 2 starts at byte 600.
        JSAMPROW row =
            image.rgb.data() + static_cast<std::size_t>(info.output_scanline) * image.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

Result<RgbImage> readJpeg(const std::filesystem::path& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return imageError(path, "cannot open");
    RgbImage image;
    JpegErrors errors{};
    if (!decodeJpeg(file.get(), image, errors))
        return imageError(path, std::string("not a readable JPEG: ") + errors.message);
    return image;
}

}  // namespace

Result<RgbImage> readImage(const std::filesystem::path& path) {
    unsigned char head[8] = {};
    {
        File file(std::fopen(path.c_str(), "rb"));
        if (!file)
            return FormatError{path.string(), std::nullopt, std::nullopt, "cannot open", true};
        if (std::fread(head, 1, sizeof head, file.get()) != sizeof head)
            return imageError(path, "too short to be an image");
    }
    // Eight bytes are the whole PNG signature; a JPEG is known by its two-byte start marker.
    if (png_sig_cmp(head, 0, sizeof head) == 0) return readPng(path);
    if (head[0] == 0xFF && head[1] == 0xD8) return readJpeg(path);
    return imageError(path, "neither a PNG nor a JPEG file");
}

Status writePng(const std::filesystem::path& path, const RgbImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // The row stride of 0 means rows without padding, so rgb must hold width times height times 3
    // bytes.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr))
        return FormatError{path.string(), std::nullopt, std::nullopt,
                           std::string("cannot write the PNG: ") + png.message, true};
    return {};
}

}  // namespace orbitview::viewer
