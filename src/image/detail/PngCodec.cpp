#include <orbitview/image/detail/ImageCodecs.h>
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <vector>

namespace orbitview::detail {

namespace {

// libpng reports errors, and here its warnings too, through these handlers (installed once the
// structs exist), which jump back to the setjmp of the step that called it. Each step is a function
// of its own that holds nothing with a destructor; the caller owns the buffers and destroys the
// structs.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;
    char message[256] = {};
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

void pngWarned(png_structp png, png_const_charp message) { pngFailed(png, message); }

std::string failedAs(const char* what, const PngState& state) {
    return std::string(what) + ": " + (state.message[0] ? state.message : "libpng failed");
}

struct PngReader : PngState {
    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png) return;
        info = png_create_info_struct(png);
        png_set_error_fn(png, static_cast<PngState*>(this), pngFailed, pngWarned);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool readHeader(PngReader& r, std::FILE* file, png_uint_32& width, png_uint_32& height) {
    if (setjmp(r.jump)) return false;
    png_init_io(r.png, file);
    png_read_info(r.png, r.info);
    width = png_get_image_width(r.png, r.info);
    height = png_get_image_height(r.png, r.info);
    return true;
}

bool readLayout(PngReader& r, int& channels) {
    if (setjmp(r.jump)) return false;
    png_set_expand(r.png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    png_set_strip_16(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    channels = png_get_channels(r.png, r.info);
    return true;
}

bool readRows(PngReader& r, png_bytepp rows) {
    if (setjmp(r.jump)) return false;
    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    return true;
}

struct PngWriter : PngState {
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png) return;
        info = png_create_info_struct(png);
        png_set_error_fn(png, static_cast<PngState*>(this), pngFailed, pngWarned);
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool writeAll(PngWriter& w, std::FILE* file, const Image8& image, bool srgb, png_bytepp rows) {
    static constexpr int colourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                          PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    if (setjmp(w.jump)) return false;
    png_init_io(w.png, file);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, colourTypes[image.channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (srgb) png_set_sRGB(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, nullptr);
    return true;
}

std::vector<png_bytep> rowsOf(std::uint8_t* pixels, const Image8& image) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = pixels + r * stride;
    return rows;
}

}  // namespace

std::string readPng(std::FILE* file, std::optional<ImageSize> expected, Image8& out) {
    out = {};
    PngReader r;
    if (!r.info) return "cannot start the PNG reader";
    png_uint_32 width = 0, height = 0;
    if (!readHeader(r, file, width, height)) return failedAs("not a readable PNG", r);
    if (std::string fault = sizeFault(width, height, expected); !fault.empty()) return fault;
    int channels = 0;
    if (!readLayout(r, channels)) return failedAs("not a readable PNG", r);
    Image8 image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), channels, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * height * channels);
    std::vector<png_bytep> rows = rowsOf(image.pixels.data(), image);
    if (!readRows(r, rows.data())) return failedAs("not a readable PNG", r);
    out = std::move(image);
    return {};
}

std::string writePng(std::FILE* file, const Image8& image, bool srgb) {
    PngWriter w;
    if (!w.info) return "cannot start the PNG writer";
    std::vector<png_bytep> rows = rowsOf(const_cast<std::uint8_t*>(image.pixels.data()), image);
    if (!writeAll(w, file, image, srgb, rows.data()))
        return failedAs("cannot write the PNG file", w);
    return {};
}

}  // namespace orbitview::detail
