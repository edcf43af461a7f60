/*
 * Reads PNG and JPEG files into packed 8-bit images and writes them back through libpng and
 * libjpeg. Reading picks the decoder by the file's first bytes, writing picks the encoder by the
 * name's extension. The two public functions own the open file and put the path in front of every
 * error; the four codec functions only borrow the handle and return a message, empty on success.
 * Library errors come back by longjmp, so each codec function sets its jump target before the
 * calls that do the work.
 */
#include <orbitview/camera/undistort/ImageFile.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

namespace orbitview {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Gives the extension with its dot, so "a/B.JPG" becomes ".jpg" and a name without one gives an
// empty string. The lambda takes unsigned char because std::tolower is undefined for negative
// values.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string e = path.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e;
}

// libpng and libjpeg report errors by longjmp back here; nothing with a destructor lives
// between the setjmp and the calls that may jump.
std::string readPng(std::FILE* file, Image8& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "cannot start the PNG reader";
    }
    // Declared before setjmp so that a jump back does not skip its destructor; the return below
    // then frees it. The pixels belong to the caller's image for the same reason.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "not a PNG file that can be read";
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    // Makes the getters below describe the rows after the conversions, so it must follow them and
    // come before the sizes are read. A palette image with tRNS has 1 channel in the file but
    // reports 4 here.
    png_read_update_info(png, info);
    out.width = static_cast<std::int32_t>(png_get_image_width(png, info));
    out.height = static_cast<std::int32_t>(png_get_image_height(png, info));
    out.channels = png_get_channels(png, info);
    // The cast comes first so that the whole product is computed in size_t: 50000 x 50000 x 3 is
    // 7.5 billion, past 32 bits.
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.channels);
    rows.resize(out.height);
    for (std::int32_t r = 0; r < out.height; ++r)
        rows[r] = out.pixels.data() + static_cast<std::size_t>(r) * out.width * out.channels;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

std::string writePng(std::FILE* file, const Image8& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "cannot start the PNG writer";
    }
    // Indexed by channels - 1, so 3 channels pick RGB at index 2. The caller has already limited
    // channels to 1..4.
    static constexpr int colourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                          PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    // libpng wants pointers to non-const rows, hence the cast, though writing only reads them.
    std::vector<png_bytep> rows(image.height);
    for (std::int32_t r = 0; r < image.height; ++r)
        rows[r] = const_cast<png_bytep>(image.pixels.data()) +
                  static_cast<std::size_t>(r) * image.width * image.channels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "cannot write the PNG file";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, colourTypes[image.channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

// The manager must stay the first member: libjpeg hands back a pointer to it, which jpegFailed
// casts to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which ends the process. It must not return, since libjpeg
// does not expect to carry on after an error.
void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

std::string readJpeg(std::FILE* file, Image8& out) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return "not a JPEG file that can be read";
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Set after the header, which fills in the defaults, and before decompression starts, which
    // fixes the output. Grey stays at 1 channel and the rest is asked for as RGB; a CMYK file,
    // which libjpeg does not convert to RGB, ends in the error return above.
    if (info.jpeg_color_space != JCS_GRAYSCALE) info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<std::int32_t>(info.output_width);
    out.height = static_cast<std::int32_t>(info.output_height);
    out.channels = info.output_components;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.channels);
    // libjpeg advances output_scanline itself as it delivers rows, so it serves as both loop
    // counter and row index. In an RGB image 100 wide, row 2 starts at byte 600.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() +
                       static_cast<std::size_t>(info.output_scanline) * out.width * out.channels;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return {};
}

std::string writeJpeg(std::FILE* file, const Image8& image, int quality) {
    if (image.channels != 1 && image.channels != 3) return "JPEG holds grey or RGB images only";
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return "cannot write the JPEG file";
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.channels;
    info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before, and they would overwrite the
    // quality, so that is set after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data()) +
                       static_cast<std::size_t>(info.next_scanline) * image.width * image.channels;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return {};
}

}  // namespace

ImageFileResult readImageFile(const std::filesystem::path& path) {
    ImageFileResult result;
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.error = path.string() + ": cannot open the file";
        return result;
    }
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
    // Both decoders expect the stream at its first byte, signature included.
    std::rewind(file.get());
    std::string error;
    // A file shorter than 8 bytes cannot pass as PNG, and JPEG needs just its first 3.
    if (got == 8 && png_sig_cmp(magic, 0, 8) == 0)
        error = readPng(file.get(), result.image);
    else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        error = readJpeg(file.get(), result.image);
    else
        error = "neither a PNG nor a JPEG file";
    // A decoder may have set the size and part of the pixels before it failed, so the image is
    // emptied: an error never comes with a partial picture.
    if (!error.empty()) {
        result.image = {};
        result.error = path.string() + ": " + error;
    }
    return result;
}

std::string writeImageFile(const std::filesystem::path& path, const Image8& image,
                           int jpegQuality) {
    const std::string extension = lowerExtension(path);
    const bool png = extension == ".png";
    const bool jpeg = extension == ".jpg" || extension == ".jpeg";
    if (!png && !jpeg) return path.string() + ": only .png, .jpg and .jpeg names are written";
    // The encoders compute row addresses from the size without checking, so the buffer must match
    // exactly: 4 x 2 RGB needs 24 bytes. This comes before the open because mode "wb" empties an
    // existing file.
    if (image.channels < 1 || image.channels > 4 || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * image.height * image.channels)
        return path.string() + ": the image's size and pixels do not agree";
    const File file(std::fopen(path.c_str(), "wb"));
    if (!file) return path.string() + ": cannot create the file";
    const std::string error =
        png ? writePng(file.get(), image) : writeJpeg(file.get(), image, jpegQuality);
    return error.empty() ? error : path.string() + ": " + error;
}

}  // namespace orbitview
